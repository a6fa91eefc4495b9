#!/usr/bin/env bash
# For the script tests of run.sh: a copy of run.sh and the demo script in a tree of their own
# whose build step only leaves a mark (the file bootstrap-reached) and fails, so a test sees
# whether run.sh went on to install and build.
#   stub_tree DIR SOURCE_DIR
stub_tree() {
  local tree="$1" source_dir="$2"
  mkdir -p "$tree/scripts"
  cp "$source_dir/run.sh" "$tree/"
  cp "$source_dir/scripts/demo.sh" "$tree/scripts/"
  cat >"$tree/scripts/bootstrap.sh" <<'STUB'
#!/usr/bin/env bash
touch "$(dirname "$0")/../bootstrap-reached"
exit 3
STUB
  chmod +x "$tree/run.sh" "$tree/scripts/demo.sh" "$tree/scripts/bootstrap.sh"
}

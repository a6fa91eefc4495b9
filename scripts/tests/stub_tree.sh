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

# For the script tests of the demo: a build tree of stand-ins for the demo's programs, each of
# which writes its arguments to RECORD_DIR/NAME.args and the line the demo waits for; the
# servers and the far phone then wait to be stopped, the telephone ends at once. Also stand-ins
# for the sample's makers (espeak-ng and sox) in BIN_DIR/path, to put first on PATH. None of
# them opens a socket.
#   stub_bin_tree BIN_DIR RECORD_DIR
stub_bin_tree() {
  local bin="$1" record="$2" row name path line end
  local rows=(
    "net_test_server|tools/net_test_server/net_test_server|net_test_server: tcp 127.0.0.1:50003|exec sleep 600"
    "agent_config_server|tools/agent_config_server/agent_config_server|agent_config_server: listening on 127.0.0.1:1616|exec sleep 600"
    "gatekeeper|tools/gatekeeper/gatekeeper|gatekeeper: RAS on 127.0.0.1:41719, calls routed|exec sleep 600"
    "phone|tools/phone/phone|4 registered|exec sleep 600"
    "brenlow|tools/brenlow/brenlow||exit 0"
    "orvane|ui/orvane||exit 0"
    "espeak-ng|path/espeak-ng||exit 0"
    "sox|path/sox||exit 0"
  )
  for row in "${rows[@]}"; do
    IFS='|' read -r name path line end <<<"$row"
    mkdir -p "$(dirname "$bin/$path")"
    {
      echo '#!/usr/bin/env bash'
      echo "printf '%s\\n' \"\$*\" >'$record/$name.args'"
      [ -z "$line" ] || echo "echo '$line'"
      echo "$end"
    } >"$bin/$path"
    chmod +x "$bin/$path"
  done
  mkdir -p "$bin/ui/wave"
  : >"$bin/ui/wave/ring.wav"
}

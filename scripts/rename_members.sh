#!/usr/bin/env bash
# Renames the private and protected data members declared under the given folders to the written
# style's `name_` (an `m_` prefix dropped, the first letter made small), with clang-tidy's
# readability-identifier-naming check over the test tree's compile_commands.json. Every use of a
# renamed member changes with it; members declared elsewhere (the stack, Qt) and public fields
# are left alone. Prints what it renamed; a second run finds nothing more to do.
#   scripts/rename_members.sh [-p BUILD_DIR] [-j JOBS] [--exclude GLOB]... [--dry-run] DIR...
# BUILD_DIR defaults to build/test (configured and built, so that generated headers exist).
# --exclude skips members declared in files whose path (relative to the tree) matches GLOB.
# Afterwards: scripts/format.sh on the changed files, then build and test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build/test"
jobs=3
dry=0
excludes=()
dirs=()
while (($#)); do
  case "$1" in
    -p) build="$(cd "$2" && pwd)"; shift 2 ;;
    -j) jobs="$2"; shift 2 ;;
    --exclude) excludes+=("$2"); shift 2 ;;
    --dry-run) dry=1; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    -*) echo "rename_members: unknown option $1" >&2; exit 2 ;;
    *) [ -d "$1" ] || { echo "rename_members: $1 is not a folder" >&2; exit 2; }
       dirs+=("$(cd "$1" && pwd)"); shift ;;
  esac
done
((${#dirs[@]})) || { echo "usage: scripts/rename_members.sh [options] DIR..." >&2; exit 2; }
[ -f "$build/compile_commands.json" ] ||
  { echo "rename_members: no $build/compile_commands.json (configure and build the tree first)" >&2; exit 2; }
command -v clang-tidy >/dev/null || { echo "rename_members: clang-tidy is missing" >&2; exit 2; }

fixes="$(mktemp -d)"
trap 'rm -rf "$fixes"' EXIT

# The translation units to look at: those under the folders, and for each header under the
# folders that none of them includes, one unit that does (from the build's dependency record).
python3 - "$build" "$fixes/units" "${dirs[@]}" <<'PY'
import json, os, subprocess, sys
build, out, dirs = sys.argv[1], sys.argv[2], sys.argv[3:]
under = lambda path: any(path == d or path.startswith(d + os.sep) for d in dirs)
units = {}
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    units.setdefault(path, os.path.normpath(os.path.join(entry["directory"], entry.get("output", ""))))
chosen = {u for u in units if under(u)}
deps = {}
try:
    text = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True, check=True).stdout
    current = None
    for line in text.splitlines():
        if line and not line[0].isspace():
            current = os.path.normpath(os.path.join(build, line.split(":")[0]))
            deps[current] = set()
        elif line.strip() and current:
            deps[current].add(os.path.normpath(os.path.join(build, line.strip())))
except (OSError, subprocess.CalledProcessError):
    pass
unit_deps = {u: deps.get(units[u], set()) for u in units}
covered = set().union(*(unit_deps[u] for u in chosen)) if chosen else set()
wanted = {h for hs in unit_deps.values() for h in hs if under(h)} - covered
for unit in sorted(units):
    if not wanted:
        break
    if unit_deps[unit] & wanted:
        chosen.add(unit)
        wanted -= unit_deps[unit]
open(out, "w").write("".join(u + "\n" for u in sorted(chosen)))
PY
count=$(wc -l <"$fixes/units")
((count)) || { echo "rename_members: no translation unit of the build under ${dirs[*]}"; exit 0; }

filter="^($(printf '%s\n' "${dirs[@]}" | sed 's/[.[\*^$()+?{|]/\\&/g' | paste -sd'|'))/"
config='{CheckOptions: [{key: readability-identifier-naming.PrivateMemberSuffix, value: "_"},
                        {key: readability-identifier-naming.ProtectedMemberSuffix, value: "_"}]}'
echo "rename_members: looking at $count translation units" >&2
n=0
while read -r unit; do
  n=$((n + 1))
  printf '%s\0%s\0' "$unit" "$fixes/fix-$n.yaml"
done <"$fixes/units" |
  xargs -0 -n 2 -P "$jobs" sh -c 'clang-tidy -quiet -p "$0" --checks="-*,readability-identifier-naming" \
      --config="$1" --header-filter="$2" --export-fixes="$4" "$3" >"$4.out" 2>&1 || true' \
      "$build" "$config" "$filter"
# A unit clang could not compile gives no fixes for what only it sees: say so.
for out in "$fixes"/fix-*.yaml.out; do
  if grep -q ' error: ' "$out"; then
    echo "rename_members: clang-tidy could not compile a unit; its members may be missed:" >&2
    grep -m 3 ' error: ' "$out" >&2
  fi
done

# Every diagnostic's replacements take the style's name; each (file, offset) is changed once,
# and only where it still reads the old name.
python3 - "$here" "$fixes" "$dry" "${#excludes[@]}" "${excludes[@]}" "${dirs[@]}" <<'PY'
import fnmatch, glob, os, re, sys, yaml
here, fixes, dry, nex = sys.argv[1], sys.argv[2], sys.argv[3] == "1", int(sys.argv[4])
excludes, dirs = sys.argv[5:5 + nex], sys.argv[5 + nex:]
under = lambda path: any(path == d or path.startswith(d + os.sep) for d in dirs)
excluded = lambda path: any(fnmatch.fnmatch(os.path.relpath(path, here), g) for g in excludes)

def line_of(data, offset):
    return data.count(b"\n", 0, offset) + 1

def styled(name):
    base = name[2:] if name.startswith("m_") else name
    words = [w for w in base.split("_") if w]
    if not words:
        return None
    first = words[0][0].lower() + words[0][1:]
    return first + "".join(w[0].upper() + w[1:] for w in words[1:]) + "_"

renames = {}   # (declaration file, offset) -> (old, new)
edits = {}     # file -> {offset: (length, old, new)}
left = set()   # (declaration file, offset, old) that clang-tidy would not change
uses = {}      # (declaration file, offset) -> {(file, offset): length}
for path in sorted(glob.glob(os.path.join(fixes, "fix-*.yaml"))):
    document = yaml.safe_load(open(path)) or {}
    for diagnostic in document.get("Diagnostics") or []:
        message = diagnostic.get("DiagnosticMessage", {})
        found = re.search(r"(private|protected) member '(.+)'$", message.get("Message", ""))
        declared = os.path.normpath(message.get("FilePath", ""))
        if not found or not under(declared) or excluded(declared):
            continue
        old = found.group(2)
        new = styled(old)
        if new is None or new == old:
            continue
        replacements = message.get("Replacements") or []
        if not replacements:  # clang-tidy offers no fix (a use inside a macro, a clash)
            left.add((declared, message.get("FileOffset", 0), old))
            continue
        key = (declared, message.get("FileOffset", 0))
        renames[key] = (old, new)
        for r in replacements:
            uses.setdefault(key, {})[(os.path.normpath(r["FilePath"]), r["Offset"])] = r["Length"]

# A new name that the files of its uses already hold (a parameter or local `name_`, another
# member) could change what a use means: such a member is left and reported.
texts = {}
def text(file):
    if file not in texts:
        texts[file] = open(file, "rb").read().decode("utf-8", "replace")
    return texts[file]
for key in sorted(renames):
    old, new = renames[key]
    taken = sorted({f for f, _ in uses[key] if re.search(r"\b%s\b" % re.escape(new), text(f))})
    if taken:
        data = open(key[0], "rb").read()
        print("%s:%d: %s left as it is: %s already names something in %s"
              % (os.path.relpath(key[0], here), line_of(data, key[1]), old, new,
                 ", ".join(os.path.relpath(f, here) for f in taken)))
        del renames[key]
        continue
    for (file, offset), length in uses[key].items():
        edits.setdefault(file, {})[offset] = (length, old, new)

for declared, offset, old in sorted(left - {(d, o, v[0]) for (d, o), v in renames.items()}):
    data = open(declared, "rb").read()
    print("%s:%d: %s left as it is: clang-tidy offers no fix (used in a macro?)"
          % (os.path.relpath(declared, here), line_of(data, offset), old))
if not renames:
    print("rename_members: nothing to rename")
    sys.exit(0)

for (declared, offset), (old, new) in sorted(renames.items()):
    data = open(declared, "rb").read()
    print("%s:%d: %s -> %s" % (os.path.relpath(declared, here), line_of(data, offset), old, new))
skipped = 0
for file, changes in sorted(edits.items()):
    data = bytearray(open(file, "rb").read())
    done = 0
    for offset in sorted(changes, reverse=True):
        length, old, new = changes[offset]
        if bytes(data[offset:offset + length]) != old.encode():
            skipped += 1
            continue
        data[offset:offset + length] = new.encode()
        done += 1
    where = os.path.relpath(file, here)
    note = "" if under(file) else "  (outside the folders: uses of a member renamed inside them)"
    print("  %s: %d use(s)%s" % (where, done, note))
    if not dry and done:
        open(file, "wb").write(bytes(data))
if skipped:
    print("rename_members: %d place(s) no longer held the old name and were left" % skipped)
print("rename_members: %d member(s) %s" % (len(renames), "would be renamed (dry run)" if dry else "renamed"))
PY

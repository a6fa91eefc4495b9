#!/usr/bin/env bash
# scripts/rename_members.sh on a small tree of its own: private and protected members take
# name_ (an m_ prefix dropped) with every use, in headers too; public fields, members of a base
# declared outside the folder and its overrides stay; a member whose new name a parameter
# already holds is left and reported; the result compiles; a second run renames nothing.
set -euo pipefail
script="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/rename_members.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/stack" "$work/app" "$work/build"

cat >"$work/stack/base.h" <<'CPP'
#pragma once
class StackBase {
 public:
  virtual ~StackBase() = default;
  virtual int OnEvent(int code) { return code + callCount; }
 protected:
  int callCount = 0;
};
CPP
cat >"$work/app/counter.h" <<'CPP'
#pragma once
#include "../stack/base.h"
#include <string>
struct Reading {
  int value = 0;
};
class Counter : public StackBase {
 public:
  explicit Counter(int start_);
  int OnEvent(int code) override { return code + count + callCount; }
  int Next();
  const std::string& Name() const { return m_name; }
 protected:
  std::string m_name = "counter";
 private:
  int count;
  int start;
  Reading Last;
};
CPP
cat >"$work/app/counter.cpp" <<'CPP'
#include "counter.h"
Counter::Counter(int start_) : count(start_), start(start_) {}
int Counter::Next()
{
  Last.value = ++count;
  return Last.value - start;
}
CPP
printf '[{"directory": "%s", "file": "%s", "command": "clang++ -std=c++20 -c %s -o counter.o"}]\n' \
  "$work/build" "$work/app/counter.cpp" "$work/app/counter.cpp" >"$work/build/compile_commands.json"

first="$(bash "$script" -p "$work/build" "$work/app")"
echo "$first"
header="$(cat "$work/app/counter.h")" source="$(cat "$work/app/counter.cpp")"
for want in "m_name -> name_" "count -> count_" "Last -> last_"; do
  grep -q "counter.h:[0-9]*: $want\$" <<<"$first" || fail "not reported: $want"
done
grep -q "start left as it is: start_ already names something" <<<"$first" || fail "the clash was not reported"
grep -q "std::string name_ = \"counter\";" <<<"$header" || fail "m_name not renamed in the header"
grep -q "return name_;" <<<"$header" || fail "a use in the header not renamed"
grep -q "code + count_ + callCount" <<<"$header" || fail "the override's uses: $header"
grep -q "int value = 0;" <<<"$header" || fail "a public field was renamed"
grep -q "int callCount = 0;" "$work/stack/base.h" || fail "the base outside the folder changed"
grep -q "virtual int OnEvent(int code)" "$work/stack/base.h" || fail "the base outside the folder changed"
grep -q "int start;" <<<"$header" || fail "the clashing member was renamed"
grep -q "last_.value = ++count_;" <<<"$source" || fail "uses in the source: $source"
clang++ -std=c++20 -fsyntax-only "$work/app/counter.cpp" || fail "the renamed tree does not compile"

second="$(bash "$script" -p "$work/build" "$work/app")"
grep -q "nothing to rename" <<<"$second" || fail "a second run renamed more: $second"
[ "$(cat "$work/app/counter.h")" = "$header" ] || fail "a second run changed the header"
echo "rename_members: renamed, left the clash, public fields and the base alone, idempotent"

#!/usr/bin/env bash
# Runs clang-tidy, with the repository's .clang-tidy, on every C++ source the
# build compiles, and reports the warnings that scripts/clang_tidy_known.txt
# does not list. Exit 0 when there are none, 1 when there are.
#
#   scripts/clang_tidy.sh            check (CI)
#   scripts/clang_tidy.sh --update   write the current warnings as the known ones
#
# A warning is known by its file, check and message, not its line, so that
# editing a file does not make its old warnings new. The compiler's own
# warnings and errors (clang-diagnostic-*) are never known: any one fails the
# run, and --update does not write them. Build folder: build-tidy.
set -euo pipefail
cd "$(dirname "$0")/.."

update=0
case "${1:-}" in
  "") ;;
  --update) update=1 ;;
  *) echo "usage: scripts/clang_tidy.sh [--update]" >&2; exit 2 ;;
esac

command -v clang-tidy >/dev/null || { echo "clang_tidy.sh: clang-tidy is not installed (scripts/install_deps.sh)" >&2; exit 2; }

build=build-tidy
known=scripts/clang_tidy_known.txt
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DFX_BUILD_BENCH=OFF >/dev/null

# The tree's own sources that the build compiles (generated ones excluded).
root=$(pwd)
mapfile -t files < <(/usr/bin/python3 - "$build/compile_commands.json" "$root" <<'PY'
import json, os, sys
entries = json.load(open(sys.argv[1]))
root = sys.argv[2] + os.sep
for path in sorted({os.path.normpath(e["file"]) for e in entries}):
    if path.startswith(root) and "/build" not in path[len(root) - 1:]:
        print(path[len(root):])
PY
)
echo "clang-tidy: ${#files[@]} sources" >&2

# file:line:col: warning: message [check]  ->  file: [check] message (errors,
# such as a source clang cannot compile, are kept the same way; one without a
# place is put under "-"). clang-tidy exits non-zero on errors; they fail the
# run below, as clang-diagnostic-* entries.
current=$(mktemp)
trap 'rm -f "$current"' EXIT
{ printf '%s\n' "${files[@]}" |
    xargs -P "${FX_TIDY_JOBS:-6}" -n 4 clang-tidy -p "$build" --quiet 2>/dev/null || true; } |
  sed -nE "s#^$root/##; s#^([^:]*):[0-9]+:[0-9]+: (warning|error): (.*) \[([^]]*)\]\$#\1: [\4] \3#p;
           s#^(warning|error): (.*) \[([^]]*)\]\$#-: [\3] \2#p" |
  LC_ALL=C sort -u >"$current"

diagnostics=$(grep -E '^[^:]*: \[clang-diagnostic-' "$current" || true)
if [ "$update" -eq 1 ]; then
  grep -vE '^[^:]*: \[clang-diagnostic-' "$current" >"$known" || true
  echo "clang-tidy: $(wc -l <"$known") known warnings written to $known" >&2
fi
if [ -n "$diagnostics" ]; then
  echo "clang-tidy: compiler warnings and errors (clang-diagnostic-*) fail the run even when" \
    "$known lists them; fix them:" >&2
  echo "$diagnostics" >&2
  exit 1
fi
[ "$update" -eq 1 ] && exit 0

[ -f "$known" ] || : >"$known"
new=$(LC_ALL=C comm -13 "$known" "$current")
if [ -n "$new" ]; then
  echo "clang-tidy: new warnings (fix them, or run scripts/clang_tidy.sh --update if they are meant):" >&2
  echo "$new" >&2
  exit 1
fi
echo "clang-tidy: no new warnings ($(wc -l <"$current") known)" >&2

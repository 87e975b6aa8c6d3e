#!/usr/bin/env bash
# Runs the tests; see --help for what each mode runs. Each build has its own
# folder; jobs are as many as the processors this process may use (under
# `taskset -c 0,1`, two).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
Usage: scripts/test.sh [--quick | --help]

  (none)    The whole suite, as CI runs it:
              build/       Release, every test but the fuzz targets
              build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer, the same tests
                           but those that run programs built elsewhere (label outside)
              build-tsan/  ThreadSanitizer, the tests labelled threading
              build-fuzz/  short runs of every fuzz target (scripts/fuzz.sh --short)
  --quick   A Release build of the tests labelled unit, module and threading, and
            those tests, in build/: a few minutes on two cores.
  --help    This text.
EOF
}

mode=full
case "${1:-}" in
  "") ;;
  --quick) mode=quick ;;
  -h | --help)
    usage
    exit 0
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac

scripts/install_deps.sh
jobs=$(nproc)

step() { printf '\n== %s\n' "$*"; }

if [ "$mode" = quick ]; then
  step "Release build, unit, module and threading tests (build/)"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  # Each label has a build target of the programs its tests run.
  cmake --build build -j"$jobs" --target unit_tests module_tests threading_tests
  ctest --test-dir build --output-on-failure -j"$jobs" -L '^(unit|module|threading)$'
  step "Quick tests passed"
  exit 0
fi

step "Release build and tests (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" -LE fuzz

step "AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_SANITIZE=address,undefined \
  -DFX_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE fuzz

step "ThreadSanitizer, threaded tests (build-tsan/)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_SANITIZE=thread \
  -DFX_BUILD_BENCH=OFF -DFX_BUILD_TOOL=ON >/dev/null
# The programs of the tests labelled threading, which their declarations
# choose (cmake/FxTest.cmake); each test carries its own TSAN_OPTIONS and
# suppressions.
cmake --build build-tsan -j"$jobs" --target threading_tests
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threading

if [ -x scripts/fuzz.sh ]; then
  step "Fuzzing, short runs (build-fuzz/)"
  scripts/fuzz.sh --short
fi

step "All tests passed"

#!/usr/bin/env bash
# Runs the whole test suite: a Release build with every test, the same suite
# under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded tests under
# ThreadSanitizer, and short fuzzing runs. Each build has its own folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
jobs=$(nproc)

step() { printf '\n== %s\n' "$*"; }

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
# Only the programs whose tests carry the threading label, and the tool's
# sequence tests and failing writes and signals (it reads and writes frames
# on threads of its own). Ctrl-C during the last write is left to the other
# builds: its test writes a large TIFF itself, and under this sanitizer
# OpenImageIO's thread pool, which it cannot see into, makes that take minutes.
cmake --build build-tsan -j"$jobs" --target host_threading_tests threading_render_tests \
  tessavane_threading_tests orrelin_threading_tests fxhost fxhost_cli_test fxtest_module \
  frei0r_instances_test \
  fxhost_file_safety_test fx_pipeline_frame_pipeline_test
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threading
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/media/tests/tsan_oiio.supp" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" \
  -R 'CliTest\.(SequenceWithFramePatterns|ReadAhead|OutputBytesAreTheSame|WriteFailureInTheMiddle|MoviesInAndOut)|FullDisk|Signals'

if [ -x scripts/fuzz.sh ]; then
  step "Fuzzing, short runs (build-fuzz/)"
  scripts/fuzz.sh --short
fi

step "All tests passed"

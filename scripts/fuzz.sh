#!/usr/bin/env bash
# Builds the libFuzzer targets (build-fuzz/, clang, AddressSanitizer +
# UndefinedBehaviorSanitizer, plug-in modules instrumented too) and runs them
# on the seed corpora in fuzz/corpus/<target>/.
#
#   scripts/fuzz.sh --short          every target for 20 s (FUZZ_SHORT_SECONDS),
#                                    two at a time; what scripts/test.sh runs
#   scripts/fuzz.sh [SECONDS]        every target for SECONDS (default 600)
#   scripts/fuzz.sh [SECONDS] TARGET...   only these targets
#
# Targets: path_data svg_mask json_mask job_file param_value render_tessavane
# render_orrelin. A long run keeps what it learns in build-fuzz/corpus/<target>/
# (the repository's seeds stay as they are). A crash stops that target, leaves
# the input as build-fuzz/artifacts/<target>/crash-*, and makes the script fail;
# replay it with `build-fuzz/fuzz/fuzz_<target> FILE`, then add the file under
# tests/regressions/<target>/ once fixed. FUZZ_JOBS sets how many targets run
# at once (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(path_data svg_mask json_mask job_file param_value render_tessavane render_orrelin)
seconds=600
short=0
if [ "${1:-}" = "--short" ]; then
  short=1
  seconds=${FUZZ_SHORT_SECONDS:-20}
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
elif [ -n "${1:-}" ] && [[ "$1" == -* ]]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit 2
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  if [[ " ${all_targets[*]} " != *" $t "* ]]; then
    echo "fuzz.sh: no target '$t'; the targets are ${all_targets[*]}" >&2
    exit 2
  fi
done
jobs=${FUZZ_JOBS:-2}

build=build-fuzz
echo "== building the fuzz targets ($build/)"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFX_BUILD_FUZZ=ON -DFX_SANITIZE=address,undefined \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DFX_BUILD_TOOL=OFF -DFX_BUILD_TESTS=OFF -DFX_BUILD_BENCH=OFF >/dev/null
mkdir -p "$build"
if ! cmake --build "$build" -j"$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}") \
    >"$build/build.log" 2>&1; then
  grep -E 'error|Error' "$build/build.log" | head -20
  echo "the fuzz build failed (log: $build/build.log)"
  exit 1
fi

# One target: seeds in the repository, what it learns in the build folder.
run_one() {
  local target=$1 seconds=$2 short=$3 build=$4
  local work="$build/corpus/$target" art="$build/artifacts/$target/"
  mkdir -p "$work" "$art"
  local log="$build/artifacts/$target.log"
  local corpora=("$work" "fuzz/corpus/$target")
  # A short run learns nothing worth keeping: it starts from the seeds alone.
  if [ "$short" = 1 ]; then
    work=$(mktemp -d)
    corpora=("$work" "fuzz/corpus/$target")
  fi
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="$art" "${corpora[@]}" >"$log" 2>&1; then
    printf '%-18s ok   %s\n' "$target" "$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" |
      sed 's/.*: */runs /')"
    status=0
  else
    # One write, so that reports of targets running side by side do not mix.
    printf '%-18s FAILED (log: %s)\n%s\n' "$target" "$log" "$(
      grep -E 'ERROR|runtime error|fuzz:|Test unit written|SUMMARY' "$log" | awk '!seen[$0]++' |
        head -8 | sed 's/^/    /')"
    status=1
  fi
  [ "$short" = 1 ] && rm -rf "$work"
  return $status
}
export -f run_one

echo "== fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$short" "$build" ||
  { echo "fuzzing found a fault"; exit 1; }
echo "== no faults found"

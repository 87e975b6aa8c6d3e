#!/usr/bin/env bash
# Gives every thing one spelling: each namespace is named for its folder
# (render_host/ is render_host, render_host/services/ render_host::services,
# fxhost/core/ fxhost::core, map_displace/ map_displace, path_displace/
# path_displace; host/support/ keeps pf, the interface's own prefix), and
# each plug-in's tests are named for the source they test, the same way in
# both plug-ins' folders. The plug-ins' module names (Tessavane, Orrelin)
# and their test suites' names stay: they are the effects' names.
#
# Run once, on a tree with nothing uncommitted, then build, test and commit:
#   scripts/apply_naming.sh && cmake --build build -j6 && ctest --test-dir build
set -euo pipefail
cd "$(dirname "$0")/.."

if ! git diff --quiet || ! git diff --cached --quiet; then
  echo "apply_naming.sh: commit or stash your changes first" >&2
  exit 2
fi

moves=(
  map_displace/tests/tessavane_entry_test.cpp map_displace/tests/entry_test.cpp
  map_displace/tests/tessavane_render_test.cpp map_displace/tests/render_test.cpp
  map_displace/tests/tessavane_vectors_test.cpp map_displace/tests/render_vectors_test.cpp
  map_displace/tests/tessavane_displace_test.cpp map_displace/tests/displace_by_vectors_test.cpp
  map_displace/tests/tessavane_threading_test.cpp map_displace/tests/threading_test.cpp
  map_displace/tests/tessavane_test_support.h map_displace/tests/test_support.h
  path_displace/tests/render_pipeline_test.cpp path_displace/tests/render_test.cpp
  path_displace/tests/displacement_test.cpp path_displace/tests/path_displace_test.cpp
  path_displace/tests/orrelin_test_support.h path_displace/tests/test_support.h
  tests/fault_sweep/tessavane_sweep_test.cpp tests/fault_sweep/map_displace_sweep_test.cpp
  tests/fault_sweep/orrelin_sweep_test.cpp tests/fault_sweep/path_displace_sweep_test.cpp
)
for ((i = 0; i < ${#moves[@]}; i += 2)); do
  git mv "${moves[i]}" "${moves[i + 1]}"
done

# Every reference, in the sources, build files, scripts and documents.
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*CMakeLists.txt' '*.cmake' '*.sh' '*.md' '*.py' |
  grep -v '^scripts/apply_naming.sh$')
edits=(
  # the moved files
  's/\btessavane_entry_test\b/entry_test/g'
  's/\btessavane_render_test\b/render_test/g'
  's/\btessavane_vectors_test\b/render_vectors_test/g'
  's/\btessavane_displace_test\b/displace_by_vectors_test/g'
  's/\btessavane_threading_test\b/threading_test/g'
  's/\b(tessavane|orrelin)_test_support\.h\b/test_support.h/g'
  's/\brender_pipeline_test\b/render_test/g'
  's/\bdisplacement_test\b/path_displace_test/g'
  's/\btessavane_sweep_test\b/map_displace_sweep_test/g'
  's/\borrelin_sweep_test\b/path_displace_sweep_test/g'
  # test programs and the module paths they are given
  's/\btessavane_tests\b/map_displace_tests/g'
  's/\btessavane_threading_tests\b/map_displace_threading_tests/g'
  's/\borrelin_tests\b/path_displace_tests/g'
  's/\borrelin_threading_tests\b/path_displace_threading_tests/g'
  's/\bORRELIN_MODULE_PATH\b/ORRELIN_MODULE/g'
  # namespaces (declarations, closing comments, qualified names)
  's/\bnamespace tessavane_test\b/namespace map_displace_test/g; s/\btessavane_test::/map_displace_test::/g'
  's/\bnamespace orrelin_test\b/namespace path_displace_test/g; s/\borrelin_test::/path_displace_test::/g'
  's/\bnamespace tessavane\b/namespace map_displace/g; s/\btessavane::/map_displace::/g'
  's/\bnamespace orrelin\b/namespace path_displace/g; s/\borrelin::/path_displace::/g'
  's/\bnamespace fxcli\b/namespace fxhost::core/g; s/\bfxcli::/fxhost::core::/g'
  's/\bnamespace fx\b/namespace render_host/g; s/\bfx::/render_host::/g'
)
for edit in "${edits[@]}"; do
  sed -i -E "$edit" "${files[@]}"
done

echo "apply_naming.sh: renamed; build and test, check README's folder map, then commit" >&2

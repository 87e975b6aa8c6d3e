# fx_gtest(<target> LABELS <label>...
#          [THREADED <gtest pattern>...]
#          [ENVIRONMENT <NAME=value>...]
#          [TSAN_SUPPRESSIONS <file>]
#          [PROPERTIES <name> <value>...])
#
# Declares the GoogleTest cases of the executable <target> to CTest, one
# test per case, with the labels given. THREADED names the cases
# (--gtest_filter patterns) that also carry the `threading` label: those
# that run threads of their own and so run under ThreadSanitizer. Without
# it a test carries `threading` only when LABELS says so. ENVIRONMENT is set
# for every case; in a ThreadSanitizer build TSAN_OPTIONS is set as well,
# with TSAN_SUPPRESSIONS (default tests/tsan.supp). PROPERTIES are further
# test properties of one value each (TIMEOUT 600).
#
# Every <label> has a build target <label>_tests that builds the
# executables of its tests: `cmake --build build --target threading_tests`
# builds what `ctest -L threading` runs.
#
# Tests that run programs built elsewhere (ffmpeg, melt, GStreamer,
# Chromium, the Python interpreter) over our modules or our tool carry the
# label `outside`, and are declared only when FX_TEST_OUTSIDE_PROGRAMS is
# on: those programs cannot load what a sanitizer build instruments.
if(FX_SANITIZE)
  set(FX_TEST_OUTSIDE_PROGRAMS OFF)
else()
  set(FX_TEST_OUTSIDE_PROGRAMS ON)
endif()

function(fx_gtest target)
  cmake_parse_arguments(FX "" "TSAN_SUPPRESSIONS" "LABELS;THREADED;ENVIRONMENT;PROPERTIES"
    ${ARGN})
  if(FX_THREADED)
    list(JOIN FX_THREADED ":" threaded)
    _fx_gtest_cases(${target} "-${threaded}" "${FX_LABELS}")
    _fx_gtest_cases(${target} "${threaded}" "${FX_LABELS};threading")
  else()
    _fx_gtest_cases(${target} "" "${FX_LABELS}")
  endif()
endfunction()

# One discovery of <target>'s cases that match `filter`. gtest_discover_tests
# of CMake 3.25 flattens every list-valued property (two labels, two
# variables) into separate words; so each discovery carries a placeholder
# property, and the file CTest reads puts the real properties in its place
# before it declares the tests.
function(_fx_gtest_cases target filter labels)
  set(env ${FX_ENVIRONMENT})
  if(FX_SANITIZE STREQUAL "thread")
    if(NOT FX_TSAN_SUPPRESSIONS)
      set(FX_TSAN_SUPPRESSIONS "${CMAKE_SOURCE_DIR}/tests/tsan.supp")
    endif()
    list(APPEND env "TSAN_OPTIONS=halt_on_error=1:suppressions=${FX_TSAN_SUPPRESSIONS}")
  endif()
  set(properties "LABELS [===[${labels}]===]")
  if(env)
    string(APPEND properties " ENVIRONMENT [===[${env}]===]")
  endif()

  get_property(count TARGET ${target} PROPERTY CTEST_DISCOVERED_TEST_COUNTER)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set(placeholder "${target}.${count}")
  gtest_discover_tests(${target} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
    TEST_FILTER "${filter}"
    PROPERTIES FX_PROPERTIES ${placeholder} ${FX_PROPERTIES})

  # Read the discovered tests through our file instead of GoogleTest's.
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}[${count}]")
  get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(REMOVE_ITEM includes "${base}_include.cmake")
  file(WRITE "${base}_labelled.cmake"
    "if(EXISTS \"${base}_tests.cmake\")\n"
    "  file(READ \"${base}_tests.cmake\" fx_tests)\n"
    "  string(REPLACE \"FX_PROPERTIES ${placeholder}\" [====[${properties}]====] fx_tests \"\${fx_tests}\")\n"
    "  cmake_language(EVAL CODE \"\${fx_tests}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  list(APPEND includes "${base}_labelled.cmake")
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${includes})

  foreach(label ${labels})
    fx_label_target(${label} ${target})
  endforeach()
endfunction()

# Adds <target> to the build target <label>_tests, for tests declared
# without fx_gtest.
function(fx_label_target label target)
  if(NOT TARGET ${label}_tests)
    add_custom_target(${label}_tests)
  endif()
  add_dependencies(${label}_tests ${target})
endfunction()

# add_fx_module(<name> SOURCES <src>... [EXPORTS <symbol>...])
#
# Builds a plug-in module the one way every module is built: a MODULE
# library without the `lib` prefix, hidden visibility, only the listed entry
# points exported (EntryPointFunc by default), and -z defs so that a missing
# symbol fails at link time.
function(add_fx_module name)
  cmake_parse_arguments(FX "" "" "SOURCES;EXPORTS" ${ARGN})
  if(NOT FX_EXPORTS)
    set(FX_EXPORTS EntryPointFunc)
  endif()
  add_library(${name} MODULE ${FX_SOURCES})
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map")
  list(JOIN FX_EXPORTS "; " symbols)
  file(WRITE "${script}" "{\n  global: ${symbols};\n  local: *;\n};\n")
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${FX_PLUGIN_OUTPUT_DIR}"
    LINK_DEPENDS "${script}")
  target_link_libraries(${name} PRIVATE fx_plugin_support)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${script}")
  # Sanitizer runtimes live in the executable, so a module cannot resolve them alone.
  if(NOT FX_SANITIZE)
    target_link_options(${name} PRIVATE "LINKER:-z,defs")
  endif()
endfunction()

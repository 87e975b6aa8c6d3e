# Makes fxhost's man page with help2man from the tool's own --help texts:
# the top-level help and --version by help2man itself, and every command's
# help as a section of its own, so the page never says other than the tool.
#   cmake -DFXHOST=path/to/fxhost -DOUT=fxhost.1 -DINCLUDE=extra.h2m -P fxhost_man_page.cmake
set(include_file "${OUT}.h2m")
file(READ "${INCLUDE}" text)
foreach(command list about params render preview mask)
  execute_process(COMMAND "${FXHOST}" ${command} --help
                  OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "fxhost ${command} --help failed")
  endif()
  # As roff: backslashes printed as such, no line taken for a request.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(TOUPPER "${command}" title)
  string(APPEND text "\n[FXHOST ${title}]\n.nf\n${help}.fi\n")
endforeach()
file(WRITE "${include_file}" "${text}")
execute_process(
  COMMAND help2man --no-info --section=1
          "--name=render image files and movies with effect plug-ins"
          "--include=${include_file}" --output=${OUT} "${FXHOST}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed")
endif()

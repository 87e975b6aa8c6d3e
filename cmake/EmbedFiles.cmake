# cmake -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DFILES="<file name>=<path>;..." -P EmbedFiles.cmake
#
# Writes a C++ source that holds each file's bytes as a string_view
# constant: `std::string_view <Name>()` in namespace <ns>, <Name> being the
# file name in mixed case (index.html: IndexHtml). Run at build time, so that
# editing a page file rebuilds the program that serves it.
set(text "// Generated from the page files at build time; do not edit.\n")
string(APPEND text "#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
foreach(entry IN LISTS FILES)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 fileName)
  list(GET pair 1 path)
  string(REGEX REPLACE "[^A-Za-z0-9]+" ";" words "${fileName}")
  set(name "")
  foreach(word IN LISTS words)
    string(SUBSTRING "${word}" 0 1 first)
    string(TOUPPER "${first}" first)
    string(SUBSTRING "${word}" 1 -1 rest)
    string(APPEND name "${first}${rest}")
  endforeach()
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND text "\nnamespace {\nconst char k${name}[] = {${bytes} 0};\n}\n")
  string(APPEND text "std::string_view ${name}() { return {k${name}, ${size}}; }\n")
endforeach()
string(APPEND text "\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

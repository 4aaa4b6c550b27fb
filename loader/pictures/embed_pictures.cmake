# Writes a C++ source holding the bytes of the committed PNG pictures.
# Run in script mode: cmake -DPNG_DIR=<dir> -DCOUNT=<n> -DOUTPUT=<file.cpp> -P embed_pictures.cmake
# The build needs only these files and CMake; the drawing program is not involved.

math(EXPR last "${COUNT} - 1")
set(arrays "")
set(table "")
foreach(n RANGE 0 ${last})
  if(n LESS 10)
    set(name "0${n}")
  else()
    set(name "${n}")
  endif()
  file(READ "${PNG_DIR}/${name}.png" hex HEX)
  string(LENGTH "${hex}" digits)
  if(digits EQUAL 0)
    message(FATAL_ERROR "picture ${PNG_DIR}/${name}.png is empty")
  endif()
  # Sixteen bytes a line keeps the generated file readable in a debugger.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "const unsigned char picture${name}[] = {\n    ${bytes}\n};\n")
  string(APPEND table "    {picture${name}, sizeof picture${name}},\n")
endforeach()

set(source "// Generated from loader/pictures/png by embed_pictures.cmake; do not edit.
#include \"loader/pictures/embedded_picture_table.h\"

namespace kolbix {
namespace {
${arrays}}  // namespace

const EmbeddedPicture EMBEDDED_PICTURE_TABLE[PICTURE_COUNT] = {
${table}};

}  // namespace kolbix
")

# Rewrite only on change, so that an unchanged picture set does not recompile.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL source)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${source}")

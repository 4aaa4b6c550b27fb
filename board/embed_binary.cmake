# Turns a binary file into a C++ source defining `const uint8_t <NAME>[]` and
# `const size_t <NAME>_SIZE` in namespace kolbix::embedded, declared by HEADER.
# Run as: cmake -DINPUT=file.bin -DOUTPUT=file.cpp -DNAME=SYMBOL -DHEADER=board/x.h -P this
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
# 16 bytes per line, then every byte as 0xNN.
string(REGEX REPLACE "([0-9a-f]{32})" "\\1\n    " hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${input_name}; do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace kolbix::embedded {\n"
  "const uint8_t ${NAME}[] = {\n    ${bytes}\n};\n"
  "const size_t ${NAME}_SIZE = sizeof(${NAME});\n"
  "}  // namespace kolbix::embedded\n")
# Only touch the output when it changed, so a re-run does not rebuild everything after it.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

# Writes OUTPUT: a C++ source defining qm::SYMBOL as the bytes of INPUT.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
file(WRITE ${OUTPUT}
  "#include <string_view>\n"
  "namespace qm {\n"
  "extern std::string_view const ${SYMBOL};\n"
  "static constexpr char ${SYMBOL}_BYTES[${size} + 1] = { ${bytes} 0 };\n"
  "std::string_view const ${SYMBOL}(${SYMBOL}_BYTES, ${size});\n"
  "}\n")

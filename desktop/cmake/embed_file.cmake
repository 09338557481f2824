# Writes a C++ source holding one file's bytes as `zelto::shell::{NAME}()`.
# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=function -P embed_file.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "((('[^']*',){16}))" "\\1\n    " bytes "${bytes}")
math(EXPR size "${hex_length} / 2")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.
#include <span>

namespace zelto::shell {
namespace {
constexpr char kBytes[] = {
    ${bytes}};
}  // namespace

std::span<const char> ${NAME}() { return {kBytes, ${size}}; }

}  // namespace zelto::shell
")

# Writes a C++ source defining one function that returns the bytes of a file.
#   cmake -DINPUT=<file or empty> -DOUTPUT=<source.cpp> -DFUNCTION=<name> -DKIND=<text|bytes>
#         -P embed_file.cmake
# An empty INPUT gives an empty result. KIND text returns std::string_view, bytes a
# std::span<const uint8_t>; both live in namespace glim::win.
if(INPUT)
  file(READ "${INPUT}" hex HEX)
else()
  set(hex "")
endif()
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Sixteen bytes a line keeps the generated source readable in a debugger.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" body "${body}")

if(KIND STREQUAL "text")
  set(signature "std::string_view ${FUNCTION}()")
  set(result "std::string_view(reinterpret_cast<const char*>(kData), ${size})")
else()
  set(signature "std::span<const uint8_t> ${FUNCTION}()")
  set(result "std::span<const uint8_t>(kData, ${size})")
endif()

set(content "// Generated from ${INPUT} by cmake/embed_file.cmake. Do not edit.
#include <cstdint>
#include <span>
#include <string_view>

namespace glim::win {
namespace {
// One byte more than the file, so an empty file still makes a valid array.
const uint8_t kData[] = {
${body}0};
}  // namespace

${signature} { return ${result}; }

}  // namespace glim::win
")
# Rewrite only on a change, so nothing recompiles needlessly.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")

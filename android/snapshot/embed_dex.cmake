# Writes the bytes of INPUT as the definition of corvane::adb::SNAPSHOT_HELPER_DEX into OUTPUT.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line keep the file readable in a debugger.
# (CMake's regular expressions have no {n} repeat, so the sixteen are written out.)
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 sixteen)
string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from android/snapshot/Snapshot.smali; do not edit.
#include \"adb/snapshot_helper_dex.hpp\"

namespace corvane::adb {
namespace {
constexpr std::uint8_t dex_bytes[${byte_count}] = {
    ${bytes}
};
}  // namespace

const std::span<const std::uint8_t> SNAPSHOT_HELPER_DEX(dex_bytes, sizeof dex_bytes);

}  // namespace corvane::adb
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

// A call's arguments from the page, decoded by one row of the command table: the first byte picks
// the row, the rest is the arguments' JSON text. Every row's keys and kinds decode or refuse with
// the dispatcher's "invalid args" text, never a crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/arguments.hpp"
#include "commands/command_table.hpp"
#include "json/value.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    if (size < 1)
        return 0;
    const auto& table = commands::command_table();
    const auto& row = table[data[0] % table.size()];
    const auto args =
        json::parse_json_value(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (!args || !args->is_object())
        return 0;
    const auto decoded = commands::decode_arguments(row.name, row.arguments, *args);
    if (!decoded && decoded.error().rfind("invalid args `", 0) != 0)
        std::abort();
    return 0;
}

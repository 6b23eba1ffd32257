#include "app_context/asset_table.hpp"

#include <brotli/decode.h>

#include <memory>

namespace corvane::app_context {

const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
    std::size_t slot = table_slot(table.table_key, table.pairs, table.entries.size(), path);
    if (slot >= table.entries.size())
        return nullptr;
    const AssetEntry& entry = table.entries[slot];
    return entry.key == path ? &entry : nullptr;
}

const std::span<const ScriptHash>* find_page_hashes(const AssetTable& table,
                                                    std::string_view path) {
    std::size_t slot =
        table_slot(table.table_key, table.page_pairs, table.page_entries.size(), path);
    if (slot >= table.page_entries.size())
        return nullptr;
    const PageHashEntry& entry = table.page_entries[slot];
    return entry.key == path ? &entry.hashes : nullptr;
}

common::Result<std::string> read_asset(const AssetEntry& entry) {
    auto damaged = [&] { return common::fail("asset " + std::string(entry.key) + " is damaged"); };
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return common::fail("out of memory decompressing asset " + std::string(entry.key));

    std::string out(entry.size, '\0');
    // A zero-sized output still needs a valid pointer for the decoder.
    std::uint8_t spare = 0;
    std::uint8_t* next_out = out.empty() ? &spare : reinterpret_cast<std::uint8_t*>(out.data());
    std::size_t available_out = out.size();
    const std::uint8_t* next_in = entry.stored;
    std::size_t available_in = entry.stored_size;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Anything but one stream ending exactly at the recorded size, with no byte left over, is a
    // damaged entry: never serve a short or a cut-off body.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || available_out != 0)
        return damaged();
    return out;
}

}  // namespace corvane::app_context

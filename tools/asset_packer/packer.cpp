#include "asset_packer/packer.hpp"

#include <brotli/encode.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <system_error>
#include <thread>

#include "asset_packer/key_placement.hpp"

namespace corvane::asset_packer {
namespace fs = std::filesystem;

namespace {

// A C++ string literal of any bytes: printable ASCII as itself, the rest as three-digit octal
// escapes (which never swallow a following digit the way \x does).
std::string cpp_literal(std::string_view bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {  // '?' could start a trigraph
            out += static_cast<char>(c);
        } else {
            out += fmt::format("\\{:03o}", c);
        }
    }
    return out + "\"";
}

std::string view_of(std::string_view bytes) {
    return fmt::format("std::string_view({}, {})", cpp_literal(bytes), bytes.size());
}

// FNV-1a: enough to tell two blobs apart in the generated code; nothing trusts it further.
std::uint64_t fnv1a_64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The blob's path as an assembler string, for .incbin.
std::string assembler_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

bool is_identifier(std::string_view s) {
    return !s.empty() && !(s[0] >= '0' && s[0] <= '9') &&
           std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_';
           });
}

std::vector<std::string> compress_all(const std::vector<SourceFile>& files) {
    std::vector<std::string> stored(files.size());
    unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            for (std::size_t i = w; i < files.size(); i += workers)
                stored[i] = brotli_compress(files[i].bytes, is_text_key(files[i].key)
                                                                ? kBrotliTextQuality
                                                                : kBrotliOtherQuality);
        });
    for (auto& t : threads)
        t.join();
    return stored;
}

}  // namespace

bool is_text_key(std::string_view key) {
    for (std::string_view ext :
         {".html", ".css", ".js", ".json", ".txt", ".md", ".svg", ".sha256", ".map"})
        if (key.ends_with(ext))
            return true;
    return false;
}

std::string brotli_compress(std::string_view bytes, int quality) {
    std::size_t capacity = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 16);
    std::string out(capacity, '\0');
    std::size_t size = capacity;
    int ok = BrotliEncoderCompress(quality, kBrotliWindowBits, BROTLI_MODE_GENERIC, bytes.size(),
                                   reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                   reinterpret_cast<std::uint8_t*>(out.data()));
    if (!ok)
        throw std::runtime_error("Brotli compression failed");
    out.resize(size);
    return out;
}

common::Result<GeneratedFiles> pack(const PackRequest& request) {
    auto tree = collect_tree(request.folder, request.entries);
    if (!tree)
        return common::fail(tree.error());
    if (auto pins = check_pins(*tree); !pins)
        return common::fail(pins.error());

    std::vector<std::string> scripts;
    for (const NamedFile& script : request.page_scripts) {
        auto bytes = read_regular_file(script.path);
        if (!bytes)
            return common::fail(bytes.error());
        scripts.push_back(std::move(*bytes));
    }

    std::vector<std::string> keys;
    std::vector<std::string> page_keys;
    for (const SourceFile& f : tree->files) {
        keys.push_back(f.key);
        if (f.key.ends_with(".html"))
            page_keys.push_back(f.key);
    }
    auto tables = place_tables(keys, page_keys);
    if (!tables)
        return common::fail("asset packer: no table key places the " + std::to_string(keys.size()) +
                            " keys of " + request.folder.string());

    std::vector<std::string> stored = compress_all(tree->files);

    // The blob: every stored stream in key order, then the page scripts.
    std::string blob;
    std::vector<std::size_t> offsets;
    for (const std::string& s : stored) {
        offsets.push_back(blob.size());
        blob += s;
    }
    std::vector<std::size_t> script_offsets;
    for (const std::string& s : scripts) {
        script_offsets.push_back(blob.size());
        blob += s;
    }

    const std::string symbol = "corvane_assets_" + request.name + "_blob";
    const fs::path blob_path = fs::absolute(request.out_dir) / (request.name + ".bin");
    std::string source;
    source += "// Generated by corvane_asset_packer; do not edit.\n";
    source +=
        "#include \"" + request.name + ".hpp\"\n\n#include <cstdint>\n#include <string_view>\n\n";
    std::string assembly = ".pushsection .rodata." + symbol +
                           ",\"a\",@progbits\n.balign 16\n.globl " + symbol + "\n.hidden " +
                           symbol + "\n.type " + symbol + ", @object\n" + symbol + ":\n.incbin " +
                           assembler_string(blob_path.string()) + "\n.byte 0\n.size " + symbol +
                           ", .-" + symbol + "\n.popsection\n";
    source += "// The stored bytes, one blob in read-only data.\n__asm__(" + cpp_literal(assembly) +
              ");\n";
    source += fmt::format(
        "extern \"C\" __attribute__((visibility(\"hidden\"))) const std::uint8_t {}[{}];\n\n",
        symbol, blob.size() + 1);
    source += "namespace {\nusing namespace corvane::app_context;\n\n";
    // The assembler reads the blob, and no dependency list names it: a compiler cache keyed on the
    // preprocessed source would serve the old object after an edit that keeps every size, so the
    // code carries the blob's digest.
    source += fmt::format(
        "[[maybe_unused]] constexpr std::uint64_t kBlobDigest = 0x{:016x}ull;\n\n", fnv1a_64(blob));

    auto write_pairs = [&](const char* name,
                           const std::vector<app_context::DisplacementPair>& pairs) {
        if (pairs.empty())
            return;
        source += fmt::format("constexpr DisplacementPair {}[] = {{\n", name);
        for (const auto& p : pairs)
            source += fmt::format("    {{{}u, {}u}},\n", p.d1, p.d2);
        source += "};\n";
    };
    write_pairs("kPairs", tables->assets.pairs);
    write_pairs("kPagePairs", tables->pages.pairs);

    // Entries in slot order.
    std::vector<std::size_t> at_slot(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        at_slot[tables->assets.slot_of[i]] = i;
    source += "constinit const AssetEntry kEntries[] = {\n";
    for (std::size_t slot = 0; slot < keys.size(); ++slot) {
        std::size_t i = at_slot[slot];
        source += fmt::format("    {{{}, {} + {}, {}, {}ull}},\n", view_of(keys[i]), symbol,
                              offsets[i], stored[i].size(), tree->files[i].bytes.size());
    }
    source += "};\n";

    if (!page_keys.empty()) {
        std::vector<std::size_t> page_at_slot(page_keys.size());
        for (std::size_t i = 0; i < page_keys.size(); ++i)
            page_at_slot[tables->pages.slot_of[i]] = i;
        source += "constinit const PageHashEntry kPageEntries[] = {\n";
        for (std::size_t slot = 0; slot < page_keys.size(); ++slot)
            source += fmt::format("    {{{}, {{}}}},\n", view_of(page_keys[page_at_slot[slot]]));
        source += "};\n";
    }
    if (!scripts.empty()) {
        source += "constinit const PageScript kPageScripts[] = {\n";
        for (std::size_t i = 0; i < scripts.size(); ++i)
            source +=
                fmt::format("    {{{}, {} + {}, {}}},\n", view_of(request.page_scripts[i].name),
                            symbol, script_offsets[i], scripts[i].size());
        source += "};\n";
    }
    source += fmt::format(
        "\nconstinit const AssetTable kTable{{\n    {}ull,\n    kPairs,\n    kEntries,\n    "
        "{{}},\n    {},\n"
        "    {},\n    {},\n}};\n\n}}  // namespace\n\n",
        tables->table_key, page_keys.empty() ? "{}" : "kPagePairs",
        page_keys.empty() ? "{}" : "kPageEntries", scripts.empty() ? "{}" : "kPageScripts");
    source += "namespace corvane {\nconst app_context::AssetTable& " + request.function +
              "() { return kTable; }\n}  // namespace corvane\n";

    GeneratedFiles out;
    out.header =
        "// Generated by corvane_asset_packer; do not edit.\n#pragma once\n\n"
        "#include \"app_context/asset_table.hpp\"\n\nnamespace corvane {\n"
        "const app_context::AssetTable& " +
        request.function + "();\n}  // namespace corvane\n";
    out.source = std::move(source);
    out.blob = std::move(blob);

    std::size_t stored_total = 0;
    std::size_t plain_total = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        stored_total += stored[i].size();
        plain_total += tree->files[i].bytes.size();
    }
    std::string hidden;
    for (const std::string& h : tree->hidden)
        hidden += (hidden.empty() ? "" : ", ") + h;
    out.summary = fmt::format(
        "asset packer: {}: {} keys, {} bytes stored, {} bytes decompressed, table key found after "
        "{} "
        "tries; left out: {}",
        request.name, keys.size(), stored_total, plain_total, tables->tries,
        hidden.empty() ? "nothing" : hidden);
    return out;
}

common::Result<void> write_outputs(const PackRequest& request, const GeneratedFiles& files) {
    std::error_code ec;
    fs::create_directories(request.out_dir, ec);
    if (ec)
        return common::fail("asset packer: " + request.out_dir.string() + ": " + ec.message());
    const std::pair<std::string, const std::string*> outputs[] = {
        {request.name + ".bin", &files.blob},
        {request.name + ".hpp", &files.header},
        {request.name + ".cpp", &files.source},
    };
    for (const auto& [name, bytes] : outputs) {
        fs::path target = request.out_dir / name;
        fs::path temporary = request.out_dir / (name + ".tmp");
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
            if (!out)
                return common::fail("asset packer: " + temporary.string() + ": cannot be written");
        }
        fs::rename(temporary, target, ec);
        if (ec)
            return common::fail("asset packer: " + target.string() + ": " + ec.message());
    }
    return {};
}

common::Result<PackRequest> parse_arguments(const std::vector<std::string>& args) {
    PackRequest request;
    auto named = [](const std::string& value) -> std::optional<NamedFile> {
        std::size_t eq = value.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
            return std::nullopt;
        return NamedFile{value.substr(0, eq), value.substr(eq + 1)};
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (i + 1 >= args.size())
            return common::fail("asset packer: " + flag + " needs a value");
        const std::string& value = args[++i];
        if (flag == "--folder") {
            request.folder = value;
        } else if (flag == "--out-dir") {
            request.out_dir = value;
        } else if (flag == "--name") {
            request.name = value;
        } else if (flag == "--function") {
            request.function = value;
        } else if (flag == "--entry" || flag == "--page-script") {
            auto file = named(value);
            if (!file)
                return common::fail("asset packer: " + flag + " takes name=file, not " + value);
            (flag == "--entry" ? request.entries : request.page_scripts).push_back(*file);
        } else {
            return common::fail("asset packer: unknown option " + flag);
        }
    }
    if (request.folder.empty() || request.out_dir.empty() || !is_identifier(request.name) ||
        !is_identifier(request.function))
        return common::fail(
            "asset packer: usage: corvane_asset_packer --folder DIR --out-dir DIR --name NAME "
            "--function NAME [--entry KEY=FILE]... [--page-script NAME=FILE]...");
    return request;
}

}  // namespace corvane::asset_packer

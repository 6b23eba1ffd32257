// The save decoder and the field collection on realistic saves of about 1, 2 and 2.5 MB (the last
// near the largest whose runs the collection budget admits), each against a bare inflate of the
// same member; and hostile saves, for their time and the memory they
// make the decoder hold.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "game_profile/nrbf/decoder.hpp"
#include "game_profile/nrbf/expansion.hpp"
#include "support/game_profile/gzip_member.hpp"
#include "support/game_profile/nrbf_builder.hpp"
#include "support/game_profile/realistic_save.hpp"

namespace {

using namespace corvane::game_profile::nrbf;
using corvane::test::BinaryType;
using corvane::test::NrbfBuilder;
namespace primitive = corvane::test::primitive;

// Times the decoder on realistic and hostile saves and reports how far resident memory rose above
// its level at the start. The rows are registered by two initialisers that run before main, and a
// row's save is built when that row first runs, then kept through a shared pointer. A row's body
// receives the finished save, notes the resident size, resets the kernel's peak, runs the loop and
// turns the new peak into counters. Realistic rows stop on an error, while hostile rows take a
// failure as a valid outcome.
double status_mib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Matches at the start of the line only. "VmHWM: 51200 kB" gives 51200 / 1024 = 50 MiB,
        // with stod stopping at the unit.
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::string(key).size())) / 1024.0;
    }
    return 0;
}
void reset_peak() {
    // After a 5 is written here, VmHWM counts again from the current resident size. The stream is
    // a temporary, so the write has been flushed when the function returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct SaveFile {
    std::string gzip;
    // The size before compression, which the memory ratios and the bare inflate's buffer are based
    // on.
    std::size_t content_bytes = 0;
};

// A realistic save of about `target` decompressed bytes.
SaveFile realistic_file(std::size_t target) {
    const std::size_t one = corvane::test::realistic_player_save(1).size();
    const std::size_t per_run = corvane::test::realistic_player_save(2).size() - one;
    // Rounds down, then adds the first run back. For a target of 1,000,000 with one = 40,000 and
    // per_run = 7,000, 960,000 / 7,000 gives 137, so 138 runs make 999,000 bytes. The target must
    // be at least one, as the subtraction is unsigned.
    const int runs = static_cast<int>((target - one) / per_run) + 1;
    const std::string content = corvane::test::realistic_player_save(runs);
    return {corvane::test::gzip_member(content), content.size()};
}

void report_memory(benchmark::State& state, double start_mib, std::size_t content_bytes) {
    const double over_start = status_mib("VmHWM:") - start_mib;
    state.counters["decompressed_mib"] = static_cast<double>(content_bytes) / 1'048'576.0;
    state.counters["peak_mib_over_start"] = over_start;
    // Peak bytes per decompressed byte: 10 MiB over the start for a content of 5,242,880 bytes
    // gives 2.0.
    state.counters["peak_over_size"] =
        over_start * 1'048'576.0 / static_cast<double>(content_bytes);
}

void decode_only(benchmark::State& state, const SaveFile& file, const std::string& reference) {
    std::uint64_t records = 0;
    // The save was built before this call, so its own bytes are part of the start and not of the
    // peak above it.
    const double start = status_mib("VmRSS:");
    reset_peak();
    for (auto _ : state) {
        auto save = decode_player_save(file.gzip);
        if (!save) {
            state.SkipWithError(save.error().c_str());
            break;
        }
        // Copied out because the decoded save is destroyed at the end of each pass, while the
        // counter is written after the loop.
        records = save->record_count;
        benchmark::DoNotOptimize(save->objects.size());
    }
    report_memory(state, start, file.content_bytes);
    state.counters["record_count"] = static_cast<double>(records);
    state.SetLabel("vs " + reference);
}

void decode_and_collect(benchmark::State& state, const SaveFile& file,
                        const std::string& reference) {
    std::uint64_t records = 0;
    const double start = status_mib("VmRSS:");
    reset_peak();
    for (auto _ : state) {
        auto save = decode_player_save(file.gzip);
        if (!save) {
            state.SkipWithError(save.error().c_str());
            break;
        }
        auto fields = collect_save_fields(*save, SAVE_FIELD_NAMES);
        // A decoded save can still fail here, so both stages are checked before the row counts as
        // measured.
        if (!fields) {
            state.SkipWithError(fields.error().c_str());
            break;
        }
        records = save->record_count;
        benchmark::DoNotOptimize(fields->size());
    }
    report_memory(state, start, file.content_bytes);
    state.counters["record_count"] = static_cast<double>(records);
    state.SetLabel("vs " + reference);
}

// The floor: one inflate of the whole member into a buffer made once.
void inflate_bare(benchmark::State& state, const SaveFile& file) {
    std::vector<unsigned char> out(file.content_bytes);
    for (auto _ : state) {
        z_stream stream{};
        // Adding 16 to the window bits tells zlib to expect a gzip header and trailer instead of
        // its own format.
        if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
            state.SkipWithError("inflateInit2 failed");
            break;
        }
        // The cast is there because next_in is not declared const by default; inflate only reads
        // from it.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.gzip.data()));
        stream.avail_in = static_cast<uInt>(file.gzip.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        // The buffer holds exactly the content's size, so one call with Z_FINISH can do the whole
        // member. Z_STREAM_END then means that the data ended and the trailer's checksum matched.
        const int status = inflate(&stream, Z_FINISH);
        // Comes before the status test, so the inflate state is freed on the failing path too.
        inflateEnd(&stream);
        if (status != Z_STREAM_END) {
            state.SkipWithError("the member did not inflate");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// The value is unused; initialising it is what runs the registration. The names are put together
// from the size table here, which the BENCHMARK macro cannot do.
[[maybe_unused]] const bool realistic_registered = [] {
    const struct {
        const char* name;
        std::size_t bytes;
    } sizes[] = {{"1MB", 1'000'000}, {"2MB", 2'000'000}, {"2.5MB", 2'500'000}};
    for (const auto& size : sizes) {
        // One holder per size, captured by three rows, so it outlives this loop and the save is
        // built once for all three.
        const auto file = std::make_shared<SaveFile>();
        const std::size_t bytes = size.bytes;
        const auto made = [file, bytes] {
            // An empty gzip string marks a save not yet built, so rows left out by a filter cost
            // nothing.
            if (file->gzip.empty())
                *file = realistic_file(bytes);
            return file;
        };
        // Used both as the reference row's name and in the other two rows' labels, which keeps
        // them in step.
        const std::string reference = std::string("BM_Ref_ZlibInflate/") + size.name;
        benchmark::RegisterBenchmark(
            (std::string("BM_DecodePlayerSave/") + size.name).c_str(),
            [made, reference](benchmark::State& state) { decode_only(state, *made(), reference); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_DecodeAndCollect/") + size.name).c_str(),
                                     [made, reference](benchmark::State& state) {
                                         decode_and_collect(state, *made(), reference);
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(reference.c_str(), [made](benchmark::State& state) {
            inflate_bare(state, *made());
        })->Unit(benchmark::kMillisecond);
    }
    return true;
}();

// Hostile saves: decode, then collect when it decodes; either may fail, which is the point.
std::string root_with_array(const std::function<void(NrbfBuilder&)>& records) {
    NrbfBuilder b;
    b.header(1).library(2).class_record(
        1, "SaveLoad+PlayerData", {corvane::test::typed_member("presetName", BinaryType::object)},
        2);
    // The root's single member is still without a value here, so the first record written by the
    // callback becomes that value.
    records(b);
    b.end();
    return b.content();
}

SaveFile shared_long_string() {
    const std::string content = root_with_array([](NrbfBuilder& b) {
        // The string itself is the first element, and the loop adds 249,989 references to it.
        // Copying the text for each element would take about 3.3 TiB, so this shows whether shared
        // strings stay shared.
        b.array_single_string(2, 249'990).object_string(3, std::string(14u << 20, 's'));
        for (int i = 1; i < 249'990; ++i)
            b.reference(3);
    });
    return {corvane::test::gzip_member(content, 1), content.size()};
}

SaveFile long_member_name() {
    const std::string content = root_with_array([](NrbfBuilder& b) {
        b.array_single_object(2, 200'000);
        // The first object carries the 8 MiB member name; the other 199,999 point to its class by
        // id 3 and add a single value byte. A decoder that copied the name into each object would
        // need about 1.5 TiB.
        b.class_record(
             3, "C", {corvane::test::primitive_member(std::string(8u << 20, 'n'), primitive::byte)},
             2)
            .u8(1);
        for (int i = 1; i < 200'000; ++i)
            b.class_with_id(3 + i, 3).u8(1);
    });
    return {corvane::test::gzip_member(content, 1), content.size()};
}

// One class record of 200,000 inline members (empty strings), then ClassWithId records reusing it
// until the content reaches 16 MiB: a 0.4 MB file whose objects each hold 200,000 values.
SaveFile reused_wide_class() {
    constexpr int members = 200'000;
    const std::string empty_values(members, '\0');
    const std::string content = root_with_array([&](NrbfBuilder& b) {
        std::vector<corvane::test::NrbfMember> wide;
        wide.reserve(members);
        for (int i = 0; i < members; ++i)
            wide.push_back(
                corvane::test::primitive_member("m" + std::to_string(i), primitive::string));
        b.class_record(2, "Wide", wide, 2).raw(empty_values);
        // The 9 bytes are a ClassWithId record's type byte and two four-byte ids, and the last 1
        // is the closing record. Each object therefore adds 200,009 bytes, and the loop stops
        // before the content would pass 16 MiB. Ids start at 3 because the root and the wide class
        // hold 1 and 2.
        for (std::int32_t id = 3; b.size() + 9 + members + 1 <= 16u << 20; ++id)
            b.class_with_id(id, 2).raw(empty_values);
    });
    return {corvane::test::gzip_member(content, 1), content.size()};
}

SaveFile nested_chains() {
    const std::string content = root_with_array([](NrbfBuilder& b) {
        constexpr int chains = 2'400;
        constexpr int depth = 98;  // below the array at depth 1, down to the depth limit
        b.array_single_object(2, chains);
        std::int32_t id = 3;
        for (int chain = 0; chain < chains; ++chain) {
            for (int level = 0; level < depth; ++level) {
                // The very first object defines the class, and the objects of later chains reuse
                // it as well. The id runs on across chains, so the 2,400 * 98 = 235,200 objects
                // have distinct ids.
                if (id == 3)
                    b.class_record(id, "Node",
                                   {corvane::test::typed_member("next", BinaryType::object)}, 2);
                else
                    b.class_with_id(id, 3);
                ++id;
            }
            // Each object's only member is the record that follows it, so consecutive records
            // nest. The null fills the deepest one and closes the whole chain.
            b.null_object();
        }
    });
    return {corvane::test::gzip_member(content, 1), content.size()};
}

SaveFile declared_huge_arrays() {
    const std::string content = root_with_array(
        [](NrbfBuilder& b) { b.array_single_primitive(2, 2'147'483'647, primitive::int32); });
    return {corvane::test::gzip_member(content, 1), content.size()};
}

void hostile(benchmark::State& state, const SaveFile& file) {
    const double start = status_mib("VmRSS:");
    reset_peak();
    bool decoded = false;
    double decode_peak = 0;
    for (auto _ : state) {
        auto save = decode_player_save(file.gzip);
        decoded = save.has_value();
        decode_peak = std::max(decode_peak, status_mib("VmHWM:") - start);
        if (save)
            benchmark::DoNotOptimize(collect_save_fields(*save, SAVE_FIELD_NAMES).has_value());
    }
    report_memory(state, start, file.content_bytes);
    // Tells a refused save (0) from a decoded one (1), since neither outcome skips the row.
    state.counters["decoded"] = decoded ? 1 : 0;
    // The decoder's own peak, before the field collection adds its JSON.
    state.counters["decode_peak_over_size"] =
        decode_peak * 1'048'576.0 / static_cast<double>(file.content_bytes);
}

[[maybe_unused]] const bool hostile_registered = [] {
    const struct {
        const char* name;
        SaveFile (*make)();
    } rows[] = {
        {"BM_HostileSave/SharedLongString", shared_long_string},
        {"BM_HostileSave/LongMemberName", long_member_name},
        {"BM_HostileSave/NestedChains", nested_chains},
        {"BM_HostileSave/DeclaredHugeArray", declared_huge_arrays},
        {"BM_HostileSave/ReusedWideClass", reused_wide_class},
    };
    for (const auto& row : rows) {
        const auto file = std::make_shared<SaveFile>();
        // Copied out of the table, which is gone by the time the row runs.
        const auto make = row.make;
        benchmark::RegisterBenchmark(row.name, [file, make](benchmark::State& state) {
            // The library may call a row several times while it settles the iteration count; the
            // save is built on the first call alone.
            if (file->gzip.empty())
                *file = make();
            hostile(state, *file);
        })->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace

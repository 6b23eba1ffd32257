/*
 * Checks how CPUID flag words and the XCR0 register state become an ordered list of feature names.
 * Most tests pass hand-made words to cpu_feature_names, so their results do not depend on the
 * machine; the last one compares the list detected here with one computed afresh.
 */
#include "system_info/cpu_features.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::system_info {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint32_t osxsave = 1u << 27;
constexpr std::uint32_t sse41 = 1u << 19, sse42 = 1u << 20, fma = 1u << 12, avx = 1u << 28,
                        f16c = 1u << 29;
constexpr std::uint32_t avx2 = 1u << 5, avx512f = 1u << 16, avx512bw = 1u << 30;
constexpr std::uint32_t avx512vnni = 1u << 11, avxvnni = 1u << 4;
// 0x7 has bits 0 to 2 set (x87, SSE, AVX); 0xE7 adds bits 5 to 7 for AVX-512.
constexpr std::uint64_t sse_avx_state = 0x7, full_state = 0xE7;

CpuidWords every_flag() {
    return {sse41 | sse42 | fma | avx | f16c | osxsave, avx2 | avx512f | avx512bw, avx512vnni,
            avxvnni};
}

TEST(CpuFeatures, AvxGroupNeedsTheAvxRegisterState) {
    // 0x3 lacks the AVX bit 0x4, so avx, avx2 and fma vanish although their flags are set.
    const CpuidWords words{sse41 | sse42 | avx | fma | osxsave, avx2, 0, 0};
    EXPECT_THAT(cpu_feature_names(words, 0x3), ElementsAre("sse4.1", "sse4.2"));
    EXPECT_THAT(cpu_feature_names(words, sse_avx_state),
                ElementsAre("sse4.1", "sse4.2", "avx", "avx2", "fma"));
}

TEST(CpuFeatures, EveryFlagWithFullStateListsAllTenInOrder) {
    EXPECT_THAT(cpu_feature_names(every_flag(), full_state),
                ElementsAre("sse4.1", "sse4.2", "avx", "avx2", "fma", "f16c", "avx512f", "avx512bw",
                            "avx512vnni", "avxvnni"));
}

TEST(CpuFeatures, Avx512NeedsTheOpmaskAndZmmStates) {
    // Only the opmask and one of the two ZMM states enabled: no AVX-512 name.
    for (const std::uint64_t xcr0 : {sse_avx_state, sse_avx_state | 0x20, sse_avx_state | 0x60}) {
        // The last value, 0x67, lacks only bit 7. avxvnni stays, as it needs just the AVX state.
        EXPECT_THAT(cpu_feature_names(every_flag(), xcr0),
                    ElementsAre("sse4.1", "sse4.2", "avx", "avx2", "fma", "f16c", "avxvnni"))
            << xcr0;
    }
}

TEST(CpuFeatures, RegisterStateCountsOnlyWithOsxsave) {
    CpuidWords words = every_flag();
    // Without OSXSAVE the XCR0 value is ignored, even a full one.
    words.leaf1_ecx &= ~osxsave;
    EXPECT_THAT(cpu_feature_names(words, full_state), ElementsAre("sse4.1", "sse4.2"));
    EXPECT_THAT(cpu_feature_names(CpuidWords{}, full_state), IsEmpty());
}

TEST(CpuFeatures, DetectionIsTheSameListEveryCall) {
    const auto& first = detected_cpu_features();
    // Equal addresses show that the list is built once and kept.
    EXPECT_EQ(&first, &detected_cpu_features());
    const CpuidWords words = read_cpuid_words();
    EXPECT_EQ(first, cpu_feature_names(words, read_xcr0(words)));
}

}  // namespace
}  // namespace corvane::system_info

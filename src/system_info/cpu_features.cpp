/*
 * Turns CPUID words and the XCR0 register into a list of feature names. Executing the instructions
 * is kept apart from the naming step, which is plain bit testing and works on any words it is
 * given. The CPUID words have to be read first, because the OSXSAVE bit of leaf 1 decides whether
 * XGETBV may be executed. The list for the running processor is built once and shared by later
 * callers.
 */
#include "system_info/cpu_features.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace corvane::system_info {

namespace {

constexpr bool bit(std::uint64_t word, unsigned index) {
    return ((word >> index) & 1U) != 0;
}

// XCR0: x87 | SSE | AVX (bits 0-2); opmask | ZMM_Hi256 | Hi16_ZMM (bits 5-7).
constexpr std::uint64_t avx_state = 0x6;
constexpr std::uint64_t avx512_state = 0xE0;

}  // namespace

std::vector<std::string> cpu_feature_names(const CpuidWords& words, std::uint64_t xcr0) {
    if (!bit(words.leaf1_ecx, 27))
        xcr0 = 0;  // without OSXSAVE there is no XCR0 to read
    // Both bits are required: xcr0 = 0x3 leaves 0x2 after the mask, not 0x6, so the AVX names are
    // dropped even if the processor has the instructions.
    const bool os_avx = (xcr0 & avx_state) == avx_state;
    // 0xE0 alone is not enough; 0xE6 passes both tests.
    const bool os_avx512 = os_avx && (xcr0 & avx512_state) == avx512_state;
    std::vector<std::string> names;
    const auto add = [&](bool present, const char* name) {
        if (present)
            names.emplace_back(name);
    };
    add(bit(words.leaf1_ecx, 19), "sse4.1");
    add(bit(words.leaf1_ecx, 20), "sse4.2");
    add(os_avx && bit(words.leaf1_ecx, 28), "avx");
    add(os_avx && bit(words.leaf7_ebx, 5), "avx2");
    add(os_avx && bit(words.leaf1_ecx, 12), "fma");
    add(os_avx && bit(words.leaf1_ecx, 29), "f16c");
    add(os_avx512 && bit(words.leaf7_ebx, 16), "avx512f");
    add(os_avx512 && bit(words.leaf7_ebx, 30), "avx512bw");
    add(os_avx512 && bit(words.leaf7_ecx, 11), "avx512vnni");
    add(os_avx && bit(words.leaf7_sub1_eax, 4), "avxvnni");
    return names;
}

CpuidWords read_cpuid_words() {
    CpuidWords words;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const unsigned max_leaf = __get_cpuid_max(0, nullptr);
    if (max_leaf >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx))
        words.leaf1_ecx = ecx;
    if (max_leaf >= 7) {
        // This macro does not check that the leaf exists, so the max_leaf test has to come first.
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        words.leaf7_ebx = ebx;
        words.leaf7_ecx = ecx;
        if (eax >= 1) {  // the highest sub-leaf of leaf 7
            __cpuid_count(7, 1, eax, ebx, ecx, edx);
            words.leaf7_sub1_eax = eax;
        }
    }
#endif
    return words;
}

std::uint64_t read_xcr0(const CpuidWords& words) {
#if defined(__x86_64__) || defined(__i386__)
    if (!bit(words.leaf1_ecx, 27))
        return 0;
    std::uint32_t low = 0, high = 0;
    // Without OSXSAVE this instruction faults, hence the early return. ECX = 0 selects XCR0, whose
    // halves arrive in EDX and EAX.
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<std::uint64_t>(high) << 32) | low;
#else
    (void)words;
    return 0;
#endif
}

const std::vector<std::string>& detected_cpu_features() {
    // A function-local static is initialized once even when threads race on the first call.
    static const std::vector<std::string> features = [] {
        const CpuidWords words = read_cpuid_words();
        return cpu_feature_names(words, read_xcr0(words));
    }();
    return features;
}

}  // namespace corvane::system_info

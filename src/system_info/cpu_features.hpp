#pragma once
// The processor features the system report lists, from CPUID leaves 1 and 7 and the register
// state the operating system enabled (XCR0, read with XGETBV).

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::system_info {

// The CPUID words the tests need; 0 for a leaf the processor does not have.
struct CpuidWords {
    std::uint32_t leaf1_ecx = 0;
    std::uint32_t leaf7_ebx = 0;
    std::uint32_t leaf7_ecx = 0;
    std::uint32_t leaf7_sub1_eax = 0;
};

// The supported ones of "sse4.1", "sse4.2", "avx", "avx2", "fma", "f16c", "avx512f", "avx512bw",
// "avx512vnni", "avxvnni", in this order. The AVX group needs the SSE and AVX states enabled in
// `xcr0`, the AVX-512 group also the opmask and both ZMM states; `xcr0` counts only when leaf 1
// reports OSXSAVE.
std::vector<std::string> cpu_feature_names(const CpuidWords& words, std::uint64_t xcr0);

// This processor's words and XCR0 (all 0 on other architectures).
CpuidWords read_cpuid_words();
std::uint64_t read_xcr0(const CpuidWords& words);

// cpu_feature_names of this processor, detected on the first call and kept for the process.
const std::vector<std::string>& detected_cpu_features();

}  // namespace corvane::system_info

// Redacting a support report's log, reading the application log's tail and building the upload's
// form, each beside the least the same job needs: one replace-all of the credential pattern, one
// read of the last 2 MiB, one copy of the attachments' bytes.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <unicode/regex.h>

#include "support_reports/attachments.hpp"
#include "support_reports/redaction.hpp"
#include "support_reports/upload.hpp"

namespace {

// About 1 MiB of log lines, a credential every 50 lines.
const std::string& sample_log() {
    static const std::string log = [] {
        std::string text;
        for (int line = 0; text.size() < (1u << 20); ++line) {
            text += "2026-12-18T00:00:00Z INFO app_lib::engine: step " + std::to_string(line) +
                    " matched template upgrade_button at 412,1730 score 0.93";
            if (line % 50 == 0)
                text += " api_token=abc" + std::to_string(line);
            text += '\n';
        }
        return text;
    }();
    return log;
}

void BM_RedactText(benchmark::State& state) {
    ::setenv("HOME", "/home/benchuser", 1);
    ::setenv("USER", "benchuser", 1);
    const std::string& log = sample_log();
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::support_reports::redact_text(log));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
    state.SetLabel("vs BM_Ref_SecretPatternOnly");
}
BENCHMARK(BM_RedactText)->Unit(benchmark::kMillisecond);

// The credential pattern in the form redaction compiles (its key alternative starting only where a
// word starts), so the ratio measures the other passes and the conversions.
void BM_Ref_SecretPatternOnly(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error{};
    const std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(
            R"((?im)authorization["']?\s*:\s*["']?bearer[^\r\n]*|\b[a-f0-9]{64}\b|(?<!\w)\w*(?:token|secret|password)["']?\s*[:=]\s*["']?[^"'\s,;}]+)"),
        0, parse_error, status));
    const std::string& log = sample_log();
    for (auto _ : state) {
        const icu::UnicodeString text = icu::UnicodeString::fromUTF8(log);
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
        const icu::UnicodeString replaced = matcher->replaceAll("[redacted]", status);
        std::string out;
        replaced.toUTF8String(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_Ref_SecretPatternOnly)->Unit(benchmark::kMillisecond);

// A 10 MiB log file in the temporary folder, made once.
const std::filesystem::path& big_log() {
    static const std::filesystem::path path = [] {
        auto file = std::filesystem::temp_directory_path() /
                    ("corvane-bench-log-" + std::to_string(::getpid()) + ".log");
        std::ofstream out(file, std::ios::binary);
        const std::string line(99, 'l');
        for (int i = 0; i < 10 * 1024 * 1024 / 100; ++i)
            out << line << '\n';
        std::atexit([] { std::filesystem::remove(big_log()); });
        return file;
    }();
    return path;
}

void BM_ReadLogTail(benchmark::State& state) {
    const auto& path = big_log();
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::support_reports::read_log_tail(path));
    state.SetLabel("vs BM_Ref_ReadLastBytes");
}
BENCHMARK(BM_ReadLogTail)->Unit(benchmark::kMicrosecond);

void BM_Ref_ReadLastBytes(benchmark::State& state) {
    const auto& path = big_log();
    constexpr std::size_t window = 2u << 20;
    const auto size = static_cast<off_t>(std::filesystem::file_size(path));
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::string bytes(window, '\0');
        benchmark::DoNotOptimize(
            ::pread(fd, bytes.data(), window, size - static_cast<off_t>(window)));
        ::close(fd);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_Ref_ReadLastBytes)->Unit(benchmark::kMicrosecond);

// A draft of 3 MiB of attachments: a 1 MiB activity log, a 1 MiB application log and a 1 MiB
// screenshot, with a small document.
const corvane::support_reports::SupportReportDraft& upload_draft() {
    static const corvane::support_reports::SupportReportDraft draft = [] {
        corvane::support_reports::SupportReportDraft made;
        made.id = "0b7e2c9a-4f1d-4c3e-9a8b-1d2e3f405162";
        made.report = {{"client_report_id", made.id}, {"description", "The gems stay."}};
        const std::string mebibyte = sample_log().substr(0, 1u << 20);
        made.attachments = {
            {"activity_log", std::string(corvane::support_reports::text_content_type), mebibyte},
            {"app_log", std::string(corvane::support_reports::text_content_type), mebibyte},
            {"screenshot", std::string(corvane::support_reports::png_content_type),
             std::string(1u << 20, '\x89')},
        };
        return made;
    }();
    return draft;
}

void BM_BuildUploadForm(benchmark::State& state) {
    const auto& draft = upload_draft();
    for (auto _ : state) {
        const std::string report = corvane::json::to_compact_text(draft.report);
        benchmark::DoNotOptimize(corvane::support_reports::support_upload_form(draft, report));
    }
    state.SetLabel("vs BM_Ref_CopyParts");
}
BENCHMARK(BM_BuildUploadForm)->Unit(benchmark::kMicrosecond);

// The same bytes copied into one buffer.
void BM_Ref_CopyParts(benchmark::State& state) {
    const auto& draft = upload_draft();
    for (auto _ : state) {
        std::string buffer;
        buffer.reserve(3u << 20);
        for (const auto& attachment : draft.attachments)
            buffer += attachment.content;
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_Ref_CopyParts)->Unit(benchmark::kMicrosecond);

}  // namespace

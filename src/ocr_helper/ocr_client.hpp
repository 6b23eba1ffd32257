#pragma once
// The OCR client: one per thread, it starts that thread's OCR helper when none runs, checks the
// greeting, sends one request at a time and waits for the reply with a deadline. After three faults
// in a row the thread uses the Tesseract command line for a growing period (the caller runs it when
// the answer is `not_used`). Log target "app_lib::ocr_helper".
//
// The ocr_helper unit is the helper process (this program run as --ocr-helper, loading Tesseract
// through platform::DynamicLibrary), its wire protocol, and this client with its result cache and
// fault policy.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "common/clock.hpp"
#include "ocr_helper/channel.hpp"
#include "ocr_helper/fault_policy.hpp"
#include "ocr_helper/pipe_threads.hpp"

namespace corvane::ocr_helper {

// The result of one helper call.
struct OcrHelperOutcome {
    enum class Kind { text, failed, not_used };
    Kind kind = Kind::not_used;
    std::string text;  // the reply payload (text), or the time-out message (failed)

    static OcrHelperOutcome text_reply(std::string payload) {
        return {Kind::text, std::move(payload)};
    }
    static OcrHelperOutcome failed(std::string message) {
        return {Kind::failed, std::move(message)};
    }
    static OcrHelperOutcome not_used() { return {Kind::not_used, {}}; }
};

// The program's own executable, recorded once at start; the default helper program.
void set_ocr_helper_exe(std::filesystem::path program);
std::optional<std::filesystem::path> ocr_helper_exe();

// A page-segmentation text as its byte: an optional "+", then decimal digits, at most 255.
std::optional<std::uint8_t> parse_page_seg_mode(std::string_view text);

// A running helper: its process and the client's ends of the two channels. The pipe ends belong
// to the pipe threads.
struct RunningHelper {
    pid_t pid = -1;
    Sender<std::string> requests;
    Receiver<ReplyItem> replies;
};

class OcrHelperClient {
public:
    using RuntimeDirResolver = std::function<std::optional<std::filesystem::path>()>;

    // `runtime_dir` defaults to the resource lookup's OCR runtime folder.
    explicit OcrHelperClient(RuntimeDirResolver runtime_dir = {});
    ~OcrHelperClient();  // stops the helper
    OcrHelperClient(const OcrHelperClient&) = delete;
    OcrHelperClient& operator=(const OcrHelperClient&) = delete;

    void stop_helper();
    bool has_helper() const { return helper_.has_value(); }
    std::optional<pid_t> helper_pid() const;

    FaultState faults;
    common::Duration greeting_timeout = std::chrono::seconds(5);

private:
    friend OcrHelperOutcome ocr_helper_request(OcrHelperClient&, common::MonoTime, common::Duration,
                                               const std::filesystem::path&, std::string_view,
                                               std::uint8_t, bool);
    RuntimeDirResolver runtime_dir_;
    std::optional<RunningHelper> helper_;
};

// One request through `client`'s helper (started when needed). `now` is the instant the request
// began; the fault policy counts from it.
OcrHelperOutcome ocr_helper_request(OcrHelperClient& client, common::MonoTime now,
                                    common::Duration timeout, const std::filesystem::path& program,
                                    std::string_view image, std::uint8_t page_seg_mode,
                                    bool plain_text);

// The calling thread's client, created on first use and stopped when the thread ends.
OcrHelperClient& thread_ocr_client();

// The entry callers use: checks the mode text, VANTOR_TESSERACT and CORVANE_OCR_HELPER, runs the
// request on this thread's client and counts the outcome for the health counters.
OcrHelperOutcome ocr_helper_entry(std::string_view image, std::string_view page_seg_mode,
                                  bool plain_text, common::Duration timeout);

}  // namespace corvane::ocr_helper

/*
 * Sends images to a helper process and turns what happens into text, a failure or a signal to use
 * the command line. An entry call passes the environment and mode checks, then uses the calling
 * thread's client, which starts a helper if it has none, queues the request and waits for the
 * reply. Pipe traffic runs on two detached threads reached through channels, so the client can
 * give up on a deadline. Faults are recorded in the client's fault state, which is consulted
 * before a helper is started or used.
 */
#include "ocr_helper/ocr_client.hpp"

#include <cstdlib>
#include <system_error>

#include "common/health_sink.hpp"
#include "common/log.hpp"
#include "common/set_once.hpp"
#include "process/process_error.hpp"
#include "process/spawn.hpp"
#include "resources/file_names.hpp"
#include "resources/resource_paths.hpp"

namespace corvane::ocr_helper {

namespace fs = std::filesystem;
using Kind = OcrHelperOutcome::Kind;

namespace {

auto log() {
    return common::logger("app_lib::ocr_helper");
}

void log_line(const FaultLogLine& line) {
    log()->log(common::to_spdlog(line.level), line.text);
}

common::SetOnce<fs::path>& helper_exe_cell() {
    // A function-local static is built on first use, so the cell is ready even if it is set during
    // another file's static initialisation.
    static common::SetOnce<fs::path> cell;
    return cell;
}

// The kill must come first: reaping waits for the process to end, and an idle helper would
// otherwise sit waiting for requests. Reaping then keeps it from remaining as a zombie.
void stop_process(pid_t pid) {
    process::kill_group(pid);
    process::reap(pid);
}

// Starts the helper from the runtime folder and waits for its greeting; the error is the reason.
common::Result<RunningHelper> start_helper(const fs::path& program,
                                           const std::optional<fs::path>& runtime,
                                           common::Duration greeting_timeout) {
    constexpr std::string_view unavailable = "Tesseract libraries are unavailable";
    if (!runtime)
        return common::fail(std::string(unavailable));
    // The command-line program must be present too, although the process started here is
    // `program`; a folder lacking one of the three files counts as unavailable.
    for (std::string_view name : {resources::tesseract_program, resources::tesseract_library,
                                  resources::leptonica_library}) {
        if (!resources::exists_as(*runtime / name, resources::PathKind::file)) {
            return common::fail(std::string(unavailable));
        }
    }
    const fs::path tessdata = *runtime / resources::tessdata_dir_name;
    const bool has_english =
        resources::exists_as(tessdata / resources::english_traineddata, resources::PathKind::file);

    process::Command command;
    command.program = program.string();
    // Without English data in the runtime folder the helper gets "-", which it turns into a null
    // data path for the engine.
    command.args = {"--ocr-helper", has_english ? tessdata.string() : std::string("-"),
                    (*runtime / resources::tesseract_library).string(),
                    (*runtime / resources::leptonica_library).string()};
    // Holds OpenMP to one thread in each helper. Each calling thread may have a helper of its own,
    // so parallelism comes from the callers.
    command.env = {"OMP_THREAD_LIMIT=1"};
    command.working_dir = *runtime;
    process::SpawnOptions options;
    options.with_input = true;
    options.discard_stderr = true;
    auto child = process::spawn_child(command, options);
    if (!child)
        return common::fail(child.error().text);

    auto [ready_tx, ready_rx] = make_channel<bool>();
    auto [reply_tx, reply_rx] = make_channel<ReplyItem>();
    auto [request_tx, request_rx] = make_channel<std::string>();
    // release() hands each descriptor to its pipe thread, which closes it. From here on this
    // function may stop the process but must not close the pipes.
    start_ocr_helper_reader(std::make_unique<BufferedFdReader>(child->stdout_fd.release()),
                            std::move(ready_tx), std::move(reply_tx));
    start_ocr_helper_writer(std::move(request_rx), child->stdin_fd.release());

    auto greeted = ready_rx.receive_until(std::chrono::steady_clock::now() + greeting_timeout);
    // A time-out, a closed channel and a greeting that didn't match all end in the same failure:
    // the first two hold no bool, the last holds false.
    const bool* good = std::get_if<bool>(&greeted);
    if (good == nullptr || !*good) {
        // Killing the helper unblocks the reader, and the request sender going out of scope on
        // return ends the writer, so neither thread is left behind.
        stop_process(child->pid);
        return common::fail("OCR helper did not start");
    }
    return RunningHelper{child->pid, std::move(request_tx), std::move(reply_rx)};
}

// The reply deadline; none when the addition would overflow.
std::optional<std::chrono::steady_clock::time_point> deadline_after(common::Duration timeout) {
    const auto now = std::chrono::steady_clock::now();
    // Compares against the room left before the clock's maximum instead of adding first, because
    // the addition itself could overflow.
    if (timeout > std::chrono::steady_clock::time_point::max() - now)
        return std::nullopt;
    return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
}

}  // namespace

void set_ocr_helper_exe(fs::path program) {
    helper_exe_cell().set(std::move(program));
}

std::optional<fs::path> ocr_helper_exe() {
    return helper_exe_cell().get();
}

std::optional<std::uint8_t> parse_page_seg_mode(std::string_view text) {
    // One plus is dropped, so "+6" gives 6, while "++6" fails at the second plus and a lone "+"
    // fails as empty.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after each digit, so `value` is at most 255 before the next step and can't
        // exceed 2559, however long the text. "256" goes 2, 25, 256 and is refused; "011" gives
        // 11.
        if (value > 255)
            return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// An empty resolver is replaced here, so runtime_dir_ can be called without a check. It is called
// at each helper start, not now.
OcrHelperClient::OcrHelperClient(RuntimeDirResolver runtime_dir)
    : runtime_dir_(runtime_dir ? std::move(runtime_dir)
                               : RuntimeDirResolver([] { return resources::ocr_runtime_dir(); })) {}

OcrHelperClient::~OcrHelperClient() {
    stop_helper();
}

// Does nothing without a helper, so failure paths and the destructor can call it freely. The next
// request then starts a new one.
void OcrHelperClient::stop_helper() {
    if (!helper_)
        return;
    // Killing the helper ends its output, so the reader's blocked read returns; releasing the
    // request channel ends the writer. The pipe threads close their own ends.
    stop_process(helper_->pid);
    helper_.reset();
}

std::optional<pid_t> OcrHelperClient::helper_pid() const {
    if (!helper_)
        return std::nullopt;
    return helper_->pid;
}

OcrHelperOutcome ocr_helper_request(OcrHelperClient& client, common::MonoTime now,
                                    common::Duration timeout, const fs::path& program,
                                    std::string_view image, std::uint8_t page_seg_mode,
                                    bool plain_text) {
    // Comes before the start below, so no process is launched while the thread is in its
    // command-line period.
    if (in_cli_period(client.faults, now))
        return OcrHelperOutcome::not_used();

    if (!client.helper_) {
        // Starting has its own time limit: the first request may wait up to greeting_timeout here
        // and then up to `timeout` for its reply.
        auto started = start_helper(program, client.runtime_dir_(), client.greeting_timeout);
        if (!started) {
            log_line(ocr_helper_fault(client.faults, now,
                                      "OCR helper unavailable: " + started.error(),
                                      common::LogLevel::warn));
            return OcrHelperOutcome::not_used();
        }
        client.helper_ = std::move(*started);
    }

    // Stops the helper before recording the fault, because after a broken exchange its stream
    // can't be trusted to line up with the next request. The result is not_used, so the caller
    // still gets its text from the command line.
    auto runtime_failure = [&](const std::string& reason) {
        client.stop_helper();
        log_line(ocr_helper_fault(client.faults, now, "OCR helper failed: " + reason,
                                  common::LogLevel::warn));
        return OcrHelperOutcome::not_used();
    };

    const auto mode = plain_text ? RequestMode::plain_text : RequestMode::tsv;
    // send returns true when the other end is gone, here because the writer thread has ended.
    if (client.helper_->requests.send(encode_request(mode, page_seg_mode, image))) {
        return runtime_failure("OCR helper stopped");
    }
    auto received = client.helper_->replies.receive_until(deadline_after(timeout));
    if (std::holds_alternative<ChannelTimedOut>(received)) {
        // The helper has to go: replies carry no link to their request here, so a late one would
        // be taken as the answer to the next image.
        client.stop_helper();
        log_line(
            ocr_helper_fault(client.faults, now, "OCR helper timed out", common::LogLevel::debug));
        // Unlike the other faults this returns failed, so the caller reports the time-out and
        // doesn't spend more time on the command line.
        return OcrHelperOutcome::failed(process::timeout_text(timeout));
    }
    if (std::holds_alternative<ChannelClosed>(received))
        return runtime_failure("OCR helper stopped");
    auto& item = std::get<ReplyItem>(received);
    if (auto* error = std::get_if<ReaderError>(&item))
        return runtime_failure(error->text);

    auto& frame = std::get<OcrHelperFrame>(item);
    // Any complete frame shows that the helper works, so the fault policy is told before the frame
    // kind is looked at.
    if (auto line = ocr_helper_answered(client.faults, now))
        log_line(*line);
    // An error frame counts as an answer; its text is not reported, the caller uses the CLI.
    if (frame.kind != static_cast<std::uint8_t>(FrameKind::text))
        return OcrHelperOutcome::not_used();
    return OcrHelperOutcome::text_reply(std::move(frame.payload));
}

OcrHelperClient& thread_ocr_client() {
    // Being thread-local, the client and its fault state need no lock, and one thread's faults
    // don't push another onto the command line.
    thread_local OcrHelperClient client;
    return client;
}

namespace {

OcrHelperOutcome gated_request(std::string_view image, std::string_view page_seg_mode,
                               bool plain_text, common::Duration timeout) {
    auto mode = parse_page_seg_mode(page_seg_mode);
    if (!mode)
        return OcrHelperOutcome::not_used();
    // Presence alone counts, so even an empty value turns the helper off; for the next variable an
    // empty value is the same as unset.
    if (std::getenv("VANTOR_TESSERACT") != nullptr)
        return OcrHelperOutcome::not_used();
    fs::path program;
    const char* chosen = std::getenv("CORVANE_OCR_HELPER");
    if (chosen != nullptr && *chosen != '\0') {
        if (std::string_view(chosen) == "off")
            return OcrHelperOutcome::not_used();
        // The helper starts in the runtime folder, so a relative path is taken from here, now.
        std::error_code error;
        program = fs::absolute(chosen, error);
        if (error)
            program = chosen;
    } else {
        auto exe = ocr_helper_exe();
        if (!exe)
            return OcrHelperOutcome::not_used();
        program = *exe;
    }
    // Read once before the request, so a fault is dated from the start of the request even when it
    // shows up seconds later.
    const common::MonoTime now = common::system_clock()->now_mono();
    return ocr_helper_request(thread_ocr_client(), now, timeout, program, image, *mode, plain_text);
}

common::OcrReadOutcome health_outcome(Kind kind) {
    switch (kind) {
        case Kind::text:
            return common::OcrReadOutcome::text;
        case Kind::failed:
            return common::OcrReadOutcome::failed;
        case Kind::not_used:
            break;
    }
    // Shared by not_used and by a value outside the enumerators, so the function returns on all
    // paths.
    return common::OcrReadOutcome::not_used;
}

}  // namespace

OcrHelperOutcome ocr_helper_entry(std::string_view image, std::string_view page_seg_mode,
                                  bool plain_text, common::Duration timeout) {
    OcrHelperOutcome outcome = gated_request(image, page_seg_mode, plain_text, timeout);
    // Counts calls turned away by the gates as well, as not_used, not just those that reached a
    // helper.
    common::health_sink().record_ocr_read(health_outcome(outcome.kind));
    return outcome;
}

}  // namespace corvane::ocr_helper

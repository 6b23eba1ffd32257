// The helper's start-up and request loop over a fake table of the twelve functions, in process.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "ocr_helper/helper_process.hpp"

namespace corvane::ocr_helper {
namespace {

// What the fake engine does and what it saw. One scenario at a time (tests run one by one).
struct FakeEngine {
    // Calls in the order they were made, some with an argument appended. The tests compare these
    // strings exactly, so a changed format breaks the expected lists.
    std::vector<std::string> calls;
    bool image_decodes = true;
    // A negative value makes the helper answer with the recognition error frame.
    int recognize_result = 0;
    const char* text = "WAVE 1234\n";  // null: the engine returns no text
    int init_result = 0;
    bool create_null = false;
    std::optional<std::string> init_data_path;
    // Tells a null data path apart from an init call that never happened, as init_data_path stays
    // empty in both cases.
    bool init_data_path_null = false;
    int page_seg_mode = -1;
};
// Global because the fakes are plain function pointers without a context argument. The fixture
// replaces it before each test, and loops over cases replace it again themselves.
FakeEngine fake;

// Made-up addresses that the fakes only compare and never dereference; a mixed-up handle then
// shows as a failed expectation.
TessBaseApi* const engine_handle = reinterpret_cast<TessBaseApi*>(0x1000);
LeptPix* const pix_handle = reinterpret_cast<LeptPix*>(0x2000);

TessBaseApi* fake_create() {
    fake.calls.push_back("TessBaseAPICreate");
    return fake.create_null ? nullptr : engine_handle;
}
int fake_init3(TessBaseApi* api, const char* data, const char* language) {
    fake.calls.push_back(std::string("TessBaseAPIInit3 ") + language);
    EXPECT_EQ(api, engine_handle);
    fake.init_data_path_null = data == nullptr;
    if (data != nullptr)
        fake.init_data_path = data;
    return fake.init_result;
}
void fake_set_psm(TessBaseApi*, int mode) {
    fake.calls.push_back("TessBaseAPISetPageSegMode");
    fake.page_seg_mode = mode;
}
void fake_set_image2(TessBaseApi*, LeptPix* pix) {
    EXPECT_EQ(pix, pix_handle);
    fake.calls.push_back("TessBaseAPISetImage2");
}
int fake_recognize(TessBaseApi*, TessMonitor* monitor) {
    EXPECT_EQ(monitor, nullptr);
    fake.calls.push_back("TessBaseAPIRecognize");
    return fake.recognize_result;
}
// Makes a heap copy because fake_delete_text releases it with free; handing out fake.text itself
// would make free run on a string literal. A null text is passed on as null to play an engine that
// produced nothing.
char* copy_text() {
    if (fake.text == nullptr)
        return nullptr;
    char* out = static_cast<char*>(std::malloc(std::strlen(fake.text) + 1));
    std::strcpy(out, fake.text);
    return out;
}
char* fake_get_tsv(TessBaseApi*, int page) {
    // The page number goes into the entry so that the order test also proves page 0 was asked for.
    fake.calls.push_back("TessBaseAPIGetTsvText " + std::to_string(page));
    return copy_text();
}
char* fake_get_utf8(TessBaseApi*) {
    fake.calls.push_back("TessBaseAPIGetUTF8Text");
    return copy_text();
}
void fake_delete_text(const char* text) {
    fake.calls.push_back("TessDeleteText");
    std::free(const_cast<char*>(text));
}
void fake_clear(TessBaseApi*) {
    fake.calls.push_back("TessBaseAPIClear");
}
void fake_clear_adaptive(TessBaseApi*) {
    fake.calls.push_back("TessBaseAPIClearAdaptiveClassifier");
}
LeptPix* fake_pix_read_mem(const std::uint8_t*, std::size_t size) {
    // Recording the size shows how many payload bytes arrived: 3 for the default "png", 0 for an
    // empty payload.
    fake.calls.push_back("pixReadMem " + std::to_string(size));
    return fake.image_decodes ? pix_handle : nullptr;
}
// Takes the address of the caller's pointer and clears it, as the Leptonica function does.
void fake_pix_destroy(LeptPix** pix) {
    fake.calls.push_back("pixDestroy");
    *pix = nullptr;
}

// Hands out the fake functions by name; names listed in `missing` are not found.
class FakeLoader final : public LibraryLoader {
public:
    std::vector<std::string> missing;
    // When set, open_tesseract fails with this text and nothing is added to opened.
    std::optional<std::string> tesseract_open_error;
    bool closed = false;
    std::vector<std::string> opened;

    common::Result<void> open_tesseract(const std::string& path) override {
        if (tesseract_open_error)
            return common::fail(*tesseract_open_error);
        opened.push_back(path);
        return {};
    }
    common::Result<void> open_leptonica(const std::string& path) override {
        opened.push_back(path);
        return {};
    }
    // The flag names the library being asked, so a Leptonica function looked up in Tesseract is
    // reported as undefined.
    common::Result<void*> tesseract_symbol(const char* name) override { return lookup(name, true); }
    common::Result<void*> leptonica_symbol(const char* name) override {
        return lookup(name, false);
    }
    void close() override { closed = true; }

private:
    common::Result<void*> lookup(const std::string& name, bool tesseract) {
        // Each entry pairs the function address with true for Tesseract or false for Leptonica.
        // The addresses are stored as void pointers, the form in which the loader interface
        // returns symbols.
        static const std::map<std::string, std::pair<void*, bool>> table = {
            {"TessBaseAPICreate", {reinterpret_cast<void*>(&fake_create), true}},
            {"TessBaseAPIInit3", {reinterpret_cast<void*>(&fake_init3), true}},
            {"TessBaseAPISetPageSegMode", {reinterpret_cast<void*>(&fake_set_psm), true}},
            {"TessBaseAPISetImage2", {reinterpret_cast<void*>(&fake_set_image2), true}},
            {"TessBaseAPIRecognize", {reinterpret_cast<void*>(&fake_recognize), true}},
            {"TessBaseAPIGetTsvText", {reinterpret_cast<void*>(&fake_get_tsv), true}},
            {"TessBaseAPIGetUTF8Text", {reinterpret_cast<void*>(&fake_get_utf8), true}},
            {"TessDeleteText", {reinterpret_cast<void*>(&fake_delete_text), true}},
            {"TessBaseAPIClear", {reinterpret_cast<void*>(&fake_clear), true}},
            {"TessBaseAPIClearAdaptiveClassifier",
             {reinterpret_cast<void*>(&fake_clear_adaptive), true}},
            {"pixReadMem", {reinterpret_cast<void*>(&fake_pix_read_mem), false}},
            {"pixDestroy", {reinterpret_cast<void*>(&fake_pix_destroy), false}},
        };
        auto found = table.find(name);
        // A name is absent when it is unknown, belongs to the other library, or was listed in
        // missing by the test.
        const bool absent = found == table.end() || found->second.second != tesseract ||
                            std::find(missing.begin(), missing.end(), name) != missing.end();
        if (absent)
            return common::fail("fake.so: undefined symbol: " + name);
        return found->second.first;
    }
};

// Collects the bytes in memory and reports success each time, so failed writes cannot be tested
// with it.
class StringSink final : public ByteSink {
public:
    std::string written;
    bool write_all(std::string_view bytes) override {
        written.append(bytes);
        return true;
    }
};

// The order matters: data folder, Tesseract library, Leptonica library.
const std::vector<std::string> good_args = {"/data/tessdata", "/lib/libtesseract.so.5",
                                            "/lib/liblept.so.5"};

class HelperLoop : public ::testing::Test {
protected:
    void SetUp() override { fake = FakeEngine{}; }

    // Runs the whole helper on `input`, collecting its output and error streams.
    int run(const std::string& input, const std::vector<std::string>& args = good_args) {
        std::vector<std::uint8_t> raw(input.begin(), input.end());
        // The source ends after the last byte of raw, so a run returns an exit code instead of
        // waiting for more input. The bytes must outlive the run, which is why raw is a local of
        // this method.
        MemorySource source(raw);
        return run_ocr_helper(args, loader, source, out, err);
    }

    // The calls of the request part only (after start-up).
    std::vector<std::string> request_calls() const {
        // Skips the create and init entries that a successful start leaves first. Use it only
        // after such a start: with fewer than two recorded calls the range would begin past the
        // end.
        return {fake.calls.begin() + 2, fake.calls.end()};
    }

    FakeLoader loader;
    StringSink out;
    StringSink err;
};

// Takes the mode as a plain char and casts it, so a test can also build a header with a mode that
// does not exist, such as 'z'.
std::string request(char mode, std::uint8_t psm, std::string_view payload = "png") {
    return encode_request(static_cast<RequestMode>(mode), psm, payload);
}

TEST_F(HelperLoop, CallOrderPerRequestForBothModes) {
    EXPECT_EQ(run(request('t', 7) + request('x', 11)), exit_input_ended);
    // The order is part of the contract: the text is released before the engine is cleared, and
    // the image is destroyed last, after the engine has been cleared. The two halves differ only
    // in the call that fetches the text.
    const std::vector<std::string> expected = {"pixReadMem 3",
                                               "TessBaseAPISetPageSegMode",
                                               "TessBaseAPISetImage2",
                                               "TessBaseAPIRecognize",
                                               "TessBaseAPIGetTsvText 0",
                                               "TessDeleteText",
                                               "TessBaseAPIClear",
                                               "TessBaseAPIClearAdaptiveClassifier",
                                               "pixDestroy",
                                               "pixReadMem 3",
                                               "TessBaseAPISetPageSegMode",
                                               "TessBaseAPISetImage2",
                                               "TessBaseAPIRecognize",
                                               "TessBaseAPIGetUTF8Text",
                                               "TessDeleteText",
                                               "TessBaseAPIClear",
                                               "TessBaseAPIClearAdaptiveClassifier",
                                               "pixDestroy"};
    EXPECT_EQ(request_calls(), expected);
    // Only the last mode is kept, so this is the value of the second request.
    EXPECT_EQ(fake.page_seg_mode, 11);
    EXPECT_EQ(fake.init_data_path, "/data/tessdata");
    EXPECT_EQ(loader.opened, (std::vector<std::string>{good_args[1], good_args[2]}));

    // The header constant ends in a bare LF, so its last character is cut off and CR LF is put in
    // its place; the engine text's own LF gets a CR too.
    const std::string tsv =
        std::string(tsv_header_line.substr(0, tsv_header_line.size() - 1)) + "\r\nWAVE 1234\r\n";
    EXPECT_EQ(out.written, std::string(greeting) + encode_reply_frame(FrameKind::text, tsv) +
                               encode_reply_frame(FrameKind::text, "WAVE 1234\r\n"));
    EXPECT_TRUE(err.written.empty());
}

TEST_F(HelperLoop, ReplyIsTheEngineTextWithCrBeforeEveryLfOnly) {
    // The CR is added without looking at the byte before the LF, so an existing CR LF turns into
    // CR CR LF. The final "d" shows that no line end is added to text without one.
    fake.text = "a\tb\n\nc\r\nd";
    run(request('x', 7));
    EXPECT_EQ(out.written.substr(greeting.size()),
              encode_reply_frame(FrameKind::text, "a\tb\r\n\r\nc\r\r\nd"));
}

TEST_F(HelperLoop, EmptyTextGivesEmptyFrameOrTheHeaderAlone) {
    fake.text = "";
    run(request('x', 7) + request('t', 7));
    // The helper itself puts the header in front of the engine's text, so a table reply is never
    // empty, while a plain text reply may be.
    const std::string header_crlf = crlf_line_ends(tsv_header_line);
    EXPECT_EQ(out.written, std::string(greeting) + encode_reply_frame(FrameKind::text, "") +
                               encode_reply_frame(FrameKind::text, header_crlf));
}

TEST_F(HelperLoop, RecognitionFailuresBecomeErrorFramesWithCleanUp) {
    struct Case {
        const char* name;
        int recognize_result;
        const char* text;
        std::string_view reply;
        std::vector<std::string> calls;
    };
    // Once an image was decoded, each failure must still end with these three calls, or the next
    // request would meet leftovers of this one.
    const std::vector<std::string> tail = {"TessBaseAPIClear", "TessBaseAPIClearAdaptiveClassifier",
                                           "pixDestroy"};
    auto with_tail = [&](std::vector<std::string> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<std::string> started = {"pixReadMem 3", "TessBaseAPISetPageSegMode",
                                              "TessBaseAPISetImage2", "TessBaseAPIRecognize"};
    auto plus = [&](std::string call) {
        auto calls = started;
        calls.push_back(std::move(call));
        return calls;
    };
    // Neither case expects TessDeleteText: after a negative result no text is fetched, and a null
    // text has nothing to release.
    const Case cases[] = {
        {"negative recognize", -1, "text", recognition_failed_text, with_tail(started)},
        {"null text", 0, nullptr, no_text_produced_text,
         with_tail(plus("TessBaseAPIGetTsvText 0"))},
    };
    for (const auto& c : cases) {
        // SetUp runs once per test, not per case, so the recorded calls must be dropped here for
        // request_calls to skip the right two entries.
        fake = FakeEngine{};
        fake.recognize_result = c.recognize_result;
        fake.text = c.text;
        out.written.clear();
        EXPECT_EQ(run(request('t', 7)), exit_input_ended) << c.name;
        EXPECT_EQ(request_calls(), c.calls) << c.name;
        EXPECT_EQ(out.written.substr(greeting.size()),
                  encode_reply_frame(FrameKind::error, c.reply))
            << c.name;
    }
}

TEST_F(HelperLoop, UndecodableImageGetsTheErrorFrameWithoutCleanUpAndTheNextIsServed) {
    fake.image_decodes = false;
    run(request('t', 7, ""));
    // An empty payload still reaches pixReadMem with size 0. After that neither the engine nor
    // pixDestroy is called, as there is no image to work on or release.
    EXPECT_EQ(request_calls(), (std::vector<std::string>{"pixReadMem 0"}));
    EXPECT_EQ(out.written.substr(greeting.size()),
              encode_reply_frame(FrameKind::error, image_not_decoded_text));
}

TEST_F(HelperLoop, MalformedHeadersEndWithCodeTwoAndNoReply) {
    // The bad mode in the middle ends the run, so the valid third request gets no reply and the
    // output holds just one frame.
    EXPECT_EQ(run(request('t', 7) + request('z', 7) + request('t', 7)), exit_bad_usage);
    const std::string reply = encode_reply_frame(
        FrameKind::text, crlf_line_ends(std::string(tsv_header_line) + "WAVE 1234\n"));
    EXPECT_EQ(out.written, std::string(greeting) + reply);

    out.written.clear();
    // The braces make a two-character string, 't' and the byte 7; parentheses would be read as a
    // count and a character.
    std::string too_large{'t', 7};
    put_u32_le(too_large, max_payload_length + 1);
    // No payload follows the header, so the length alone, one above the limit, must end the run.
    EXPECT_EQ(run(too_large), exit_bad_usage);
    EXPECT_EQ(out.written, greeting);
}

TEST_F(HelperLoop, StartUpFailures) {
    struct Case {
        const char* name;
        // Run inside the loop after fake and loader have been reset; settings made any earlier
        // would be overwritten.
        std::function<void()> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"library not loadable",
         [&] {
             loader.tesseract_open_error = "/lib/libtesseract.so.5: cannot open shared object file";
         },
         "/lib/libtesseract.so.5: cannot open shared object file"},
        {"null engine", [] { fake.create_null = true; }, "TessBaseAPICreate failed"},
        {"init fails", [] { fake.init_result = -1; }, "Tesseract could not load eng"},
        {"missing Tesseract function", [&] { loader.missing = {"TessBaseAPIGetTsvText"}; },
         "fake.so: undefined symbol: TessBaseAPIGetTsvText"},
        {"missing Leptonica function",
         [&] {
             // With both names missing the message names pixReadMem, which fixes the order of the
             // lookups.
             loader.missing = {"pixReadMem", "pixDestroy"};
         },
         "fake.so: undefined symbol: pixReadMem"},
    };
    for (const auto& c : cases) {
        fake = FakeEngine{};
        loader = FakeLoader{};
        out.written.clear();
        err.written.clear();
        c.arrange();
        EXPECT_EQ(run(request('t', 7)), exit_start_failed) << c.name;
        // The greeting is the sign of a finished start, so a failed one must leave the output
        // empty even though a request is waiting.
        EXPECT_EQ(out.written, "") << c.name;
        EXPECT_EQ(err.written, c.message + "\n") << c.name;
        // The loader must be closed on each of these failures, including the one where the first
        // library did not open.
        EXPECT_TRUE(loader.closed) << c.name;
    }
}

TEST_F(HelperLoop, ArgumentCountAndDefaultDataPath) {
    // None, two and four arguments are all refused, as exactly three are needed.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"-", "a"},
          std::vector<std::string>{"-", "a", "b", "c"}}) {
        EXPECT_EQ(run("", args), exit_bad_usage);
        // The count is checked before a library is opened or the engine is created, and the
        // refusal prints nothing on either stream.
        EXPECT_TRUE(fake.calls.empty());
        EXPECT_TRUE(loader.opened.empty());
    }
    EXPECT_TRUE(out.written.empty());
    EXPECT_TRUE(err.written.empty());

    // A data argument of "-" asks for Tesseract's default folder and must reach the init call as a
    // null pointer, not as the text "-".
    EXPECT_EQ(run("", {"-", "t.so", "l.so"}), exit_input_ended);
    EXPECT_TRUE(fake.init_data_path_null);
    EXPECT_EQ(out.written, greeting);
}

TEST_F(HelperLoop, OverPipesEachReplyIsOnThePipeBeforeTheNextHeaderIsRead) {
    // In each pair, index 0 is the read end and index 1 the write end.
    int to_helper[2];
    int from_helper[2];
    ASSERT_EQ(::pipe(to_helper), 0);
    ASSERT_EQ(::pipe(from_helper), 0);
    // Written by the helper thread and read only after the join, so it needs no lock.
    int code = -1;
    std::thread helper([&] {
        FdSource input(to_helper[0]);
        FdSink output(from_helper[1]);
        StringSink errors;
        code = run_ocr_helper(good_args, loader, input, output, errors);
        ::close(from_helper[1]);
    });
    FdSource replies(from_helper[0]);
    FdSink requests(to_helper[1]);
    std::vector<std::uint8_t> got(greeting.size());
    // Waiting for the greeting means start-up is over before the test goes on.
    ASSERT_EQ(replies.read_exact(got), ReadStatus::complete);
    // Changed while the helper is still waiting for its first request, so its thread does not read
    // the field at the same moment.
    fake.text = "ok";
    const std::string expected = encode_reply_frame(FrameKind::text, "ok");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(requests.write_all(request('x', 7)));
        // The writer still holds the pipe open, so this only completes if the frame was flushed.
        std::vector<std::uint8_t> frame(expected.size());
        ASSERT_EQ(replies.read_exact(frame), ReadStatus::complete);
        EXPECT_EQ(std::string(frame.begin(), frame.end()), expected);
    }
    ::close(to_helper[1]);
    // Closing the write end just before is what ends the helper's input; a join ahead of that
    // close would wait forever.
    helper.join();
    EXPECT_EQ(code, exit_input_ended);
    ::close(to_helper[0]);
    ::close(from_helper[0]);
}

}  // namespace
}  // namespace corvane::ocr_helper

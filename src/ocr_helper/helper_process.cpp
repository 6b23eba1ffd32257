/*
 * Hosts the OCR engine in a separate process and serves a parent over pipes. Control runs from the
 * stream set-up through the argument check and engine start to the greeting, then into a loop that
 * reads a request, recognises its image and writes one framed reply. One Engine, a handle plus
 * function pointers found at run time, is shared by all requests, so per-image state has to be
 * cleared after each recognition. The greeting goes out after the engine is ready, which lets the
 * parent treat it as proof that requests can be sent.
 */
#include "ocr_helper/helper_process.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace corvane::ocr_helper {

namespace {

// Looks up one function by name and stores it in `slot`; on failure keeps the loader's text.
class SymbolFinder {
public:
    explicit SymbolFinder(LibraryLoader& loader) : loader_(loader) {}

    template <class Fn>
    bool tesseract(const char* name, Fn& slot) {
        return store(loader_.tesseract_symbol(name), slot);
    }
    template <class Fn>
    bool leptonica(const char* name, Fn& slot) {
        return store(loader_.leptonica_symbol(name), slot);
    }
    const std::string& error() const { return error_; }

private:
    template <class Fn>
    bool store(common::Result<void*> address, Fn& slot) {
        // Leaves `slot` untouched on failure and keeps the error. Callers chain lookups with ||,
        // which stops at the first failure, so a later lookup can't overwrite that text.
        if (!address) {
            error_ = address.error();
            return false;
        }
        slot = reinterpret_cast<Fn>(*address);
        return true;
    }

    LibraryLoader& loader_;
    std::string error_;
};

// Runs the start-up steps without cleaning up: an early return leaves the libraries open, and
// start_engine closes them.
common::Result<Engine> start_engine_steps(const std::string& data_path,
                                          const std::string& tesseract_path,
                                          const std::string& leptonica_path,
                                          LibraryLoader& loader) {
    if (auto opened = loader.open_tesseract(tesseract_path); !opened)
        return common::fail(opened.error());
    if (auto opened = loader.open_leptonica(leptonica_path); !opened)
        return common::fail(opened.error());

    Engine engine;
    TesseractFunctions& f = engine.functions;
    SymbolFinder find(loader);
    // These two come first because they are enough to create and initialise the engine; a language
    // that won't load is therefore reported before a missing name from the longer list below.
    if (!find.tesseract("TessBaseAPICreate", f.create) ||
        !find.tesseract("TessBaseAPIInit3", f.init3)) {
        return common::fail(find.error());
    }

    engine.handle = f.create();
    if (engine.handle == nullptr)
        return common::fail("TessBaseAPICreate failed");
    // argv strings end at their NUL, so the path cannot hold one here.
    const char* data = data_path == "-" ? nullptr : data_path.c_str();
    // A null data path makes Tesseract fall back to its own default location. Init3 returns 0 on
    // success, so nonzero is the failure.
    if (f.init3(engine.handle, data, "eng") != 0)
        return common::fail("Tesseract could not load eng");

    // In this order, so the first missing name is the one reported.
    if (!find.tesseract("TessBaseAPISetPageSegMode", f.set_page_seg_mode) ||
        !find.tesseract("TessBaseAPISetImage2", f.set_image2) ||
        !find.tesseract("TessBaseAPIRecognize", f.recognize) ||
        !find.tesseract("TessBaseAPIGetTsvText", f.get_tsv_text) ||
        !find.tesseract("TessBaseAPIGetUTF8Text", f.get_utf8_text) ||
        !find.tesseract("TessDeleteText", f.delete_text) ||
        !find.tesseract("TessBaseAPIClear", f.clear) ||
        !find.tesseract("TessBaseAPIClearAdaptiveClassifier", f.clear_adaptive_classifier) ||
        !find.leptonica("pixReadMem", f.pix_read_mem) ||
        !find.leptonica("pixDestroy", f.pix_destroy)) {
        return common::fail(find.error());
    }
    return engine;
}

}  // namespace

// Wraps the steps so that each failing return inside them passes through one close. The error
// result carries no Engine, so no function pointer into a closed library reaches the caller.
common::Result<Engine> start_engine(const std::string& data_path, const std::string& tesseract_path,
                                    const std::string& leptonica_path, LibraryLoader& loader) {
    auto engine = start_engine_steps(data_path, tesseract_path, leptonica_path, loader);
    // The engine is not deleted on failure: it may be half-initialised, and the process ends now.
    if (!engine)
        loader.close();
    return engine;
}

std::pair<FrameKind, std::string> answer_request(const Engine& engine, const Request& request) {
    const TesseractFunctions& f = engine.functions;
    // Decoding comes before any engine call, so an undecodable image can return at once with
    // nothing to clear or destroy.
    LeptPix* image = f.pix_read_mem(request.payload.data(), request.payload.size());
    if (image == nullptr)
        return {FrameKind::error, std::string(image_not_decoded_text)};

    std::pair<FrameKind, std::string> reply;
    // Set for each request because the engine outlives it; otherwise an image would be read with
    // the previous request's mode.
    f.set_page_seg_mode(engine.handle, request.header.page_seg_mode);
    f.set_image2(engine.handle, image);
    if (f.recognize(engine.handle, nullptr) < 0) {
        reply = {FrameKind::error, std::string(recognition_failed_text)};
    } else {
        const bool tsv = request.header.mode == RequestMode::tsv;
        char* text = tsv ? f.get_tsv_text(engine.handle, 0) : f.get_utf8_text(engine.handle);
        if (text == nullptr) {
            reply = {FrameKind::error, std::string(no_text_produced_text)};
        } else {
            // The API's TSV text has rows but no column header, so the header line is put in
            // front. Plain text starts from an empty body.
            std::string body = tsv ? std::string(tsv_header_line) : std::string();
            // The text is copied before delete_text frees it; it was allocated by Tesseract and
            // must go back through Tesseract's own function.
            body.append(text, std::strlen(text));
            f.delete_text(text);
            reply = {FrameKind::text, crlf_line_ends(body)};
        }
    }
    // Reached by success and by both recognition errors. Clear drops the image and results, and
    // clearing the adaptive classifier keeps what was learned from one image from influencing the
    // next, so a reply doesn't depend on request order.
    f.clear(engine.handle);
    f.clear_adaptive_classifier(engine.handle);
    f.pix_destroy(&image);
    return reply;
}

// Strictly one reply per request, in order. An image that can't be read gives an error frame and
// the loop goes on; a malformed header ends it, since the start of the next request is then
// unknown.
int serve_requests(const Engine& engine, ByteSource& input, ByteSink& output) {
    for (;;) {
        RequestRead read = read_request(input);
        if (auto* end = std::get_if<RequestReadEnd>(&read)) {
            return *end == RequestReadEnd::bad_header ? exit_bad_usage : exit_input_ended;
        }
        auto [kind, payload] = answer_request(engine, std::get<Request>(read));
        if (!output.write_all(encode_reply_frame(kind, payload)))
            return exit_input_ended;
    }
}

int run_ocr_helper(std::span<const std::string> args, LibraryLoader& loader, ByteSource& input,
                   ByteSink& output, ByteSink& errors) {
    if (args.size() != 3)
        return exit_bad_usage;
    auto engine = start_engine(args[0], args[1], args[2], loader);
    // The message goes to the error stream, never to `output`, where the parent expects the
    // greeting bytes first.
    if (!engine) {
        (void)errors.write_all(engine.error() + "\n");
        return exit_start_failed;
    }
    if (!output.write_all(greeting))
        return exit_start_failed;
    return serve_requests(*engine, input, output);
}

int ocr_helper_main(std::span<const std::string> args) {
    ::signal(SIGPIPE, SIG_IGN);
    // Declared here so that the loader outlives the run: the engine's function pointers point into
    // the libraries it holds.
    auto loader = make_dlopen_loader();
    FdSource input(STDIN_FILENO);
    FdSink output(STDOUT_FILENO);
    FdSink errors(STDERR_FILENO);
    return run_ocr_helper(args, *loader, input, output, errors);
}

}  // namespace corvane::ocr_helper

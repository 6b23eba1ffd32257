#pragma once
// The OCR helper: the program started as `corvane --ocr-helper <tessdata or -> <libtesseract>
// <liblept>`. It loads Tesseract at run time, keeps one English engine and answers framed
// requests on standard input and output until its input ends.
//
// Exit codes: 0 input ended (or a reply could not be written); 1 start-up failed (message and LF
// on standard error) or the greeting could not be written; 2 wrong argument count or a malformed
// request header.

#include <span>
#include <string>
#include <utility>

#include "common/result.hpp"
#include "ocr_helper/byte_stream.hpp"
#include "ocr_helper/library_loader.hpp"
#include "ocr_helper/tesseract_api.hpp"
#include "ocr_helper/wire_protocol.hpp"

namespace corvane::ocr_helper {

inline constexpr int exit_input_ended = 0;
inline constexpr int exit_start_failed = 1;
inline constexpr int exit_bad_usage = 2;

// The arguments after "--ocr-helper". Runs on the process's standard streams, with SIGPIPE
// ignored so a vanished client is a failed write, not a signal.
int ocr_helper_main(std::span<const std::string> args);

// The same over given streams and loader (tests pass fakes).
int run_ocr_helper(std::span<const std::string> args, LibraryLoader& loader, ByteSource& input,
                   ByteSink& output, ByteSink& errors);

// One initialised engine and the functions to drive it.
struct Engine {
    TesseractFunctions functions;
    TessBaseApi* handle = nullptr;
};

// Opens the two libraries, creates the engine, initialises it for English from `data_path`
// ("-" for the engine's default) and finds the other functions, in that order. Errors are the
// texts the helper prints.
common::Result<Engine> start_engine(const std::string& data_path, const std::string& tesseract_path,
                                    const std::string& leptonica_path, LibraryLoader& loader);

// The reply to one request: recognise the image and return the frame kind and payload.
std::pair<FrameKind, std::string> answer_request(const Engine& engine, const Request& request);

// Reads requests and writes replies until the input ends or a header is malformed; returns the
// exit code.
int serve_requests(const Engine& engine, ByteSource& input, ByteSink& output);

}  // namespace corvane::ocr_helper

#pragma once
// The two threads that own a running helper's pipes. The client never reads or writes the pipes
// itself; it talks to these threads through channels, which lets it wait with a deadline although
// the pipe calls block without one. Each thread owns and closes its pipe end; both are detached.

#include <memory>
#include <string>
#include <variant>

#include "ocr_helper/byte_stream.hpp"
#include "ocr_helper/channel.hpp"
#include "ocr_helper/wire_protocol.hpp"

namespace corvane::ocr_helper {

// What the reader hands to the client: a frame, or the read error that ended it (always last).
struct ReaderError {
    std::string text;
};
using ReplyItem = std::variant<OcrHelperFrame, ReaderError>;

// The reader: checks the greeting through `reader` (its 8,192-byte buffer also serves the frames),
// posts one yes or no on `ready`, then posts every frame, or the error that ends it, on `replies`.
// Ends after an error, after a bad greeting, or when the client has released `replies`; then
// closes the read end.
void ocr_helper_reader(std::unique_ptr<BufferedFdReader> reader, Sender<bool> ready,
                       Sender<ReplyItem> replies);

// The writer: writes each queued request buffer completely to `fd`. Ends when the request
// channel is closed and empty or a write fails; then releases the channel and closes `fd`.
void ocr_helper_writer(Receiver<std::string> requests, int fd);

// Both bodies on detached threads. The writer's thread blocks SIGPIPE for itself, so a helper
// that died is a failed write, never the end of the program.
void start_ocr_helper_reader(std::unique_ptr<BufferedFdReader> reader, Sender<bool> ready,
                             Sender<ReplyItem> replies);
void start_ocr_helper_writer(Receiver<std::string> requests, int fd);

}  // namespace corvane::ocr_helper

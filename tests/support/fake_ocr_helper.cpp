// A stand-in for `corvane --ocr-helper`, for the OCR client's tests. FAKE_OCR_HELPER_SCRIPT names
// a script: the first line says how to greet ("right", "wrong", "split", "late <ms>", "absent");
// ("exit" ends before greeting); each further line answers one request:
//   text <payload>         a text frame ("\n" in the payload is a line feed)
//   error <kind> <text>    an error frame of that kind
//   badtag                 a frame whose tag is not "QZ"
//   toolarge               a frame header announcing 2^26 + 1 bytes
//   half                   half a frame, then exit
//   sleep <ms>             sleep, then a text frame "late"
//   close                  exit at once
// Requests beyond the script get the text frame "ok". FAKE_OCR_HELPER_JOURNAL names a file that
// gets the argv, the working folder, OMP_THREAD_LIMIT and one line per request.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::ofstream journal;

void note(const std::string& line) {
    if (journal.is_open())
        journal << line << '\n' << std::flush;
}

bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (put <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

bool read_all(char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(STDIN_FILENO, into, size);
        if (got <= 0)
            return false;
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::string frame(char kind, const std::string& payload, std::uint32_t length) {
    std::string out = "QZ";
    out.push_back(kind);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((length >> shift) & 0xFF));
    return out + payload;
}

std::string frame(char kind, const std::string& payload) {
    return frame(kind, payload, static_cast<std::uint32_t>(payload.size()));
}

std::string unescape(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* path = std::getenv("FAKE_OCR_HELPER_JOURNAL"))
        journal.open(path, std::ios::app);
    std::string args;
    for (int i = 0; i < argc; ++i)
        args += (i ? " " : "") + std::string(argv[i]);
    note("argv " + args);
    note("cwd " + std::filesystem::current_path().string());
    const char* omp = std::getenv("OMP_THREAD_LIMIT");
    note(std::string("omp ") + (omp ? omp : "(unset)"));

    std::vector<std::string> script;
    if (const char* path = std::getenv("FAKE_OCR_HELPER_SCRIPT")) {
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            script.push_back(line);
    }
    const std::string greeting_mode = script.empty() ? "right" : script.front();
    if (greeting_mode == "right") {
        write_all("QZOCR01\n");
    } else if (greeting_mode == "wrong") {
        write_all("QZOCR02\n");
    } else if (greeting_mode == "split") {
        write_all("QZO");
        sleep_ms(50);
        write_all("CR01\n");
    } else if (greeting_mode.rfind("late ", 0) == 0) {
        sleep_ms(std::atoi(greeting_mode.c_str() + 5));
        write_all("QZOCR01\n");
    } else if (greeting_mode == "exit") {
        return 0;
    } else {  // absent: say nothing until killed
        for (;;)
            sleep_ms(1000);
    }

    for (std::size_t request = 1;; ++request) {
        char header[6];
        if (!read_all(header, sizeof header))
            return 0;
        const std::uint32_t length =
            static_cast<std::uint8_t>(header[2]) | (static_cast<std::uint8_t>(header[3]) << 8) |
            (static_cast<std::uint8_t>(header[4]) << 16) |
            (static_cast<std::uint32_t>(static_cast<std::uint8_t>(header[5])) << 24);
        std::string payload(length, '\0');
        if (!read_all(payload.data(), payload.size()))
            return 0;
        note("request " + std::string(1, header[0]) + " " +
             std::to_string(static_cast<std::uint8_t>(header[1])) + " " + std::to_string(length));

        const std::string step = request < script.size() ? script[request] : "text ok";
        std::istringstream words(step);
        std::string verb;
        words >> verb;
        if (verb == "text") {
            write_all(frame('\0', unescape(step.size() > 5 ? step.substr(5) : "")));
        } else if (verb == "error") {
            int kind = 1;
            words >> kind;
            std::string text;
            std::getline(words, text);
            if (!text.empty() && text.front() == ' ')
                text.erase(0, 1);
            write_all(frame(static_cast<char>(kind), text));
        } else if (verb == "badtag") {
            write_all("XY" + frame('\0', "").substr(2));
        } else if (verb == "toolarge") {
            write_all(frame('\0', "", (1u << 26) + 1));
        } else if (verb == "half") {
            write_all(frame('\0', "abcdef").substr(0, 9));
            return 0;
        } else if (verb == "sleep") {
            int ms = 0;
            words >> ms;
            sleep_ms(ms);
            write_all(frame('\0', "late"));
        } else {  // close
            return 0;
        }
    }
}

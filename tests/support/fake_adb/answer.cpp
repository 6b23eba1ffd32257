/*
 * Turns the JSON form of an answer into an Answer and later plays that Answer back as the visible
 * behaviour of a process. Parsing checks shapes and ranges and throws ScenarioError with the path
 * of the bad member, but leaves files unread and argument indexes unchecked, since the call's argv
 * is not known yet. perform_answer resolves those indexes through argument_at and loads the byte
 * sources, so a missing file or an index out of range shows up only when the answer is carried
 * out.
 */
#include "answer.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "scenario_error.hpp"

namespace fake_adb {

namespace {

// Has to stay in step with the keys parse_answer reads: a key handled there but absent here is
// denied by is_answer_key.
const char* const answer_keys[] = {"stdout", "stdout_hex", "stdout_file", "stdout_fill",
                                   "stderr", "stderr_hex", "stderr_file", "stderr_fill",
                                   "exit",   "delay_ms",   "write_file",  "keep_file"};

// One of `<stream>`, `<stream>_hex`, `<stream>_file`, `<stream>_fill`, at most one of them.
std::optional<ByteSource> parse_stream(const nlohmann::json& value, const std::string& stream,
                                       const std::filesystem::path& dir, const std::string& where) {
    // Stays empty when none of the forms is given, which perform_answer treats as no output on
    // that stream.
    std::optional<ByteSource> source;
    std::string first;
    for (const std::string suffix : {"", "_hex", "_file", "_fill"}) {
        const std::string key = stream + suffix;
        if (!value.contains(key))
            continue;
        // Remembering the first key found lets the message name both rivals, as in "more than one
        // stdout form (stdout, stdout_hex)".
        if (source)
            throw ScenarioError(where + ": more than one " + stream + " form (" + first + ", " +
                                key + ")");
        first = key;
        const auto& member = value.at(key);
        const std::string member_where = where + "." + key;
        if (suffix.empty()) {
            source = ByteSource::of_bytes(expect_string(member, member_where));
        } else if (suffix == "_hex") {
            source =
                ByteSource::of_bytes(decode_hex(expect_string(member, member_where), member_where));
        } else if (suffix == "_file") {
            source = ByteSource::of_file(dir / expect_string(member, member_where));
        } else {
            source = parse_fill(member, member_where);
        }
    }
    return source;
}

// Each key other than "arg" counts as a content form, so both {"arg": 1} and {"arg": 1, "text":
// "a", "hex": "62"} fail the final check, with 0 and 2 forms.
FileWrite parse_file_write(const nlohmann::json& value, const std::filesystem::path& dir,
                           const std::string& where) {
    expect_object(value, where);
    FileWrite write;
    if (!value.contains("arg"))
        throw ScenarioError(where + " needs \"arg\"");
    int forms = 0;
    for (const auto& [key, member] : value.items()) {
        const std::string member_where = where + "." + key;
        if (key == "arg") {
            write.arg = static_cast<int>(expect_integer(member, member_where));
            continue;
        }
        ++forms;
        if (key == "text") {
            write.content = ByteSource::of_bytes(expect_string(member, member_where));
        } else if (key == "hex") {
            write.content =
                ByteSource::of_bytes(decode_hex(expect_string(member, member_where), member_where));
        } else if (key == "file") {
            write.content = ByteSource::of_file(dir / expect_string(member, member_where));
        } else if (key == "fill") {
            write.content = parse_fill(member, member_where);
        } else {
            throw ScenarioError(where + ": unknown key \"" + key + "\"");
        }
    }
    if (forms != 1)
        throw ScenarioError(where + " needs exactly one of \"text\", \"hex\", \"file\", \"fill\"");
    return write;
}

// write may take only part of the buffer, as a pipe can, so the loop continues from the first byte
// not yet accepted. An interrupted call is repeated; another error ends the output quietly and the
// exit code stays as the scenario set it.
void write_stream(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return;  // the reader went away; nothing left to tell it
        }
        done += static_cast<std::size_t>(put);
    }
}

}  // namespace

bool is_answer_key(const std::string& key) {
    for (const char* known : answer_keys) {
        if (key == known)
            return true;
    }
    return false;
}

Answer parse_answer(const nlohmann::json& value, const std::filesystem::path& dir,
                    const std::string& where) {
    Answer answer;
    answer.out = parse_stream(value, "stdout", dir, where);
    answer.err = parse_stream(value, "stderr", dir, where);
    if (value.contains("exit")) {
        const auto code = expect_integer(value.at("exit"), where + ".exit");
        // A process's exit status carries only eight bits to its parent, so a larger code would
        // arrive as a different number.
        if (code < 0 || code > 255)
            throw ScenarioError(where + ".exit must be 0 to 255");
        answer.exit_code = static_cast<int>(code);
    }
    if (value.contains("delay_ms")) {
        const auto delay = expect_integer(value.at("delay_ms"), where + ".delay_ms");
        if (delay < 0)
            throw ScenarioError(where + ".delay_ms must not be negative");
        answer.delay_ms = static_cast<int>(delay);
    }
    if (value.contains("write_file"))
        answer.write_file = parse_file_write(value.at("write_file"), dir, where + ".write_file");
    if (value.contains("keep_file")) {
        const auto& keep = expect_object(value.at("keep_file"), where + ".keep_file");
        for (const auto& [key, member] : keep.items()) {
            if (key != "arg")
                throw ScenarioError(where + ".keep_file: unknown key \"" + key + "\"");
        }
        // The loop above rejects unknown keys but accepts an empty object, hence this separate
        // check.
        if (!keep.contains("arg"))
            throw ScenarioError(where + ".keep_file needs \"arg\"");
        answer.keep_file_arg =
            static_cast<int>(expect_integer(keep.at("arg"), where + ".keep_file.arg"));
    }
    return answer;
}

// With five arguments, -1 gives index 5 - 1 = 4, the last one, while -6 gives -1 and is refused.
// The returned reference points into argv and lives as long as that vector.
const std::string& argument_at(const std::vector<std::string>& argv, int arg,
                               const std::string& where) {
    const auto size = static_cast<long>(argv.size());
    const long index = arg < 0 ? size + arg : arg;
    if (index < 0 || index >= size) {
        throw ScenarioError(where + ": argument " + std::to_string(arg) + " is out of range");
    }
    return argv[static_cast<std::size_t>(index)];
}

// Only the last path component is used, with the call number in front, so two calls that name the
// same file keep separate copies: call 7 with "/tmp/a/x.jar" gives "7-x.jar".
std::filesystem::path kept_file_path(const std::filesystem::path& files_dir, int call,
                                     const std::vector<std::string>& argv, int arg) {
    const auto name =
        std::filesystem::path(argument_at(argv, arg, "keep_file")).filename().string();
    return files_dir / (std::to_string(call) + "-" + name);
}

int perform_answer(const Answer& answer, const std::vector<std::string>& argv,
                   const std::optional<std::filesystem::path>& kept_copy) {
    // The copy is taken before the delay, while the file is still as the caller passed it. A
    // failure to create the folder is not tested on its own; it surfaces as the failure of the
    // copy that needs the folder.
    if (answer.keep_file_arg && kept_copy) {
        const auto& source = argument_at(argv, *answer.keep_file_arg, "keep_file");
        std::error_code error;
        std::filesystem::create_directories(kept_copy->parent_path(), error);
        std::filesystem::copy_file(source, *kept_copy,
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error)
            throw ScenarioError("keep_file: cannot copy " + source + ": " + error.message());
    }
    if (answer.delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(answer.delay_ms));
    if (answer.write_file) {
        const auto& target = argument_at(argv, answer.write_file->arg, "write_file");
        // Loading comes before the target is opened, because opening truncates it: a source that
        // cannot be read leaves the old target intact.
        const auto bytes = answer.write_file->content.load();
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw ScenarioError("write_file: cannot write " + target);
    }
    // Sources are loaded before anything is written, so a bad file leaves both streams empty.
    const auto out = answer.out ? answer.out->load() : std::string();
    const auto err = answer.err ? answer.err->load() : std::string();
    write_stream(1, out);
    write_stream(2, err);
    return answer.exit_code;
}

}  // namespace fake_adb

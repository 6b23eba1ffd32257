#pragma once
// One answer of a rule: what fake_adb writes, which file it writes or keeps, how long it waits
// and how it exits.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bytes.hpp"

namespace fake_adb {

struct FileWrite {
    int arg = 0;  // negative counts from the end
    ByteSource content;
};

struct Answer {
    std::optional<ByteSource> out;
    std::optional<ByteSource> err;
    int exit_code = 0;
    int delay_ms = 0;
    std::optional<FileWrite> write_file;
    std::optional<int> keep_file_arg;
};

// The answer keys of the format, for the rule parser to tell them from its own.
bool is_answer_key(const std::string& key);

// Reads the answer keys of `value` (other keys are the caller's business); `dir` is the scenario's
// folder that relative file names are resolved against.
Answer parse_answer(const nlohmann::json& value, const std::filesystem::path& dir,
                    const std::string& where);

// Where a call's copy of its kept file goes.
std::filesystem::path kept_file_path(const std::filesystem::path& files_dir, int call,
                                     const std::vector<std::string>& argv, int arg);

// The argument an index names, negative from the end; throws ScenarioError when out of range.
const std::string& argument_at(const std::vector<std::string>& argv, int arg,
                               const std::string& where);

// Carries the answer out: keeps the file, sleeps, writes the file, writes stdout and stderr.
// Returns the exit code.
int perform_answer(const Answer& answer, const std::vector<std::string>& argv,
                   const std::optional<std::filesystem::path>& kept_copy);

}  // namespace fake_adb

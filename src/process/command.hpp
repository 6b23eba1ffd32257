#pragma once
// A program to start and its arguments, passed one by one (never through a shell).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::process {

struct Command {
    // A path, or a bare name looked up on PATH.
    std::string program;
    std::vector<std::string> args;
    // Entries "NAME=value" that the child gets on top of this process's environment (replacing
    // a variable of the same name).
    std::vector<std::string> env = {};
    // The child's working folder; this process's when unset.
    std::optional<std::filesystem::path> working_dir = std::nullopt;
};

}  // namespace corvane::process

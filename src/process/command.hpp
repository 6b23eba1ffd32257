#pragma once
// A program to start and its arguments, passed one by one (never through a shell).

#include <string>
#include <vector>

namespace corvane::process {

struct Command {
    // A path, or a bare name looked up on PATH.
    std::string program;
    std::vector<std::string> args;
};

}  // namespace corvane::process

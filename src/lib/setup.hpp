#pragma once
// The application's start-up hook and the fatal start-up error.

#include <memory>
#include <string>

#include "common/result.hpp"
#include "lib/application.hpp"

namespace corvane::lib {

inline constexpr const char* startup_error_title = "Corvane could not start";

// Runs once on the window's thread before any command is delivered: resolves the resources, reads
// config.yaml, installs the file logger, opens the database and creates the shared services in
// their order. A database that cannot be opened ends the run through fatal_startup_error and still
// gives success; only a logger that cannot be installed fails.
common::Result<void> setup_app(const std::shared_ptr<Application>& app);

// Logs the error, marks the shutdown started, hides the window and shows the error dialog; when the
// user closes it the program exits with 1. Returns at once.
void fatal_startup_error(Application& app, const std::string& title, const std::string& message);

}  // namespace corvane::lib

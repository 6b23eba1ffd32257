/*
 * Keeps a JSON object on disk and serialises access to it through an exclusive lock on a separate
 * file. Loading and saving take no lock themselves, so a caller that reads, changes and writes
 * back must hold one StateLock across all three steps.
 */
#include "state.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "scenario_error.hpp"

namespace fake_adb {

StateLock::StateLock(const ScenarioFiles& files) {
    fd_ = ::open(files.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw ScenarioError("cannot open " + files.lock.string() + ": " + std::strerror(errno));
    // Blocks until any other holder lets go; a signal can interrupt the wait with EINTR, which
    // just retries.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR)
            throw ScenarioError("cannot lock " + files.lock.string() + ": " + std::strerror(errno));
    }
}

StateLock::~StateLock() {
    if (fd_ >= 0)
        ::close(fd_);  // closing releases the flock
}

nlohmann::json load_state(const ScenarioFiles& files) {
    std::ifstream in(files.state, std::ios::binary);
    // A file that cannot be opened counts as empty state, so the first run needs no setup.
    if (!in)
        return nlohmann::json::object();
    std::ostringstream text;
    text << in.rdbuf();
    try {
        auto state = nlohmann::json::parse(text.str());
        // Valid JSON of another type, such as [1], falls through to the same error as unparsable
        // or empty text.
        if (state.is_object())
            return state;
    } catch (const nlohmann::json::parse_error&) {
    }
    throw ScenarioError(files.state.string() + " is not a JSON object");
}

void save_state(const ScenarioFiles& files, const nlohmann::json& state) {
    // Written aside and renamed, so a call killed half-way leaves the old state whole.
    const auto temporary = files.state.string() + ".tmp";
    {
        // The inner scope closes the stream, flushing its buffer before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << state.dump();
        if (!out)
            throw ScenarioError("cannot write " + temporary);
    }
    std::error_code error;
    std::filesystem::rename(temporary, files.state, error);
    if (error)
        throw ScenarioError("cannot replace " + files.state.string() + ": " + error.message());
}

}  // namespace fake_adb

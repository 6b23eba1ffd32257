#pragma once
// A ControlWriter that keeps what it is given and can be told to fail its next write, as a
// broken stream connection does.

#include <string>
#include <vector>

#include "adb/control_writer.hpp"

namespace corvane::test {

class RecordingControlWriter final : public adb::ControlWriter {
public:
    common::Result<void> write_control_message(std::string_view message) override {
        if (fail_next_) {
            fail_next_ = false;
            return common::fail("scrcpy control send failed: Broken pipe");
        }
        messages.emplace_back(message);
        return {};
    }

    void fail_next_write() { fail_next_ = true; }

    std::vector<std::string> messages;

private:
    bool fail_next_ = false;
};

}  // namespace corvane::test

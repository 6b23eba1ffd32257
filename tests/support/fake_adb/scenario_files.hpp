#pragma once
// The files beside a scenario: its sequence state, the lock that guards state and journal, the
// journal, and the folder of kept (pushed) files.

#include <filesystem>

namespace fake_adb {

struct ScenarioFiles {
    std::filesystem::path scenario;
    std::filesystem::path dir;
    std::filesystem::path state;
    std::filesystem::path lock;
    std::filesystem::path journal;
    std::filesystem::path kept_files;

    static ScenarioFiles beside(const std::filesystem::path& scenario) {
        const auto text = scenario.string();
        return ScenarioFiles{scenario,       scenario.parent_path(), text + ".state",
                             text + ".lock", text + ".journal",      text + ".files"};
    }
};

}  // namespace fake_adb

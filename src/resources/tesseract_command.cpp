/*
 * Picks the Tesseract program and its language data independently of each other, so a program from
 * elsewhere can still use the runtime folder's data.
 */
#include "resources/tesseract_command.hpp"

#include "resources/resource_paths.hpp"

namespace corvane::resources {

namespace fs = std::filesystem;

process::Command tesseract_command(const std::optional<fs::path>& runtime_dir,
                                   const platform::EnvLookup& env) {
    process::Command command;
    // The override is not checked for existence, so a wrong value shows up only when the command
    // is started.
    if (auto chosen = env("VANTOR_TESSERACT")) {
        command.program = *chosen;
    } else if (runtime_dir && exists_as(*runtime_dir / tesseract_program, PathKind::file)) {
        command.program = (*runtime_dir / tesseract_program).string();
    } else {
        command.program = std::string(tesseract_program);
    }
    command.env = {"OMP_THREAD_LIMIT=1"};
    if (runtime_dir) {
        const fs::path tessdata = *runtime_dir / tessdata_dir_name;
        // Without this check Tesseract would be pointed at a folder lacking the English data
        // instead of using its own default.
        if (exists_as(tessdata / english_traineddata, PathKind::file)) {
            command.args = {"--tessdata-dir", simplify_path(std::string_view(tessdata.native()))};
        }
    }
    return command;
}

process::Command tesseract_command() {
    return tesseract_command(ocr_runtime_dir(), platform::process_env);
}

}  // namespace corvane::resources

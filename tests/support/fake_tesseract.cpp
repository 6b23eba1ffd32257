/*
 * Writes an executable shell script whose three echo lines log each run to the journal before the
 * caller's shell text takes over.
 */
#include "support/fake_tesseract.hpp"

namespace corvane::test {

std::filesystem::path write_fake_tesseract(const TempDir& dir, const std::filesystem::path& journal,
                                           const std::string& body) {
    const std::string to_journal = " >> '" + journal.string() + "'\n";
    // wc reads stdin to its end before the body starts, so the body finds no input left.
    const std::filesystem::path script = dir.write(
        "tesseract.sh", "#!/bin/sh\necho \"argv $*\"" + to_journal +
                            "echo \"omp $OMP_THREAD_LIMIT\"" + to_journal +
                            "echo \"stdin $(wc -c | tr -d ' ')\"" + to_journal + body + "\n");
    std::filesystem::permissions(script, std::filesystem::perms(0700),
                                 std::filesystem::perm_options::replace);
    return script;
}

}  // namespace corvane::test

/*
 * Gives each test a folder of its own and removes it with the object. The default constructor
 * picks the root and passes it on to the other, which creates the folder.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane::test {

namespace {
std::filesystem::path temp_root() {
    // An empty variable counts as unset.
    if (const char* dir = std::getenv("CORVANE_TEST_TMP"); dir != nullptr && *dir != '\0') {
        std::filesystem::create_directories(dir);
        return dir;
    }
    return std::filesystem::temp_directory_path();
}
}  // namespace

TempDir::TempDir() : TempDir(temp_root()) {}

TempDir::TempDir(const std::filesystem::path& root) {
    std::string pattern = (root / "corvane-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The owner's rights come back first, since a folder left read-only could not be emptied.
    // Errors are dropped because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(std::string_view name, std::string_view bytes) const {
    const auto target = path_ / name;
    // Lets a name contain folders, such as "a/b.txt".
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("could not write " + target.string());
    return target;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace corvane::test

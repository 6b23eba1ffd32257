#pragma once
// A fresh folder for one test, removed with everything in it when the test is done.

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::test {

class TempDir {
public:
    TempDir();
    // A folder under `root` instead of the test build's own folder (which may sit under a home that
    // other users cannot enter).
    explicit TempDir(const std::filesystem::path& root);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Writes `bytes` to `name` under the folder (parents created) and returns the full path.
    std::filesystem::path write(std::string_view name, std::string_view bytes) const;

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

}  // namespace corvane::test

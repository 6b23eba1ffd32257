// corvane_asset_packer: packs a front-end folder into a generated library (see packer.hpp).

#include <cstdio>
#include <string>
#include <vector>

#include "asset_packer/packer.hpp"

int main(int argc, char** argv) {
    using namespace corvane::asset_packer;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto request = parse_arguments(args);
    // Bad arguments exit with 2, while a reported failure to pack or write exits with 1, so a
    // calling build can tell them apart.
    if (!request) {
        std::fprintf(stderr, "%s\n", request.error().c_str());
        return 2;
    }
    auto files = pack(*request);
    if (!files) {
        std::fprintf(stderr, "%s\n", files.error().c_str());
        return 1;
    }
    // Writing starts only after packing has succeeded, and the summary is printed last.
    if (auto written = write_outputs(*request, *files); !written) {
        std::fprintf(stderr, "%s\n", written.error().c_str());
        return 1;
    }
    std::printf("%s\n", files->summary.c_str());
    return 0;
}

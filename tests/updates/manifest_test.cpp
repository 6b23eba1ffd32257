// The update manifest reader over a table of bodies, the nesting limit through `windows`, and the
// worked manifest of tests/updates/fixtures.

#include "updates/manifest.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace corvane::updates {
namespace {

// Feeds manifest texts to read_download_manifest and checks what is refused and what comes back.
// The first test is a table that asks only whether a body reads and whether latest and downloads
// are present. The second reads one full manifest and compares it member by member, to show that
// odd values survive. The last uses nested_windows to build bodies of a chosen depth around the
// nesting limit.
TEST(ReadDownloadManifest, ATableOfBodies) {
    struct Case {
        std::string body;
        // The two flags below are compared only when this is true, so a refused body leaves them
        // at false.
        bool reads;
        bool latest = false;
        bool downloads = false;
    };
    // Arrays are read by position, so [null,null] reads while one or three elements do not. Known
    // names are strict: url given twice fails, yet extra given twice passes, and SHA256 or Version
    // in another case count as unknown. 9223372036854775808 is one above the largest signed 64-bit
    // number.
    const std::vector<Case> cases = {
        {"", false},
        {"  \n\t", false},
        {"{}", true},
        {R"({"latest":null,"downloads":null})", true},
        {R"({"latest":{}})", true, true},
        {"\xef\xbb\xbf{}", false},
        {R"({"latest":{"url":null,"url":"x"}})", false},
        {R"({"latest":{"extra":1,"extra":[2]}})", true, true},
        {R"({"latest":{"SHA256":5,"Version":false}})", true, true},
        {R"({"latest":{"size_bytes":1.5}})", false},
        {R"({"latest":{"size_bytes":1e6}})", false},
        {R"({"latest":{"size_bytes":9223372036854775808}})", false},
        {R"({"latest":{"available":1}})", false},
        {R"({"latest":{"available":"true"}})", false},
        {R"({"latest":{"version":5}})", false},
        {R"({"latest":"1.2"})", false},
        {"null", false},
        {R"("x")", false},
        {"5", false},
        {"[null,null]", true},
        {"[null]", false},
        {"[null,null,null]", false},
        {R"({"downloads":{"windows":{"windows":{"version":"9"}}}})", true, false, true},
        {R"({"downloads":[null,{"version":"2"}]})", true, false, true},
        {R"({"latest":{"windows":{"windows":{}}}})", true, true},
        {"{} x", false},
        {"{}{}", false},
        {R"({"latest":{"version":"\ud800"}})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto read = read_download_manifest(c.body);
        ASSERT_EQ(read.has_value(), c.reads) << (read ? "" : read.error());
        if (read) {
            EXPECT_EQ(read->latest.has_value(), c.latest);
            EXPECT_EQ(read->downloads.has_value(), c.downloads);
        }
    }
}

TEST(ReadDownloadManifest, KeepsWhatIsWrittenAsWritten) {
    const auto read = read_download_manifest(
        R"({"latest":{"version":"  ","sha256":"aa","checksumSha256":"bb","size_bytes":-1,)"
        R"("available":false,"status_note":"","platform":"x"},)"
        R"("downloads":[{"version":"1"},{"version":"2","windows":{"url":"u"}}]})");
    ASSERT_TRUE(read) << read.error();
    const Release& latest = *read->latest;
    EXPECT_EQ(latest.version, "  ");
    EXPECT_EQ(latest.sha256, "aa");
    EXPECT_EQ(latest.checksum_sha256, "bb");
    EXPECT_EQ(latest.size_bytes, -1);
    EXPECT_EQ(latest.available, false);
    EXPECT_EQ(latest.status_note, "");
    // An absent member is an empty optional, unlike status_note above, which was written as an
    // empty string and is kept as one.
    EXPECT_FALSE(latest.windows);
    EXPECT_FALSE(latest.url);
    // In the array form the first element is windows and the second linux.
    EXPECT_EQ(read->downloads->windows->version, "1");
    EXPECT_EQ(read->downloads->linux->version, "2");
    ASSERT_TRUE(read->downloads->linux->windows);
    EXPECT_EQ(read->downloads->linux->windows->url, "u");
    // A copy owns its own nested release.
    const Release copy = *read->downloads->linux;
    EXPECT_EQ(copy.windows->url, "u");
    // Addresses are compared because equal text would also pass if both copies shared one nested
    // object.
    EXPECT_NE(&*copy.windows, &*read->downloads->linux->windows);
}

// {"latest": {"windows": … {} …}} with `levels` windows members: levels + 2 objects deep.
std::string nested_windows(int levels) {
    std::string body = R"({"latest":)";
    for (int i = 0; i < levels; ++i)
        body += R"({"windows":)";
    // The innermost empty object counts too: one level gives {"latest":{"windows":{}}}, three
    // objects deep.
    body += "{}";
    for (int i = 0; i < levels; ++i)
        body += "}";
    return body + "}";
}

TEST(ReadDownloadManifest, NestingStopsAtItsLimit) {
    // The top object, `latest` and 126 windows levels: 128 objects, the most that is read.
    EXPECT_TRUE(read_download_manifest(nested_windows(126)));
    // One level more makes 129 objects, the first depth that is refused.
    EXPECT_FALSE(read_download_manifest(nested_windows(127)));
    EXPECT_FALSE(read_download_manifest(nested_windows(5000)));
}

}  // namespace
}  // namespace corvane::updates

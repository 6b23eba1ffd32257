/*
 * Checks decode_share_images, which turns named base64 texts into image bytes or returns the
 * message of the first failure. Images are handled one after another, so a problem in a later
 * image stays unseen once an earlier one has failed. For each image the cases cover the name, the
 * encoded length, the base64 text, the PNG signature and the running total of bytes. Most failure
 * cases go through error_of, and their inputs are valid apart from the point under test, so the
 * message shows which check fired.
 */
#include "model/share_images.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace corvane::model {
namespace {

// Test-side encoder, so the decoder is checked against an independent implementation.
std::string to_base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Each group packs up to three bytes into 24 bits and reads them back as four 6-bit values,
    // with '=' standing in for missing bytes. For example, 0x89 0x50 gives the values 34, 21 and
    // 0, which is "iVA=".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t chunk = std::uint32_t{bytes[i]} << 16;
        if (i + 1 < bytes.size())
            chunk |= std::uint32_t{bytes[i + 1]} << 8;
        if (i + 2 < bytes.size())
            chunk |= bytes[i + 2];
        text += kAlphabet[(chunk >> 18) & 63];
        text += kAlphabet[(chunk >> 12) & 63];
        text += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
    }
    return text;
}

std::vector<std::uint8_t> encoded_image(const std::string& ext) {
    cv::Mat image(4, 6, CV_8UC3, cv::Scalar(10, 200, 30));
    std::vector<std::uint8_t> bytes;
    // ASSERT_TRUE would not compile here, since it returns without a value; EXPECT_TRUE records
    // the failure and goes on.
    EXPECT_TRUE(cv::imencode(ext, image, bytes));
    return bytes;
}

// The image is encoded once and shared, so sizes and bytes compared across calls refer to the same
// data.
const std::vector<std::uint8_t>& png_bytes() {
    static const auto bytes = encoded_image(".png");
    return bytes;
}

std::string png_data() {
    return "data:image/png;base64," + to_base64(png_bytes());
}

// A success yields the marker "(decoded)", so a case that wrongly passes shows up as a readable
// text mismatch. Without a limits argument the default limits apply.
std::string error_of(std::vector<ShareImage> images, ShareImageLimits limits = {}) {
    auto result = decode_share_images(images, limits);
    if (result.has_value())
        return "(decoded)";
    return result.error();
}

// Both names start with 01, so the number may repeat as long as the whole name differs. The output
// keeps the input order, and an empty list is a success.
TEST(ShareImages, DecodesValidImagesInOrderWithOrWithoutThePrefix) {
    const std::vector<ShareImage> images = {{"01-cards.png", png_data()},
                                            {"01-a.png", to_base64(png_bytes())}};
    auto decoded = decode_share_images(images);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    ASSERT_EQ((*decoded).size(), 2u);
    EXPECT_EQ((*decoded)[0].name, "01-cards.png");
    EXPECT_EQ((*decoded)[1].name, "01-a.png");
    EXPECT_EQ((*decoded)[0].bytes, png_bytes());
    EXPECT_EQ((*decoded)[1].bytes, png_bytes());
    EXPECT_TRUE(decode_share_images({}).has_value());
}

TEST(ShareImages, NameRuleRejectsEverythingButItsOwnShapeAndGuardsPaths) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1-cards.png", R"("1-cards.png")"},
        {"01_cards.png", R"("01_cards.png")"},
        {"01-Cards.png", R"("01-Cards.png")"},
        {"01-.png", R"("01-.png")"},
        {"01-cards.PNG", R"("01-cards.PNG")"},
        {"01-../x.png", R"("01-../x.png")"},
        {"01-a/b.png", R"("01-a/b.png")"},
        {"01-a\\b.png", R"("01-a\\b.png")"},
        {"ab-cards.png", R"("ab-cards.png")"},
        {"", R"("")"},
        {std::string("01-a\0b.png", 10), R"("01-a\0b.png")"},
        {"01-\"a\t\r\n.png", R"("01-\"a\t\r\n.png")"},
        {"01-a\x01.png", R"("01-a\u{1}.png")"},
    };
    for (const auto& [name, quoted] : cases)
        EXPECT_EQ(error_of({{name, png_data()}}), "Invalid profile image name: " + quoted) << name;
}

// The equal names are not neighbours, so a name has to be compared with all earlier ones and not
// just the previous one.
TEST(ShareImages, RepeatedNameFailsAtTheSecondImage) {
    EXPECT_EQ(error_of({{"02-stats.png", png_data()},
                        {"03-other.png", png_data()},
                        {"02-stats.png", png_data()}}),
              R"(Invalid profile image name: "02-stats.png")");
}

TEST(ShareImages, DataChecksGiveTheirMessages) {
    const std::string jpeg = to_base64(encoded_image(".jpg"));
    // The seven-byte case lacks the last byte of the eight-byte PNG signature. Empty text is valid
    // base64 for zero bytes, so it fails at the signature instead. The JPEG prefix is not
    // stripped: "data" passes as base64 letters, and the colon, code 58, fails at offset 4. An
    // added newline is reported at the offset just past the real text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {jpeg, "01-a.png is not a PNG image"},
        {"data:image/png;base64," + jpeg, "01-a.png is not a PNG image"},
        {to_base64({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}), "01-a.png is not a PNG image"},
        {"", "01-a.png is not a PNG image"},
        {"data:image/png;base64,", "01-a.png is not a PNG image"},
        {"iVBO!", "01-a.png is not valid base64: Invalid symbol 33, offset 4."},
        {"data:image/jpeg;base64," + to_base64(png_bytes()),
         "01-a.png is not valid base64: Invalid symbol 58, offset 4."},
        {to_base64(png_bytes()) + "\n", "01-a.png is not valid base64: Invalid symbol 10, offset " +
                                            std::to_string(to_base64(png_bytes()).size()) + "."},
    };
    for (const auto& [data, message] : cases)
        EXPECT_EQ(error_of({{"01-a.png", data}}), message) << data.substr(0, 40);
}

TEST(ShareImages, EncodedLengthLimitIsCheckedAfterThePrefixAndBeforeDecoding) {
    const std::string exact = to_base64(png_bytes());
    ShareImageLimits limits;
    // The limit equals the length without the prefix, and the prefixed text still passes, so the
    // prefix is not counted and the limit itself is allowed. One character less is enough to fail.
    limits.max_encoded_chars = exact.size();
    EXPECT_TRUE(
        decode_share_images(std::vector<ShareImage>{{"01-a.png", png_data()}}, limits).has_value());
    limits.max_encoded_chars = exact.size() - 1;
    EXPECT_EQ(error_of({{"01-a.png", png_data()}}, limits), "01-a.png is too large");

    // The real limit: the oversized text is not even base64, so only the length check can fail it.
    const std::string huge(22'369'625, '!');
    EXPECT_EQ(error_of({{"01-a.png", huge}}), "01-a.png is too large");
    EXPECT_EQ(error_of({{"01-a.png", "data:image/png;base64," + huge}}), "01-a.png is too large");
}

TEST(ShareImages, TotalLimitFailsAtTheImageThatCrossesIt) {
    ShareImageLimits limits;
    // The total counts decoded bytes: two images fill it exactly and pass, whereas their base64
    // text, about a third longer, would not fit.
    limits.max_total_bytes = 2 * png_bytes().size();
    EXPECT_TRUE(
        decode_share_images(
            std::vector<ShareImage>{{"01-a.png", png_data()}, {"02-b.png", png_data()}}, limits)
            .has_value());
    // The third image crosses the total; the bad fourth name is never reached.
    EXPECT_EQ(error_of({{"01-a.png", png_data()},
                        {"02-b.png", png_data()},
                        {"03-c.png", png_data()},
                        {"bad", png_data()}},
                       limits),
              "The profile images are too large to export");
}

}  // namespace
}  // namespace corvane::model

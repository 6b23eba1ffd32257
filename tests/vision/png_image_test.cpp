/*
 * Checks that PNG decoding looks at the leading bytes before OpenCV sees the data, and that
 * reading from a file reports which step failed. Pictures are encoded in memory by encoded(), then
 * passed to decode_png directly or written to a temporary folder for read_png_file.
 */
#include "vision/png_image.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "support/temp_dir.hpp"
#include "support/test_frames.hpp"

namespace corvane::vision {
namespace {

// imencode picks the format from the extension, so one picture can be turned into PNG, BMP or JPEG
// bytes.
std::string encoded(const std::string& extension, const cv::Mat& image) {
    std::vector<unsigned char> bytes;
    cv::imencode(extension, image, bytes);
    return std::string(bytes.begin(), bytes.end());
}

TEST(PngImage, OnlyBytesWithThePngSignatureReachTheDecoder) {
    // cv::Mat takes rows before columns: this picture is 10 wide and 6 high.
    const cv::Mat picture(6, 10, CV_8UC3, cv::Scalar(10, 120, 240));
    const std::string png = encoded(".png", picture);

    const auto colour = decode_png(png, cv::IMREAD_COLOR);
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->cols, 10);
    EXPECT_EQ(colour->type(), CV_8UC3);
    const auto grey = decode_png(png, cv::IMREAD_GRAYSCALE);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->channels(), 1);

    // Bytes that OpenCV's DICOM reader takes for its own and whose assertion ends the process; a
    // BMP and a JPEG, which OpenCV would read, are no captures or templates of this program either.
    const std::string dicom = test::read_file(test::fixture_path("not_png_dicom.bin"));
    // Guards against a changed fixture, which could be refused without exercising the DICOM case.
    ASSERT_EQ(dicom.size(), 139u);
    for (const std::string& bytes :
         {dicom, encoded(".bmp", picture), encoded(".jpg", picture), std::string()}) {
        const auto refused = decode_png(bytes, cv::IMREAD_COLOR);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "not a PNG image");
    }

    // The signature alone does not make an image.
    const auto broken = decode_png(png.substr(0, 40), cv::IMREAD_COLOR);
    ASSERT_FALSE(broken);
    // rfind with position 0 matches only at the start, which makes this a prefix test; the rest of
    // the message is left open.
    EXPECT_EQ(broken.error().rfind("the PNG image could not be decoded", 0), 0u) << broken.error();
}

TEST(PngImage, AFileSaysWhyItIsNoImage) {
    const test::TempDir folder;
    const cv::Mat picture(4, 7, CV_8UC1, cv::Scalar(90));
    const auto good = folder.write("good.png", encoded(".png", picture));
    const auto dicom =
        folder.write("dicom.png", test::read_file(test::fixture_path("not_png_dicom.bin")));
    // 30 bytes keep the signature but cut the header chunk, which ends at byte 33, so the failure
    // comes from decoding and not from the signature check.
    const auto truncated = folder.write("truncated.png", encoded(".png", picture).substr(0, 30));
    std::filesystem::create_directories(folder / "folder.png");

    const auto read = read_png_file(good, cv::IMREAD_GRAYSCALE);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->cols, 7);

    struct Case {
        std::filesystem::path path;
        PngFileError kind;
        std::string ending;
    };
    // The .png extension does not help dicom.png: the content decides. A folder exists, so it
    // counts as unreadable and not as missing.
    const Case cases[] = {
        {folder / "missing.png", PngFileError::missing, "was not found"},
        {folder / "folder.png", PngFileError::unreadable, "is not a file"},
        {dicom, PngFileError::not_png, "is not a PNG image"},
        {truncated, PngFileError::undecodable, "could not be decoded"},
    };
    for (const Case& c : cases) {
        const auto failed = read_png_file(c.path, cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(failed) << c.path;
        EXPECT_EQ(failed.error().kind, c.kind) << c.path;
        EXPECT_EQ(failed.error().text, "Image " + c.path.string() + " " + c.ending);
    }
}

}  // namespace
}  // namespace corvane::vision

// The window's WebCodecs: WebKitGTK decodes H.264 through GStreamer, which the live screen viewer
// needs of it. The clip is one of the stream tests' own, made by ffmpeg at test time.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/main_thread.hpp"
#include "shell/shell_window.hpp"
#include "shell/window_fixture.hpp"
#include "support/h264_clip/h264_clip.hpp"
#include "support/temp_dir.hpp"

namespace corvane::shell {
namespace {

// Writes the bytes as a JavaScript expression that can be pasted into a script: {0, 1, 103}
// becomes new Uint8Array([0,1,103]), and an empty vector gives an empty array. std::to_string
// promotes each byte to int, so it is written as a decimal number and not as a character.
std::string js_bytes(const std::vector<std::uint8_t>& bytes) {
    std::string text = "new Uint8Array([";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(bytes[i]);
    }
    return text + "])";
}

TEST(WindowVideoDecoder, H264IsSupportedAndTheFirstKeyFrameDecodes) {
    // GTK has to be initialised before a window can be created. Without a display the test fails
    // here and is not skipped.
    ASSERT_TRUE(test::init_gtk()) << "no display";
    const auto clip = corvane::test::make_h264_clip(2, 360, 800, 30, 30);
    // The script labels this frame as a 'key' chunk, and WebCodecs requires the first chunk after
    // configure() to be one. at(0) also throws on an empty clip, before frames[0] is read below.
    ASSERT_TRUE(clip.frames.at(0).key);

    corvane::test::TempDir data;
    auto thread = std::make_shared<MainThread>();
    WindowOptions options;
    options.context = test::window_fixture_context();
    options.data_folder = data.path();
    options.ipc_port = 45678;
    auto window = ShellWindow::create(thread, std::move(options));
    ASSERT_TRUE(window) << window.error();
    WebKitWebView* view = (*window)->web_view();
    // The fixture page must have finished loading first, since a script run earlier could be lost
    // when the page replaces the document.
    ASSERT_TRUE(test::wait_for_title(view, "loaded"));

    // The avc description (one SPS, one PPS, 4-byte lengths) is made here from the configuration's
    // Annex B units; the key frame goes in Annex B with the configuration in front.
    const std::string script = "const config = " + js_bytes(clip.config) +
                               "; const key = " + js_bytes(clip.frames[0].data) + ";" + R"(
        const units = (bytes) => {
            const found = [];
            let start = -1;
            for (let i = 0; i + 2 < bytes.length; i += 1) {
                if (bytes[i] === 0 && bytes[i + 1] === 0 && bytes[i + 2] === 1) {
                    if (start >= 0) found.push(bytes.subarray(start, i - (bytes[i - 1] === 0 ? 1 : 0)));
                    start = i + 3;
                    i += 2;
                }
            }
            if (start >= 0) found.push(bytes.subarray(start));
            return found;
        };
        const [sps, pps] = units(config);
        const description = new Uint8Array(11 + sps.length + pps.length);
        description.set([1, sps[1], sps[2], sps[3], 0xff, 0xe1, sps.length >> 8, sps.length & 0xff]);
        description.set(sps, 8);
        description.set([1, pps.length >> 8, pps.length & 0xff], 8 + sps.length);
        description.set(pps, 11 + sps.length);
        const report = [];
        (async () => {
            for (const extra of [{}, { description }]) {
                const answer = await VideoDecoder.isConfigSupported(Object.assign({ codec: 'avc1.42C01E' }, extra));
                report.push(answer.supported ? 'supported' : 'unsupported');
            }
            const picture = await new Promise((resolve, reject) => {
                const decoder = new VideoDecoder({
                    output: (frame) => {
                        resolve(frame.displayWidth + 'x' + frame.displayHeight);
                        frame.close();
                    },
                    error: (error) => reject(error),
                });
                decoder.configure({ codec: 'avc1.42C01E', optimizeForLatency: true });
                const data = new Uint8Array(config.length + key.length);
                data.set(config);
                data.set(key, config.length);
                decoder.decode(new EncodedVideoChunk({ type: 'key', timestamp: 0, data }));
                decoder.flush().catch(reject);
            });
            report.push(picture);
        })().then(
            () => { document.title = 'decoded ' + report.join(' '); },
            (error) => { document.title = 'decoded failed ' + report.join(' ') + ' ' + error; });
    )";
    // In the script, units() splits at 00 00 01 and drops one zero before it, so a unit followed
    // by 00 00 00 01 does not keep the extra zero. evaluate() returns once the synchronous part
    // has run; the async part is still pending then, so its outcome is passed back through
    // document.title.
    test::evaluate(view, script);
    // Success and failure both set a title that starts with "decoded", so a rejected promise ends
    // the wait at once and its error text appears in the comparison below.
    const auto title = test::wait_for_title(view, "decoded");
    ASSERT_TRUE(title);
    // The two "supported" words are the answers without and with the avc description, in that
    // order. The size comes from the first decoded frame, so a frame must really have been output.
    EXPECT_EQ(*title, "decoded supported supported 360x800");
}

}  // namespace
}  // namespace corvane::shell

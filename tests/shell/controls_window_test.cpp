// The Controls page in the real window: a web view on corvane://localhost/ over the program's own
// front-end table, its page API pointed at app_test_server (the program's start-up and dispatcher
// over the simulated device, whose stream server sends a 360 × 800 clip and keeps the control
// socket's bytes). WebKitGTK decodes the picture; a press at its centre arrives as a touch.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app_context/app_context.hpp"
#include "common/base64.hpp"
#include "corvane_embedded_assets.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell_window.hpp"
#include "shell/window_fixture.hpp"
#include "support/h264_clip/h264_clip.hpp"
#include "support/piped_child.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

namespace corvane::shell {
namespace {

using namespace std::chrono_literals;

std::string read_line(corvane::test::PipedChild& child) {
    std::string line;
    while (auto byte = child.read_exact(1, 60s)) {
        if ((*byte)[0] == '\n')
            break;
        line += *byte;
    }
    return line;
}

// Polls a script's value until it is "true".
// Polls `condition` for up to 240 s, the margin of a loaded two-core machine; it ends as soon as
// the condition holds.
bool wait_for_script(WebKitWebView* view, const std::string& condition) {
    for (int i = 0; i < 2400; ++i) {
        if (test::evaluate(view, condition) == "true")
            return true;
        test::pump_for(100ms);
    }
    return false;
}

TEST(ControlsWindow, TheViewerShowsTheClipAndAPressArrivesAsATouch) {
    ASSERT_TRUE(test::init_gtk()) << "no display";
    // Ten frames a second, a key frame every ten: the web view's first decoder set-up (GStreamer's
    // registry in a fresh home) can take long enough for the input queue to overflow, and decoding
    // then resumes at the next key frame; a slow pace keeps a busy machine's page up with the clip.
    const auto clip = corvane::test::make_h264_clip(40, 360, 800, 10, 10);
    corvane::test::TempDir data;
    const auto clip_file = data.write("clip.bin", clip.server_bytes());
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(cv::imencode(".png", corvane::test::draw_clip_frame(39, 360, 800), png));

    corvane::test::PipedChild server(
        CORVANE_APP_TEST_SERVER, {CORVANE_APP_TEST_SERVER, "--clip", clip_file.string(), "--pace",
                                  "pts", "--after", "hold"});
    const auto launch = nlohmann::json::parse(read_line(server), nullptr, false);
    ASSERT_TRUE(launch.is_object());

    auto context = app_context::build_context(embedded_assets());
    ASSERT_TRUE(context) << context.error();
    WindowOptions options;
    options.context = std::make_shared<const app_context::AppContext>(std::move(*context));
    options.data_folder = data.path();
    // The page API, then the road by which the checks below read the page's names.
    options.page_api_script = launch["init_script"].get<std::string>() + "\n" +
                              corvane::test::read_file(CORVANE_TEST_ACCESS_SCRIPT);
    options.ipc_port = launch["port"].get<std::uint16_t>();
    auto window = ShellWindow::create(std::make_shared<MainThread>(), std::move(options));
    ASSERT_TRUE(window) << window.error();
    WebKitWebView* view = (*window)->web_view();

    ASSERT_TRUE(wait_for_script(
        view, "String(document.getElementById('ws-label').textContent === 'Connected')"));
    test::evaluate(view,
                   "setRoute('controls'); "
                   "document.getElementById('screen-stream-toggle-btn').click(); 'ok'");
    ASSERT_TRUE(
        wait_for_script(view, "String(screenStatusMessage.startsWith('Live stream ready'))"))
        << test::evaluate(view, "screenStatusMessage");
    // Every frame of the clip is either taken from the page's queue or one the back-end's delivery
    // window dropped while the page was slow to acknowledge (it then resumes at the next key frame,
    // so the clip's last frame still arrives). That count is read from the back-end's status, each
    // poll asking for the next: the page takes the statistics at most once in 1.2 s, and a clip
    // that ends brings none after its last packet.
    ASSERT_TRUE(
        wait_for_script(view,
                        "window.corvaneShell.invoke('get_screen_stream_status', {}).then("
                        "(status) => { window.__backendDrops = status.droppedFrames; }); "
                        "String(screenVideoInputFrameCount + window.__backendDrops === 40 && "
                        "screenVideoInputQueue.length === 0 && "
                        "screenVideoPendingDisplay === null && screenVideoDecoder && "
                        "screenVideoDecoder.decodeQueueSize === 0)"))
        << test::evaluate(
               view,
               "screenStatusMessage + ' taken ' + screenVideoInputFrameCount + ' dropped ' + "
               "window.__backendDrops + ' (page ' + screenVideoTransportDrops + ')' + "
               "' queued ' + screenVideoInputQueue.length + ' decodeQueue ' + (screenVideoDecoder "
               "&& "
               "screenVideoDecoder.decodeQueueSize) + ' state ' + (screenVideoDecoder && "
               "screenVideoDecoder.state) + ' pending ' + (screenVideoPendingDisplay !== null) + "
               "' keys ' + screenVideoKeyFrameCount + ' skipped ' + "
               "screenVideoSkippedDeltaFrames + ' resets ' + screenVideoOverloadResets + "
               "' decoded ' + screenVideoDecodedChunkCount + ' painted ' + screenVideoFrameCount");
    test::pump_for(500ms);

    // The canvas against the clip's last source frame, read with getImageData.
    test::evaluate(view, "window.__reference = 'data:image/png;base64," +
                             common::encode_base64(std::string_view(
                                 reinterpret_cast<const char*>(png.data()), png.size())) +
                             "'; 'ok'");
    test::evaluate(view, R"(
        (async () => {
            const image = new Image();
            image.src = window.__reference;
            await image.decode();
            const canvas = document.getElementById('screen-canvas');
            const reference = document.createElement('canvas');
            reference.width = canvas.width;
            reference.height = canvas.height;
            reference.getContext('2d').drawImage(image, 0, 0);
            const expected = reference.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            const got = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            let sum = 0;
            let above = 0;
            for (let i = 0; i < got.length; i += 4) {
                const worst = Math.max(Math.abs(got[i] - expected[i]), Math.abs(got[i + 1] - expected[i + 1]),
                                       Math.abs(got[i + 2] - expected[i + 2]));
                sum += worst;
                if (worst > 40) above += 1;
            }
            document.title = 'compared ' + JSON.stringify({ size: [canvas.width, canvas.height], mean: sum / (got.length / 4), above: above / (got.length / 4) });
        })().catch((error) => { document.title = 'compared failed ' + error; });
        'ok'
    )");
    const auto compared = test::wait_for_title(view, "compared");
    ASSERT_TRUE(compared);
    const auto figures = nlohmann::json::parse(compared->substr(9), nullptr, false);
    ASSERT_TRUE(figures.is_object()) << *compared;
    EXPECT_EQ(figures["size"], nlohmann::json::array({360, 800}));
    EXPECT_LE(figures["mean"].get<double>(), 10.0) << *compared;
    EXPECT_LE(figures["above"].get<double>(), 0.02) << *compared;

    // A press at the picture's centre, as the web view delivers a pointer's events.
    test::evaluate(view, R"(
        const frame = document.getElementById('screen-stream-frame');
        const box = frame.getBoundingClientRect();
        const picture = getContainedMediaRect(box, getActiveScreenDimensions());
        const at = { clientX: box.left + picture.left + picture.width / 2, clientY: box.top + picture.top + picture.height / 2 };
        frame.dispatchEvent(new PointerEvent('pointerdown', Object.assign({ pointerId: 1, pointerType: 'mouse', button: 0, bubbles: true, cancelable: true }, at)));
        'ok'
    )");
    const std::filesystem::path control = launch["control"].get<std::string>();
    std::string bytes;
    for (int i = 0; i < 100 && bytes.size() < 32; ++i) {
        test::pump_for(50ms);
        std::ifstream in(control, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string down{
        "\x02\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE\x00\x00\x00\xB4\x00\x00\x01\x90"
        "\x01\x68\x03\x20\xFF\xFF\x00\x00\x00\x01\x00\x00\x00\x01",
        32};
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(bytes.substr(0, 32), down);

    server.close_stdin();
    EXPECT_TRUE(server.wait_exit(30s).has_value());
}

}  // namespace
}  // namespace corvane::shell

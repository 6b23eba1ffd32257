/*
 * Formats what one session needs to be started and found: scid_text feeds both the server's scid
 * option and the socket name for the adb forward, so the two agree only when callers pass the same
 * number to both.
 */
#include "scrcpy/server_arguments.hpp"

#include <fmt/format.h>

#include "scrcpy/log_target.hpp"

namespace corvane::scrcpy {

std::string scid_text(std::uint32_t scid) {
    // Padded with zeros to a fixed width: 0x1a2b gives "00001a2b".
    return fmt::format("{:08x}", scid);
}

std::string device_socket_name(std::uint32_t scid) {
    return "localabstract:scrcpy_" + scid_text(scid);
}

std::vector<std::string> server_arguments(const StreamConfig& config, std::uint32_t scid) {
    // The bit rate is widened before the multiplication, since 5000 Mbps would already be
    // 5000000000, past 32 bits.
    return {
        "shell",
        fmt::format("CLASSPATH={}", device_jar_path),
        "app_process",
        "/",
        "com.genymobile.scrcpy.Server",
        std::string(server_version),
        "tunnel_forward=true",
        "log_level=debug",
        "audio=false",
        "control=true",
        "video_codec=h264",
        "cleanup=false",
        "clipboard_autosync=false",
        "send_device_meta=false",
        "send_dummy_byte=true",
        "video_codec_options=i-frame-interval=1",
        "downsize_on_error=true",
        "scid=" + scid_text(scid),
        fmt::format("max_size={}", config.max_size),
        fmt::format("max_fps={}", config.max_fps),
        fmt::format("video_bit_rate={}", std::uint64_t{config.bit_rate_mbps} * 1000000),
    };
}

}  // namespace corvane::scrcpy

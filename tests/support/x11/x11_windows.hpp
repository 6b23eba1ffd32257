#pragma once
// Looking at another program's windows on the X display the test runs on: find top-level windows
// by title, read whether they are mapped, and send the close request a window manager sends
// (WM_DELETE_WINDOW).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

class X11Windows {
public:
    // Opens $DISPLAY; throws std::runtime_error when it cannot.
    X11Windows();
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    using WindowId = std::uint64_t;

    // Every window below the root whose _NET_WM_NAME (or WM_NAME) is exactly `title`.
    std::vector<WindowId> find_by_title(const std::string& title);
    // Whether the window is mapped and viewable; false for a window that is gone.
    bool is_viewable(WindowId window);
    // A viewable window titled `title`, waited for up to `limit`; 0 when none appeared.
    WindowId wait_for_viewable(const std::string& title, std::chrono::milliseconds limit);
    // Waits until no viewable window has that title; whether that happened within `limit`.
    bool wait_until_none_viewable(const std::string& title, std::chrono::milliseconds limit);
    // The window's inner size; 0 x 0 for a window that is gone.
    struct Size {
        int width = 0;
        int height = 0;
    };
    Size size(WindowId window);
    // The colour at (x, y) inside the window as 0xRRGGBB (24-bit visuals); none when it cannot be
    // read.
    std::optional<std::uint32_t> pixel(WindowId window, int x, int y);
    // The WM_PROTOCOLS client message with WM_DELETE_WINDOW.
    void send_delete_window(WindowId window);

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace corvane::test

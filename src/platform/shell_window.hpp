#pragma once
// The program's window as the back-end sees it: operations it may ask for from any thread, and
// the events the window reports. No GTK type appears here; the desktop shell implements both.

namespace corvane::platform {

// What a close request leads to: `hold` keeps the window (the listener hides it itself),
// `allow` lets the window be destroyed.
enum class CloseDecision { hold, allow };

// Called on the window's own thread. Neither event ends the event loop; only
// `WindowControl::request_exit` does.
class WindowEventListener {
public:
    virtual ~WindowEventListener() = default;
    virtual CloseDecision on_close_requested() = 0;
    // Once, when the window is destroyed.
    virtual void on_destroyed() = 0;
};

// Safe from any thread: each operation is posted to the window's thread and runs there in the
// order it was asked for; operations asked for after the event loop stopped are dropped.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual void hide() = 0;
    // Unminimises, shows and presents the window; a step that fails is ignored.
    virtual void focus() = 0;
    // Whether the window still exists (it is gone once destroyed).
    virtual bool has_window() const = 0;
    // Ends the event loop; the shell's run returns `code`.
    virtual void request_exit(int code) = 0;
};

}  // namespace corvane::platform

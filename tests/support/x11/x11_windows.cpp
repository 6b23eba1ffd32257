/*
 * Finds, inspects and signals other clients' windows over one Xlib connection, opened by the
 * constructor and closed by the destructor. Each title search walks the window tree afresh from
 * the default root, so the two waits notice windows that appear or vanish between their polls. A
 * window may go away between being found and being queried; the error handler turns that into a
 * failed call, which the queries report as false, 0 x 0 or no value.
 */
#include "support/x11/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>
#include <thread>

namespace corvane::test {

namespace {

// A window that vanishes while it is looked at raises BadWindow; that only means "gone".
int ignore_errors(Display*, XErrorEvent*) {
    // Xlib ignores this value. Returning at all is what counts, since the default handler would
    // end the process.
    return 0;
}

}  // namespace

// Keeps the Xlib types and macros out of the header, which only declares this struct.
struct X11Windows::Impl {
    Display* display = nullptr;
    Atom net_wm_name = None;
    Atom utf8_string = None;
    Atom wm_protocols = None;
    Atom wm_delete_window = None;

    std::string title_of(Window window) const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        // The length 1024 counts 32-bit units, so up to 4096 bytes are read. A property of another
        // type still gives Success, hence the checks on type and format.
        if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8_string, &type,
                               &format, &count, &after, &data) == Success &&
            data != nullptr && type == utf8_string && format == 8) {
            title.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
            return title;
        }
        if (data != nullptr)
            XFree(data);
        char* name = nullptr;
        // A window with neither property gets an empty title, so a search for "" matches untitled
        // windows.
        if (XFetchName(display, window, &name) != 0 && name != nullptr) {
            title = name;
            XFree(name);
        }
        return title;
    }

    void collect(Window window, const std::string& title, std::vector<WindowId>& found) const {
        // The search does not stop at a match or at the top level: clients placed inside a window
        // manager's frame are found too.
        if (title_of(window) == title)
            found.push_back(window);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
            return;
        for (unsigned int i = 0; i < count; ++i)
            collect(children[i], title, found);
        if (children != nullptr)
            XFree(children);
    }
};

X11Windows::X11Windows() : impl_(new Impl) {
    impl_->display = XOpenDisplay(nullptr);
    if (impl_->display == nullptr) {
        // The destructor does not run when the constructor throws, so the struct is freed here.
        delete impl_;
        throw std::runtime_error("cannot open the X display");
    }
    XSetErrorHandler(ignore_errors);
    impl_->net_wm_name = XInternAtom(impl_->display, "_NET_WM_NAME", False);
    impl_->utf8_string = XInternAtom(impl_->display, "UTF8_STRING", False);
    impl_->wm_protocols = XInternAtom(impl_->display, "WM_PROTOCOLS", False);
    impl_->wm_delete_window = XInternAtom(impl_->display, "WM_DELETE_WINDOW", False);
}

X11Windows::~X11Windows() {
    XCloseDisplay(impl_->display);
    delete impl_;
}

std::vector<X11Windows::WindowId> X11Windows::find_by_title(const std::string& title) {
    std::vector<WindowId> found;
    // Waits until the server has handled all earlier requests, so the walk sees their effect.
    XSync(impl_->display, False);
    impl_->collect(DefaultRootWindow(impl_->display), title, found);
    return found;
}

bool X11Windows::is_viewable(WindowId window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(impl_->display, static_cast<Window>(window), &attributes) == 0)
        return false;
    // A mapped window with an unmapped ancestor is IsUnviewable and counts as false.
    return attributes.map_state == IsViewable;
}

X11Windows::WindowId X11Windows::wait_for_viewable(const std::string& title,
                                                   std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The check comes before the deadline test, so even a zero limit looks once.
    do {
        for (const WindowId window : find_by_title(title)) {
            if (is_viewable(window))
                return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

bool X11Windows::wait_until_none_viewable(const std::string& title,
                                          std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        bool any = false;
        for (const WindowId window : find_by_title(title))
            any = any || is_viewable(window);
        // No window with the title at all also counts as success.
        if (!any)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

X11Windows::Size X11Windows::size(WindowId window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(impl_->display, static_cast<Window>(window), &attributes) == 0)
        return {};
    return {attributes.width, attributes.height};
}

std::optional<std::uint32_t> X11Windows::pixel(WindowId window, int x, int y) {
    XImage* image =
        XGetImage(impl_->display, static_cast<Window>(window), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    const unsigned long value = XGetPixel(image, 0, 0);
    // The masks are read before the image is destroyed, as they live in it.
    const bool rgb =
        image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    XDestroyImage(image);
    if (!rgb)
        return std::nullopt;
    return static_cast<std::uint32_t>(value & 0xFFFFFF);
}

void X11Windows::send_delete_window(WindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = impl_->wm_protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(impl_->wm_delete_window);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(impl_->display, static_cast<Window>(window), False, NoEventMask, &event);
    // Sending only queues the request; without the flush it could sit in the buffer.
    XFlush(impl_->display);
}

}  // namespace corvane::test

// Drives a real top-level window on an X display for the start-up test:
//   x11-window-tool shot TITLE FILE.png   waits for the window, saves a picture of it
//   x11-window-tool close TITLE           asks the window to close, as a close button does
// Exits 0 on success, 1 when the window does not appear within ten seconds.

// Qt's headers go first: Xlib defines macros (Status, ...) that they use as names.
#include <QImage>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

Window FindByTitle(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        bool match = title == name;
        XFree(name);
        if (match) return window;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = FindByTitle(display, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

Window WaitForViewable(Display* display, const std::string& title) {
    for (int tries = 0; tries < 1200; ++tries) {
        Window window = FindByTitle(display, DefaultRootWindow(display), title);
        XWindowAttributes attributes;
        if (window && XGetWindowAttributes(display, window, &attributes) &&
            attributes.map_state == IsViewable) {
            return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

bool Shot(Display* display, Window window, const char* file) {
    // Give the program a moment to paint after mapping.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The window may stand partly off the screen (it is placed at x = -1): the
    // picture is taken from the screen, of the part of the window on it.
    XWindowAttributes attributes, screen;
    XGetWindowAttributes(display, window, &attributes);
    Window root = DefaultRootWindow(display), child;
    XGetWindowAttributes(display, root, &screen);
    int left, top;
    XTranslateCoordinates(display, window, root, 0, 0, &left, &top, &child);
    int x0 = std::max(left, 0), y0 = std::max(top, 0);
    int width = std::min(left + attributes.width, screen.width) - x0;
    int height = std::min(top + attributes.height, screen.height) - y0;
    if (width <= 0 || height <= 0) return false;
    XImage* image = XGetImage(display, root, x0, y0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return false;
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            picture.setPixel(x, y, static_cast<QRgb>(0xFF000000u | (pixel & 0xFFFFFFu)));
        }
    }
    XDestroyImage(image);
    return picture.save(file, "PNG");
}

void Close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s shot TITLE FILE | close TITLE\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11-window-tool: no display\n");
        return 2;
    }
    Window window = WaitForViewable(display, argv[2]);
    int result = 1;
    if (!window) {
        std::fprintf(stderr, "x11-window-tool: no window titled \"%s\"\n", argv[2]);
    } else if (std::strcmp(argv[1], "shot") == 0 && argc == 4) {
        result = Shot(display, window, argv[3]) ? 0 : 1;
    } else if (std::strcmp(argv[1], "close") == 0) {
        Close(display, window);
        result = 0;
    }
    XCloseDisplay(display);
    return result;
}

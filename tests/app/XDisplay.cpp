/*
 * Holds one Xlib connection behind a void pointer, which a small helper casts back, so that the
 * header needs no Xlib. The factory opens the connection and hands out an owner only on success;
 * the destructor closes it. The other calls work on that connection between those two points.
 */
#include "XDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testing_app {

namespace {
::Display* of(void* display) {
    return static_cast<::Display*>(display);
}
}  // namespace

std::unique_ptr<XDisplay> XDisplay::open(const std::string& name) {
    ::Display* display = XOpenDisplay(name.c_str());
    if (!display) return nullptr;
    return std::unique_ptr<XDisplay>(new XDisplay(display));
}

XDisplay::~XDisplay() {
    XCloseDisplay(of(_display));
}

unsigned long XDisplay::findProgramWindow() {
    ::Display* display = of(_display);
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    // Looks only at direct children of the root and stops at the first match.
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) && name && std::string(name) == "TVK" &&
            XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            found = children[i];
        // Xlib allocates the title, so it is freed for each child, matched or not.
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

unsigned long XDisplay::rootPixel(int x, int y) {
    ::Display* display = of(_display);
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    // Drops the bits above 24, such as a padding or alpha byte.
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

void XDisplay::closeWindow(unsigned long window) {
    ::Display* display = of(_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    // XSendEvent only queues the request; the flush sends it without waiting for an answer.
    XFlush(display);
}

}  // namespace testing_app

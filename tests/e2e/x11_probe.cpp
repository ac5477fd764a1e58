// What the end-to-end tests need of the X server beyond xdotool and xwininfo: a close request
// as a window manager sends it, and the pixels of a window.
// Qt first: Xlib's macros (Status, Bool) break Qt headers included after them.
#include <QImage>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: x11-probe close WINDOW        send WM_DELETE_WINDOW\n"
                 "       x11-probe shot WINDOW FILE    save the window's pixels as PNG\n"
                 "       x11-probe pixel WINDOW X Y    print the pixel as #rrggbb\n"
                 "       x11-probe count WINDOW X Y W H #rrggbb\n"
                 "                                     count the pixels of that colour in the rectangle\n");
    return 2;
}

Window parseWindow(const char* text) { return static_cast<Window>(std::strtoul(text, nullptr, 0)); }

int closeWindow(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display, window, False, NoEventMask, &event)) return 1;
    XSync(display, False);
    return 0;
}

QImage grab(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return {};
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return {};
    QImage result(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            result.setPixel(
                x, y,
                qRgb(static_cast<int>((p & image->red_mask) >> 16),
                     static_cast<int>((p & image->green_mask) >> 8), static_cast<int>(p & image->blue_mask)));
        }
    XDestroyImage(image);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11-probe: cannot open the display\n");
        return 1;
    }
    const std::string command = argv[1];
    const Window window = parseWindow(argv[2]);
    int status = 0;
    if (command == "close") {
        status = closeWindow(display, window);
    } else if (command == "shot" && argc == 4) {
        const QImage image = grab(display, window);
        status = !image.isNull() && image.save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
    } else if (command == "pixel" && argc == 5) {
        const QImage image = grab(display, window);
        const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
        if (image.isNull() || !image.rect().contains(x, y)) {
            status = 1;
        } else {
            const QRgb p = image.pixel(x, y);
            std::printf("#%02x%02x%02x\n", qRed(p), qGreen(p), qBlue(p));
        }
    } else if (command == "count" && argc == 8) {
        const QImage image = grab(display, window);
        const QRect area(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
        const QRgb wanted = static_cast<QRgb>(std::strtoul(argv[7] + (argv[7][0] == '#'), nullptr, 16));
        if (image.isNull()) {
            status = 1;
        } else {
            long n = 0;
            const QRect inside = area.intersected(image.rect());
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                for (int x = inside.left(); x <= inside.right(); ++x)
                    if ((image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF)) ++n;
            std::printf("%ld\n", n);
        }
    } else {
        status = usage();
    }
    XCloseDisplay(display);
    return status;
}

// What the end-to-end tests need of the X server beyond xdotool and xwininfo: a close request
// as a window manager sends it, and the pixels of a window.
// Qt first: Xlib's macros (Status, Bool) break Qt headers included after them.
#include <QFileInfo>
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
                 "usage: x11-probe close WINDOW              send WM_DELETE_WINDOW\n"
                 "       x11-probe shot WINDOW FILE [X Y W H]  save the window's pixels (or a part) as PNG\n"
                 "       x11-probe pixel SOURCE X Y          print the pixel as #rrggbb\n"
                 "       x11-probe count SOURCE X Y W H [!]#rrggbb\n"
                 "                                           count the pixels of that colour (with !: of\n"
                 "                                           any other colour) in the rectangle\n"
                 "       x11-probe find SOURCE PICTURE X Y W H [SCALE]\n"
                 "                                           print \"x y\" of each place in the rectangle\n"
                 "                                           where the picture's non-black pixels all show\n"
                 "                                           (SCALE times as large: each a square block)\n"
                 "       x11-probe blocks SOURCE X Y W H SCALE\n"
                 "                                           print how many SCALE x SCALE blocks of the\n"
                 "                                           rectangle, from its top-left, hold more than\n"
                 "                                           one colour (0: each pixel drawn as a block)\n"
                 "SOURCE is a window or a PNG file that shot saved; one grab serves several checks.\n");
    // 2 marks a wrong call, apart from 1 for a check that could not be carried out.
    return 2;
}

// Base 0 takes decimal as well as 0x hexadecimal ids; text that is no number gives 0.
Window parseWindow(const char* text) { return static_cast<Window>(std::strtoul(text, nullptr, 0)); }

// Asks the window's client to close itself, by the WM_PROTOCOLS convention, instead of destroying
// the window from outside.
int closeWindow(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 means the data is read as the longs in data.l: first the protocol's atom, then the
    // time.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window.
    if (!XSendEvent(display, window, False, NoEventMask, &event)) return 1;
    // XSendEvent only queues the request; XSync waits until the server has processed it, before
    // the program goes on to exit.
    XSync(display, False);
    return 0;
}

// Copies the window pixel by pixel into an RGB32 image, or returns a null image when the window's
// attributes or pixels cannot be had. Callers test isNull.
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
            // The shifts fit a visual with eight bits per colour, red in bits 16 to 23, green in 8
            // to 15 and blue lowest: 0x2040FF gives 32, 64 and 255.
            result.setPixel(
                x, y,
                qRgb(static_cast<int>((p & image->red_mask) >> 16),
                     static_cast<int>((p & image->green_mask) >> 8), static_cast<int>(p & image->blue_mask)));
        }
    // The XImage belongs to the caller of XGetImage, and its pixels have been copied by now.
    XDestroyImage(image);
    return result;
}

// The display is opened only for what needs the X server, so checks of saved shots run without one.
class Source {
public:
    ~Source() {
        if (display_) XCloseDisplay(display_);
    }

    // Opens the connection on the first call and returns the same one later; null after a failure,
    // which is reported on stderr. The destructor closes it, so callers must not.
    Display* display() {
        if (!display_) display_ = XOpenDisplay(nullptr);
        if (!display_) std::fprintf(stderr, "x11-probe: cannot open the display\n");
        return display_;
    }

    // An existing file of that name wins over a window id. Both ways give RGB32, so the checks
    // below compare like with like, and a null image means failure.
    QImage image(const char* source) {
        if (QFileInfo(QString::fromLocal8Bit(source)).isFile())
            return QImage(QString::fromLocal8Bit(source)).convertToFormat(QImage::Format_RGB32);
        Display* d = display();
        return d ? grab(d, parseWindow(source)) : QImage();
    }

private:
    Display* display_ = nullptr;
};

// Reads four consecutive arguments, X Y W H; the caller must have checked argc first.
QRect rectangle(char** argv) {
    return QRect(std::atoi(argv[0]), std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));
}

long count(const QImage& image, const QRect& area, const char* colour) {
    const bool others = colour[0] == '!';
    // A bool adds 0 or 1, so this steps over the '!' only when it is there; the next line does the
    // same with the '#'.
    colour += others;
    const QRgb wanted = static_cast<QRgb>(std::strtoul(colour + (colour[0] == '#'), nullptr, 16)) & 0xFFFFFF;
    long n = 0;
    // Parts outside the image are dropped, and an empty intersection makes the loops run zero
    // times.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (((image.pixel(x, y) & 0xFFFFFF) == wanted) != others) ++n;
    return n;
}

// Places where every non-black pixel of the picture shows unchanged (black is what it leaves out),
// each pixel as a scale x scale block.
void find(const QImage& image, const QImage& picture, const QRect& area, int scale) {
    const QRect inside = area.intersected(image.rect());
    const int w = picture.width() * scale, h = picture.height() * scale;
    // QRect's bottom is the last row inside, hence the - 1: with rows 0 to 9 and a picture 4 high,
    // the last y tried is 6. A picture larger than the area is tried nowhere.
    for (int y = inside.top(); y + h - 1 <= inside.bottom(); ++y)
        for (int x = inside.left(); x + w - 1 <= inside.right(); ++x) {
            bool shows = true;
            for (int iy = 0; shows && iy < h; ++iy)
                for (int ix = 0; shows && ix < w; ++ix) {
                    // Dividing by scale maps a block back to its picture pixel: at scale 3, ix 3
                    // to 5 all read column 1.
                    const QRgb p = picture.pixel(ix / scale, iy / scale) & 0xFFFFFF;
                    // Alpha is masked off on both sides, so black is plain 0 and matches whatever
                    // the image shows there.
                    shows = p == 0 || (image.pixel(x + ix, y + iy) & 0xFFFFFF) == p;
                }
            if (shows) std::printf("%d %d\n", x, y);
        }
}

// Blocks of the rectangle, scale x scale from its top-left, that are not of one colour.
long mixedBlocks(const QImage& image, const QRect& area, int scale) {
    // The grid starts at the top-left of the clipped rectangle, so a rectangle beginning outside
    // the image has its blocks counted from the image's edge.
    const QRect inside = area.intersected(image.rect());
    long n = 0;
    // Only whole blocks count: 10 rows at scale 4 give blocks at 0 and 4, and the last two rows
    // are left out.
    for (int by = inside.top(); by + scale - 1 <= inside.bottom(); by += scale)
        for (int bx = inside.left(); bx + scale - 1 <= inside.right(); bx += scale) {
            const QRgb first = image.pixel(bx, by);
            bool one = true;
            for (int y = by; one && y < by + scale; ++y)
                for (int x = bx; one && x < bx + scale; ++x) one = image.pixel(x, y) == first;
            n += !one;
        }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    // Lets the code below read argv[1] and argv[2] freely; each command then checks its own exact
    // count.
    if (argc < 3) return usage();
    Source source;
    const std::string command = argv[1];
    if (command == "close" && argc == 3) {
        Display* display = source.display();
        return display ? closeWindow(display, parseWindow(argv[2])) : 1;
    }
    if (command == "shot" && (argc == 4 || argc == 8)) {
        QImage image = source.image(argv[2]);
        if (image.isNull()) return 1;
        if (argc == 8) {
            const QRect part = rectangle(argv + 4);
            // A part reaching outside is refused, since copy would fill the missing pixels in and
            // the PNG would show what was not on the window.
            if (!image.rect().contains(part)) return 1;
            image = image.copy(part);
        }
        return image.save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
    }
    if (command == "pixel" && argc == 5) {
        const QImage image = source.image(argv[2]);
        const int x = std::atoi(argv[3]), y = std::atoi(argv[4]);
        if (image.isNull() || !image.rect().contains(x, y)) return 1;
        const QRgb p = image.pixel(x, y);
        std::printf("#%02x%02x%02x\n", qRed(p), qGreen(p), qBlue(p));
        return 0;
    }
    if (command == "count" && argc == 8) {
        const QImage image = source.image(argv[2]);
        if (image.isNull()) return 1;
        std::printf("%ld\n", count(image, rectangle(argv + 3), argv[7]));
        return 0;
    }
    if (command == "find" && (argc == 8 || argc == 9)) {
        const QImage image = source.image(argv[2]);
        const QImage picture = QImage(QString::fromLocal8Bit(argv[3])).convertToFormat(QImage::Format_RGB32);
        const int scale = argc == 9 ? std::atoi(argv[8]) : 1;
        // A scale below 1, which includes text that is no number, would divide by zero or leave
        // the loops without a step.
        if (image.isNull() || picture.isNull() || scale < 1) return 1;
        find(image, picture, rectangle(argv + 4), scale);
        // Finding no place is still success: the output is then empty, and the caller has to look
        // at that.
        return 0;
    }
    if (command == "blocks" && argc == 8) {
        const QImage image = source.image(argv[2]);
        const int scale = std::atoi(argv[7]);
        if (image.isNull() || scale < 1) return 1;
        std::printf("%ld\n", mixedBlocks(image, rectangle(argv + 3), scale));
        return 0;
    }
    return usage();
}

// Requests of the X extensions the window and bench/window-watch speak without their xcb
// libraries (MIT-SHM, DAMAGE, XTEST), laid out as the protocol has them, and their sending.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/uio.h>

#include <cstdint>

namespace tam::x11 {

inline xcb_extension_t shmExtension = {"MIT-SHM", 0};
inline xcb_extension_t damageExtension = {"DAMAGE", 0};
inline xcb_extension_t xtestExtension = {"XTEST", 0};

// ---- MIT-SHM --------------------------------------------------------------------------------------

enum : std::uint8_t { kShmQueryVersion = 0, kShmAttach = 1, kShmDetach = 2, kShmPutImage = 3 };

struct ShmQueryVersion {
    std::uint8_t major, minor;
    std::uint16_t length;
};
struct ShmAttach {
    std::uint8_t major, minor;
    std::uint16_t length;
    std::uint32_t segment, shmid;
    std::uint8_t readOnly, pad[3];
};
struct ShmDetach {
    std::uint8_t major, minor;
    std::uint16_t length;
    std::uint32_t segment;
};
struct ShmPutImage {
    std::uint8_t major, minor;
    std::uint16_t length;
    std::uint32_t drawable, gc;
    std::uint16_t totalWidth, totalHeight, srcX, srcY, srcWidth, srcHeight;
    std::int16_t dstX, dstY;
    std::uint8_t depth, format, sendEvent, pad;
    std::uint32_t segment, offset;
};
static_assert(sizeof(ShmQueryVersion) == 4 && sizeof(ShmAttach) == 16 && sizeof(ShmDetach) == 8 &&
              sizeof(ShmPutImage) == 40);

// ---- DAMAGE ---------------------------------------------------------------------------------------

enum : std::uint8_t { kDamageQueryVersion = 0, kDamageCreate = 1, kDamageDestroy = 2, kDamageSubtract = 3 };
enum : std::uint8_t { kReportRawRectangles = 0, kReportNonEmpty = 3 };

struct DamageQueryVersion {
    std::uint8_t major, minor;
    std::uint16_t length;
    std::uint32_t clientMajor, clientMinor;
};
struct DamageCreate {
    std::uint8_t major, minor;
    std::uint16_t length;
    std::uint32_t damage, drawable;
    std::uint8_t level, pad[3];
};
struct DamageDestroy {
    std::uint8_t major, minor;
    std::uint16_t length;
    std::uint32_t damage;
};
struct DamageSubtract {
    std::uint8_t major, minor;
    std::uint16_t length;
    std::uint32_t damage, repair, parts;
};
static_assert(sizeof(DamageQueryVersion) == 12 && sizeof(DamageCreate) == 16 && sizeof(DamageDestroy) == 8 &&
              sizeof(DamageSubtract) == 16);

// ---- XTEST ----------------------------------------------------------------------------------------

enum : std::uint8_t { kXTestFakeInput = 2 };

struct XTestFakeInput {
    std::uint8_t major, minor;
    std::uint16_t length;
    std::uint8_t type, detail;
    std::uint16_t pad0;
    std::uint32_t time, root, pad1, pad2;
    std::int16_t rootX, rootY;
    std::uint32_t pad3;
    std::uint16_t pad4;
    std::uint8_t pad5, deviceId;
};
static_assert(sizeof(XTestFakeInput) == 36);

// Queues a request of the extension; xcb fills in its major opcode and length and numbers it.
// flags: XCB_REQUEST_CHECKED for one whose reply or error is waited for. Returns its sequence number.
template <typename Request>
unsigned send(xcb_connection_t* c, xcb_extension_t* extension, std::uint8_t opcode, Request& request, int flags,
              bool hasReply) {
    // xcb_send_request writes its own header into the two iovecs before the ones it is given
    // (vector[-1] and vector[-2]): the request goes in the third of three, and parts + 2 is passed.
    iovec parts[3];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    const xcb_protocol_request_t info{1, extension, opcode, static_cast<std::uint8_t>(hasReply ? 0 : 1)};
    return xcb_send_request(c, flags, parts + 2, &info);
}

}  // namespace tam::x11

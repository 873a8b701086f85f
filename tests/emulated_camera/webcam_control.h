#pragma once

// The memory an emulated webcam shares between the test that plays it (EmulatedWebcams) and the
// preload library that answers for its device node in the program under test, which may be
// another process. One file per node under $UMOCKDEV_DIR/emulated-webcams/, mapped by both.
// Plain data and lock-free atomics only, so that the layout means the same in both.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>

namespace orvanti::emulated {

inline constexpr std::uint32_t controlMagic = 0x3143574f;  // "OWC1"
inline constexpr const char* controlFolder = "emulated-webcams";

inline constexpr int maxModes = 16;
inline constexpr int maxIntervals = 4;
inline constexpr std::uint32_t maxWidth = 1920;
inline constexpr std::uint32_t maxHeight = 1080;
inline constexpr std::uint32_t maxRowPadding = 256;
inline constexpr std::uint32_t maxPictureBytes = (maxWidth * 2 + maxRowPadding) * maxHeight;

// One pixel format at one frame size, and the frame intervals offered there (the first is the
// default after setting the format).
struct Mode {
    std::uint32_t pixelFormat;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t intervalCount;
    std::uint32_t intervals[maxIntervals][2];  // numerator, denominator (seconds)
};

// One frame as the sensor sends it: already in the device's format, so that the program under
// test pays for decoding it and nothing else.
struct Picture {
    std::uint32_t pixelFormat;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bytesPerLine;  // 0 for compressed formats
    std::uint32_t size;
    std::uint8_t data[maxPictureBytes];
};

struct Control {
    std::uint32_t magic;

    // What the camera is; written before it is plugged in.
    char driver[16];
    char card[32];
    char busInfo[32];
    std::uint32_t modeCount;
    Mode modes[maxModes];
    std::uint32_t rowPadding;    // bytes after every row of an uncompressed frame
    std::uint32_t metadataOnly;  // the camera's second node, which carries no video

    // Pluggings so far; a handle opened under an earlier one is dead (ENODEV).
    std::atomic<std::uint32_t> instance;
    std::atomic<std::uint32_t> plugged;

    // What the test switches.
    std::atomic<std::int32_t> openError;       // every open fails with this errno; 0: it opens
    std::atomic<std::uint32_t> heldElsewhere;  // another program streams: format, rate, buffers
                                               // and streaming are refused with EBUSY
    std::atomic<std::uint32_t> stalled;        // streams, but no frame comes

    // Futex words: the device's streaming threads wait on the first, the test's frame feeder on
    // the second. Each is bumped (and woken) on a change the waiter must see.
    std::atomic<std::uint32_t> deviceWake;
    std::atomic<std::uint32_t> feederWake;

    // What the device reports.
    std::atomic<std::uint32_t> handles;   // open now
    std::atomic<std::uint32_t> mappings;  // buffer mappings alive
    std::atomic<std::uint32_t> buffers;   // buffers allocated
    std::atomic<std::uint32_t> streaming;
    std::atomic<std::uint32_t> pixelFormat;  // the format set last (the first mode's before)
    std::atomic<std::uint32_t> width;
    std::atomic<std::uint32_t> height;
    std::atomic<std::uint32_t> bytesPerLine;
    std::atomic<std::uint32_t> intervalNumerator;
    std::atomic<std::uint32_t> intervalDenominator;
    std::atomic<std::uint64_t> framesDelivered;

    // Two pictures: `current` names the one to read. A slot's sequence is odd while it is being
    // written; a reader that sees it change reads again.
    std::atomic<std::uint32_t> current;
    struct Slot {
        std::atomic<std::uint32_t> sequence;
        Picture picture;
    } pictureSlots[2];
};

inline long futexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen,
                      const timespec* timeout) {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    // Shared between processes: not FUTEX_PRIVATE_FLAG.
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, seen, timeout,
                     nullptr, 0);
}

inline void futexWakeAll(std::atomic<std::uint32_t>& word) {
    word.fetch_add(1, std::memory_order_release);
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, 1 << 30, nullptr,
              nullptr, 0);
}

}  // namespace orvanti::emulated

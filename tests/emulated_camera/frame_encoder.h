#pragma once

// A picture turned into what a webcam sends for it: fitted to the frame size the program chose,
// then packed as YUYV or compressed as Motion-JPEG.
#include <cstdint>
#include <vector>

#include "platform/camera.h"

namespace orvanti::emulated {

// `picture` scaled to `height` rows, keeping its proportions, and centred in a frame of `width`
// columns; what falls outside is cut off, columns left over repeat the picture's edge (a wider
// sensor sees more of the same scene).
platform::ImageBuffer fitted(const platform::ImageBuffer& picture, int width, int height);

// YUYV 4:2:2 that libv4lconvert reads back as the picture (its conversion is its own rounding of
// BT.601), each row followed by `rowPadding` bytes of 0xA5 that a reader must skip. The two
// pixels of a pair share the mean of their chroma.
std::vector<std::uint8_t> toYuyv(const platform::ImageBuffer& image, std::uint32_t rowPadding);

// A baseline JPEG as UVC cameras send it: 4:2:2, the standard Huffman tables left out of the
// stream (decoders supply them).
std::vector<std::uint8_t> toMjpeg(const platform::ImageBuffer& image, int quality = 90);

}  // namespace orvanti::emulated

/*
 * Turns an RGB ImageBuffer into the bytes a camera sends. fitted scales it to the frame size, and
 * its result feeds toYuyv, which packs 4:2:2 pairs with optional row padding, or toMjpeg, which
 * compresses with libjpeg in memory and strips the Huffman-table segments.
 */
#include "emulated_camera/frame_encoder.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvanti::emulated {

platform::ImageBuffer fitted(const platform::ImageBuffer& picture, int width, int height) {
    platform::ImageBuffer out;
    out.width = width;
    out.height = height;
    out.stride = static_cast<std::size_t>(width) * 3;
    out.pixels.assign(out.stride * static_cast<std::size_t>(height), 0);
    if (picture.width <= 0 || picture.height <= 0) return out;
    const double scale = static_cast<double>(height) / picture.height;
    const double left = (width - picture.width * scale) / 2;
    for (int y = 0; y < height; ++y) {
        // For scale 1.5, y 0 reads row 0 and y 719 reads row 479.
        const int sy = std::clamp(static_cast<int>((y + 0.5) / scale), 0, picture.height - 1);
        const std::uint8_t* row =
            picture.pixels.data() + static_cast<std::size_t>(sy) * picture.stride;
        std::uint8_t* to = out.pixels.data() + static_cast<std::size_t>(y) * out.stride;
        for (int x = 0; x < width; ++x) {
            const int sx = std::clamp(static_cast<int>(std::floor((x + 0.5 - left) / scale)), 0,
                                      picture.width - 1);
            std::copy_n(row + static_cast<std::size_t>(sx) * 3, 3,
                        to + static_cast<std::size_t>(x) * 3);
        }
    }
    return out;
}

namespace {

std::uint8_t clamp8(double v) {
    // Rounds, then clamps to 0..255.
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

std::vector<std::uint8_t> toYuyv(const platform::ImageBuffer& image, std::uint32_t rowPadding) {
    const std::size_t line = static_cast<std::size_t>(image.width) * 2 + rowPadding;
    // Padding bytes, and the last column of an odd width, keep the 0xA5 fill.
    std::vector<std::uint8_t> out(line * static_cast<std::size_t>(image.height), 0xA5);
    // The inverse of libv4lconvert's reading: R = Y + 1.5 V', G = Y - (3 U' + 6 V') / 8,
    // B = Y + 129 U' / 64, with U' and V' the chroma less 128.
    constexpr double ub = 129.0 / 64, vr = 1.5, ug = 3.0 / 8, vg = 6.0 / 8;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.stride;
        std::uint8_t* to = out.data() + static_cast<std::size_t>(y) * line;
        for (int x = 0; x + 1 < image.width; x += 2) {
            double u = 0, v = 0;
            for (int i = 0; i < 2; ++i) {
                const std::uint8_t* p = row + static_cast<std::size_t>(x + i) * 3;
                const double r = p[0], g = p[1], b = p[2];
                // Solving G = Y - ug/ub (B - Y) - vg/vr (R - Y) for Y gives this. Grey 128,128,128
                // gives luma 128 and zero chroma, i.e. bytes 128.
                const double luma = (g + vg / vr * r + ug / ub * b) / (1 + vg / vr + ug / ub);
                to[static_cast<std::size_t>(x + i) * 2] = clamp8(luma);
                u += (b - luma) / ub;
                v += (r - luma) / vr;
            }
            // Each pair stores Y0 U Y1 V, with U and V averaged over both pixels.
            to[static_cast<std::size_t>(x) * 2 + 1] = clamp8(u / 2 + 128);
            to[static_cast<std::size_t>(x) * 2 + 3] = clamp8(v / 2 + 128);
        }
    }
    return out;
}

std::vector<std::uint8_t> toMjpeg(const platform::ImageBuffer& image, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Luma sampled 2x1 against the 1x1 chroma of jpeg_set_defaults gives 4:2:2.
    info.comp_info[0].h_samp_factor = 2;
    info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPLE*>(image.pixels.data() + info.next_scanline * image.stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);

    // Drop the DHT segments: the standard tables, which UVC cameras leave out.
    std::vector<std::uint8_t> out;
    out.reserve(size);
    std::size_t i = 0;
    // Walks the marker segments up to start-of-scan (FF DA). Each length counts itself, so FF C4
    // 00 1F skips 2 + 31 = 33 bytes. Everything from start-of-scan on is copied unchanged.
    while (i + 3 < size && memory[i] == 0xFF && memory[i + 1] != 0xDA) {
        const std::size_t length =
            2 + (static_cast<std::size_t>(memory[i + 2]) << 8 | memory[i + 3]);
        if (memory[i + 1] == 0xD8) {  // start of image: no length
            out.insert(out.end(), memory + i, memory + i + 2);
            i += 2;
            continue;
        }
        if (memory[i + 1] != 0xC4) out.insert(out.end(), memory + i, memory + i + length);
        i += length;
    }
    out.insert(out.end(), memory + i, memory + size);
    std::free(memory);
    return out;
}

}  // namespace orvanti::emulated

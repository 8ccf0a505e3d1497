/*
 * Turns PNG bytes held in memory, among them the embedded tray icon, into tightly packed RGBA
 * pixels through libpng's simplified API.
 */
#include "app/tray_icon_image.hpp"

#include <cstring>

#include <png.h>

namespace zarvi {
namespace embedded {
// A const at namespace scope is local to its source file unless declared extern, which lets this
// name refer to a definition elsewhere.
extern const std::span<const unsigned char> tray_icon_png;
}

std::expected<platform::RgbaImage, std::string> decode_png_rgba(std::span<const unsigned char> png) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        return std::unexpected(std::string(image.message));
    }
    // Must be set before PNG_IMAGE_SIZE, which derives the bytes per pixel from it: 32 x 32 pixels
    // give 32 * 32 * 4 = 4096 bytes.
    image.format = PNG_FORMAT_RGBA;
    platform::RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    // The row stride of 0 means rows without padding, matching the buffer size above; RGBA output
    // needs neither a background colour nor a colour map.
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return std::unexpected(message);
    }
    return out;
}

std::expected<platform::RgbaImage, std::string> decode_tray_icon_image() {
    return decode_png_rgba(embedded::tray_icon_png);
}

}  // namespace zarvi

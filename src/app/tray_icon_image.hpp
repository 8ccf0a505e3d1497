#pragma once

#include <expected>
#include <span>
#include <string>

#include "platform/tray.hpp"

namespace zarvi {

// Decodes a PNG into 8-bit RGBA pixels.
std::expected<platform::RgbaImage, std::string> decode_png_rgba(std::span<const unsigned char> png);

// The tray icon compiled into the program.
std::expected<platform::RgbaImage, std::string> decode_tray_icon_image();

}  // namespace zarvi

/*
 * Checks that the built-in tray icon decodes to 512 by 512 RGBA pixels and that bytes which are no
 * PNG are refused.
 */
#include <gtest/gtest.h>

#include "app/tray_icon_image.hpp"

namespace zarvi {
namespace {

TEST(TrayIconImage, DecodesTheBuiltInIconTo512SquareRgba) {
    auto image = decode_tray_icon_image();
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 512u);
    EXPECT_EQ(image->height, 512u);
    EXPECT_EQ(image->pixels.size(), 512u * 512u * 4u);
    EXPECT_EQ(image->pixels[3], 0) << "the corner is transparent";
    // Row 256, column 256, four bytes to a pixel, plus 3 to reach the alpha byte.
    EXPECT_EQ(image->pixels[(256u * 512u + 256u) * 4u + 3u], 255) << "the centre is opaque";
}

TEST(TrayIconImage, RefusesBytesThatAreNoPng) {
    const unsigned char junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    EXPECT_FALSE(decode_png_rgba(junk));
}

}  // namespace
}  // namespace zarvi

#pragma once
// The UI bitmap: one atlas of small line-art pictures (rotation and service
// pictures, the backspace key, arrowheads, the scheme pictures and the
// built-in logo), and the two window icons. Everything here is drawn in code
// at first use; the screens copy sprites out of the atlas by their number.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace resources {

// Pixels as 32-bit words 0xAARRGGBB, row by row from the top, the layout of
// 32-bit image surfaces on this platform. Opaque pictures have alpha 0xFF.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // premultiplied by alpha
    bool alpha = false;                 // some pixels are (partly) transparent

    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// One picture of the atlas: its rectangle and its anchor, the point of the
// picture that painters place (an arrowhead's tip, the axis of the support,
// the middle of a symbol), relative to the rectangle's top left corner.
struct Sprite {
    int x, y, width, height;
    int anchorX, anchorY;
};

enum SpriteId : int {
    kSpriteLogo = 0,
    kSpriteBrackets = 1,   // hatched mounting brackets of the vertical machine
    kSpriteSupport = 2,    // bearing on its stand
    kSpriteClockwise = 3,  // rotation pictures, released
    kSpriteCounterClockwise = 4,
    kSpriteClockwisePressed = 5,
    kSpriteCounterClockwisePressed = 6,
    kSpriteArrowsHorizontal = 7,  // both horizontal arrowheads
    kSpriteArrowRight = 8,
    kSpriteArrowLeft = 9,
    kSpriteBackspace = 10,
    kSpriteArrowsVertical = 11,  // both vertical arrowheads
    kSpriteArrowDown = 12,
    kSpriteArrowUp = 13,
    kSpriteService = 14,  // gear and wrench
    kSpriteServicePressed = 15,
    kSpriteAxes = 16,  // axes x, y, z with the centre of mass
    kSpriteCentreOfMass = 17,
    kSpriteCentreOfMassBoxed = 18,
};
inline constexpr std::size_t spriteCount = 19;
inline constexpr int uiBitmapWidth = 270;
inline constexpr int uiBitmapHeight = 218;

// The sprite table, index = sprite number.
const std::array<Sprite, spriteCount>& sprites();
const Sprite& sprite(int id);

// The whole atlas (released pictures on a transparent ground), drawn once.
const Bitmap& uiBitmap();

// The window icons: the large one (32 x 32) and the small one (16 x 16),
// with transparency.
enum class Icon { Large, Small };
const Bitmap& icon(Icon which);

}  // namespace resources

/*
 * Checks the sprite table against fixed rectangles, then samples pixels of the atlas and the icons
 * to see that pictures lie where the table says. Pixels are packed with alpha in the top byte, so
 * a shift by 24 isolates it. The pixel tests rely on sprite positions and anchors from the same
 * table.
 */
#include <gtest/gtest.h>

#include "resources/Sprites.h"

namespace {

using resources::Sprite;

TEST(Sprites, TheTableHoldsTheAtlasRectangles) {
    const struct {
        // The order matters, since a sprite's index is its id. Overlaps are intended: the 28 wide
        // rectangle at 188,94 is also listed as two halves of 14, starting at 188 and 202.
        int x, y, width, height;
    } expected[] = {{0, 0, 148, 52},    {0, 52, 222, 40},   {0, 94, 124, 124},  {124, 94, 32, 32},
                    {156, 94, 32, 32},  {124, 126, 32, 32}, {156, 126, 32, 32}, {188, 94, 28, 12},
                    {188, 94, 14, 12},  {202, 94, 14, 12},  {124, 158, 48, 49}, {188, 106, 12, 28},
                    {188, 106, 12, 13}, {188, 120, 12, 14}, {222, 0, 48, 48},   {222, 48, 48, 48},
                    {188, 134, 80, 80}, {202, 107, 26, 26}, {230, 96, 40, 24}};
    // Stops the test on a differing count, as the loop below indexes both tables with one counter.
    ASSERT_EQ(std::size(expected), resources::spriteCount);
    for (std::size_t i = 0; i < resources::spriteCount; ++i) {
        const Sprite& s = resources::sprites()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(s.x, expected[i].x);
        EXPECT_EQ(s.y, expected[i].y);
        EXPECT_EQ(s.width, expected[i].width);
        EXPECT_EQ(s.height, expected[i].height);
        // Right and bottom edges are exclusive, so a sprite may end exactly at the bitmap's
        // border. An anchor may likewise equal the width or height.
        EXPECT_LE(s.x + s.width, resources::uiBitmapWidth);
        EXPECT_LE(s.y + s.height, resources::uiBitmapHeight);
        EXPECT_GE(s.anchorX, 0);
        EXPECT_LE(s.anchorX, s.width);
        EXPECT_GE(s.anchorY, 0);
        EXPECT_LE(s.anchorY, s.height);
    }
}

TEST(Sprites, EveryPictureIsDrawnOnTheGroundItLiesOn) {
    const auto& atlas = resources::uiBitmap();
    ASSERT_EQ(atlas.width, resources::uiBitmapWidth);
    ASSERT_EQ(atlas.height, resources::uiBitmapHeight);
    // This pixel lies outside every rectangle in the table, so it serves as the sample of bare
    // ground.
    const std::uint32_t ground = atlas.at(269, 217);
    for (std::size_t i = 0; i < resources::spriteCount; ++i) {
        const Sprite& s = resources::sprites()[i];
        // Counts pixels that are at least half opaque and dark. More than ten are required, so a
        // rectangle over empty ground fails.
        int ink = 0;
        for (int y = s.y; y < s.y + s.height; ++y)
            for (int x = s.x; x < s.x + s.width; ++x)
                if ((atlas.at(x, y) >> 24) >= 0x80 && (atlas.at(x, y) & 0xFFFFFF) < 0x606060) ++ink;
        EXPECT_GT(ink, 10) << "sprite " << i;
    }
    using namespace resources;
    // Released pictures show what they are drawn on around them; pressed
    // ones carry the pressed face's grey.
    EXPECT_TRUE(atlas.alpha);
    EXPECT_EQ(ground >> 24, 0u);
    for (int id : {kSpriteClockwise, kSpriteService, kSpriteBackspace, kSpriteSupport})
        EXPECT_EQ(atlas.at(sprite(id).x, sprite(id).y) >> 24, 0u) << "sprite " << id;
    for (int id : {kSpriteClockwisePressed, kSpriteServicePressed})
        EXPECT_EQ(atlas.at(sprite(id).x, sprite(id).y), 0xFF96989Au) << "sprite " << id;
    // Arrowheads: the tip (the anchor) is inked, the opposite corner of the
    // tip's edge is ground.
    const Sprite& right = sprite(kSpriteArrowRight);
    // Looks two pixels inward from the tip, to the left here and downward for the up arrow, and
    // tests the lowest colour byte alone.
    EXPECT_LT(atlas.at(right.x + right.anchorX - 2, right.y + right.anchorY) & 0xFF, 0x80u);
    EXPECT_EQ(atlas.at(right.x + right.width - 1, right.y), ground);
    const Sprite& up = sprite(kSpriteArrowUp);
    EXPECT_LT(atlas.at(up.x + up.anchorX, up.y + up.anchorY + 2) & 0xFF, 0x80u);
    EXPECT_EQ(atlas.at(up.x, up.y), ground);
}

TEST(Sprites, IconsAreRoundWithTransparentCorners) {
    for (auto which : {resources::Icon::Large, resources::Icon::Small}) {
        const auto& icon = resources::icon(which);
        // The sample at size / 2 in row 1 is (16, 1) or (8, 1): the top of the circle, opaque
        // there while the corner is fully transparent.
        const int size = which == resources::Icon::Large ? 32 : 16;
        ASSERT_EQ(icon.width, size);
        ASSERT_EQ(icon.height, size);
        EXPECT_EQ(icon.at(0, 0) >> 24, 0u);
        EXPECT_EQ(icon.at(size / 2, 1) >> 24, 0xFFu);
    }
}

}  // namespace

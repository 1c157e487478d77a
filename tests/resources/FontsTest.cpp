/*
 * Checks that each listed font id leads to the expected file on this machine and to its measured
 * cell factor, which emSize() multiplies by the requested size. It needs those fonts installed.
 */
#include <gtest/gtest.h>

#include "resources/Fonts.h"

namespace {

using resources::FontId;

// The cell factors measured on Debian 12 for the stand-in faces.
struct FaceCase {
    FontId id;
    const char* fileEnd;
    // Zero means that the factor is not compared, as for FontId::Technic.
    double emPerCell;
};

TEST(Fonts, EveryFaceIsFoundWithItsCellFactor) {
    const FaceCase cases[] = {
        {FontId::ProtocolRegular, "RobotoCondensed-Regular.ttf", 0.7582},
        {FontId::ProtocolBold, "RobotoCondensed-Bold.ttf", 0.7582},
        {FontId::TextRegular, "Carlito-Regular.ttf", 0.8192},
        {FontId::TextBold, "Carlito-Bold.ttf", 0.8192},
        {FontId::Display, "PTS75F.ttf", 0.7728},
        {FontId::Technic, "PTN77F.ttf", 0.0},
    };
    for (const auto& c : cases) {
        const auto& file = resources::fontFile(c.id);
        SCOPED_TRACE(resources::fontFace(c.id).name);
        ASSERT_FALSE(file.path.empty());
        EXPECT_TRUE(file.path.string().ends_with(c.fileEnd)) << file.path;
        if (c.emPerCell > 0) {
            EXPECT_NEAR(file.emPerCell, c.emPerCell, 0.0005);
        }
        // The size grows in proportion to the factor: a cell of 100 at about 0.7582 gives about
        // 75.82.
        EXPECT_NEAR(resources::emSize(c.id, 100), 100 * file.emPerCell, 1e-9);
    }
}

TEST(Fonts, AFamilyThatIsNotInstalledIsNotFound) {
    // fontconfig substitutes another face; that must not count as found.
    const auto file = resources::findFontFile("No Such Family Here", 400);
    EXPECT_TRUE(file.path.empty());
    // With no font found the factor is 1, which leaves a size unchanged when multiplied.
    EXPECT_DOUBLE_EQ(file.emPerCell, 1.0);
}

}  // namespace

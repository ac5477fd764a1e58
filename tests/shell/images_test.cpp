/*
 * Checks the list of game pictures: finding them by name, cutting them into numbered patterns, and
 * the row shifts of the wave effect. Drawing goes to a fake display that records each copy, so a
 * test can read which part of a picture was used. Surfaces must be made from a display before
 * anything is drawn.
 */
#include <gtest/gtest.h>

#include "shell/errors.h"
#include "shell/images.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

TEST(ImageList, FindsNamesWhateverTheirCaseAndNamesTheMissingOne) {
    TDXImageList list;
    list.add().Name = "cuadro";
    list.add().Name = "Solido";
    EXPECT_EQ(&list.Find("Cuadro"), &list.Find("cuadro"));
    EXPECT_EQ(list.Find("SOLIDO").Name, "Solido");
    try {
        list.Find("Nada");
        // Reached only if Find did not throw. The message is wanted too, which is why the
        // exception is caught by hand.
        FAIL();
    } catch (const GameError& e) {
        EXPECT_STREQ(e.what(), "Image 'Nada' not found");
    }
}

TEST(ImageList, PatternsRunRowByRowAndIndexesOutsideDrawNothing) {
    FakeResources resources;
    // Patterns here are 60 wide: three take 180 of the 219 columns and 39 remain.
    resources.files["Explosion.bmp"] = bitmapFile(219, 30);
    resources.files["Star.bmp"] = bitmapFile(128, 64);
    TDXImageList list;
    loadGameImages(list, resources);
    ASSERT_EQ(list.Items.size(), 16u);
    const TPictureCollectionItem& explosion = list.Find("Explosion");
    EXPECT_EQ(explosion.PatternCount(), 3) << "the 39 columns at the right are no pattern";
    const TPictureCollectionItem& star = list.Find("Star");
    EXPECT_EQ(star.PatternCount(), 32);
    EXPECT_TRUE(star.StoredAsDib);
    EXPECT_FALSE(list.Find("barra").picturePresent()) << "no stored picture";
    EXPECT_EQ(list.Find("presenta").TransparentColor, -1);

    FakeDisplay display;
    list.makeSurfaces(display);
    star.Draw(display, 5, 6, 10);  // column 2, row 1 of 8 x 4
    star.Draw(display, 0, 0, 32);
    star.Draw(display, 0, 0, -1);
    explosion.Draw(display, 1, 2, 2);
    // Five calls left two copies: 32 and -1 lie outside 0..31, and the draw after releaseSurfaces
    // comes later. Pattern 10 is 10 % 8 = 2 across and 10 / 8 = 1 down, so with 16-pixel patterns
    // it starts at (32, 16).
    ASSERT_EQ(display.draws.size(), 2u);
    EXPECT_EQ(display.draws[0].sx, 32);
    EXPECT_EQ(display.draws[0].sy, 16);
    EXPECT_EQ(display.draws[0].dx, 5);
    EXPECT_EQ(display.draws[1].sx, 120);
    EXPECT_EQ(display.draws[1].w, 60);
    list.releaseSurfaces();
    star.Draw(display, 0, 0, 0);
    EXPECT_EQ(display.draws.size(), 2u) << "no surface without a display";
}

TEST(ImageList, WaveRowsFollowTheSineAndRepeat) {
    // 168 rows, a swing of 2 pixels, a cycle of 80 rows, and a phase that counts 256 to the cycle.
    const std::vector<int> shifts = waveShifts(168, 2, 80, 0);
    EXPECT_EQ(shifts[0], 0);
    EXPECT_EQ(shifts[20], 2);   // a quarter cycle: 20 * 256 / 80 = 64
    EXPECT_EQ(shifts[60], -2);  // three quarters
    EXPECT_EQ(shifts[80], shifts[0]);
    for (int s : shifts) EXPECT_LE(std::abs(s), 2);
    // The phase moves the wave along; 64 frames of 4 bring it back.
    EXPECT_EQ(waveShifts(168, 2, 80, 4 * 64), shifts);
    EXPECT_NE(waveShifts(168, 2, 80, 4), shifts);
}

}  // namespace
}  // namespace tam::test

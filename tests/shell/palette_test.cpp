/*
 * Checks how one table of 256 colours is built from the palettes of the listed pictures. Entries 0
 * to 7 and 248 to 255 are fixed. The 240 between them are filled in list order with colours the
 * table does not hold yet, stay black if unused, and once they are full further colours are
 * dropped.
 */
#include <gtest/gtest.h>

#include "shell/form.h"

namespace tam::test {
namespace {

// The table stores blue, green, red and a fourth byte; this turns an entry back into red, green,
// blue.
Color entry(const TDXImageList& list, int i) {
    return Color{list.ColorTable[i][2], list.ColorTable[i][1], list.ColorTable[i][0]};
}

// Adds an 8 by 8 picture with the given palette. The dib flag selects between the two stored
// forms, which hand over their colours differently.
TPictureCollectionItem& picture(TDXImageList& list, bool dib, int bits, std::vector<Color> colors) {
    TPictureCollectionItem& item = list.add();
    BitmapInfo info;
    info.width = info.height = 8;
    info.bitsPerPixel = bits;
    info.colorTable = std::move(colors);
    item.StoredAsDib = dib;
    item.setPictureInfo(info);
    return item;
}

TEST(ImagePalette, HasItsSixteenFixedEntriesAndBlackAtZero) {
    TDXImageList list;
    buildImagePalette(list);
    const struct {
        int i;
        Color c;
    } fixed[] = {{0, {0, 0, 0}},       {1, {128, 0, 0}},     {7, {192, 192, 192}}, {248, {128, 128, 128}},
                 {249, {255, 0, 0}},   {253, {255, 0, 255}}, {255, {255, 255, 255}}};
    for (const auto& f : fixed) EXPECT_EQ(entry(list, f.i), f.c) << f.i;
    for (int i = 0; i < 256; ++i) EXPECT_EQ(list.ColorTable[i][3], 0);
}

// The first picture puts a in entry 8 and b in 9, and its fuchsia matches entry 253. In the last
// one only c is new, so it takes 10.
TEST(ImagePalette, SharesColoursAndTakesThemInListOrder) {
    TDXImageList list;
    const Color a{10, 20, 30}, b{40, 50, 60}, c{70, 80, 90};
    picture(list, false, 8, {a, b, clFuchsia});  // fuchsia is a fixed entry already
    list.add();                                   // no picture: skipped
    picture(list, false, 24, {});                 // a deep bitmap has no palette
    picture(list, false, 4, {b, c, a});
    buildImagePalette(list);
    EXPECT_EQ(entry(list, 8), a);
    EXPECT_EQ(entry(list, 9), b);
    EXPECT_EQ(entry(list, 10), c) << "b and a share their entries";
    EXPECT_EQ(entry(list, 11), clBlack) << "still free";
}

TEST(ImagePalette, TheListsOwnFormGivesAll256EntriesAndOverflowIsDropped) {
    TDXImageList list;
    std::vector<Color> many;
    // Gives 300 different colours: red repeats after 256, but green then goes from 0 to 1. A blue
    // of 7 keeps them apart from black.
    for (int i = 0; i < 300; ++i) many.push_back(Color{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>(i / 256), 7});
    std::vector<Color> first(many.begin(), many.begin() + 200);
    picture(list, true, 8, first);  // 200 colours, padded to 256 with black, which is there already
    // The first 200 fill entries 8 to 207. Of these 100, 40 fit in 208 to 247, and many[240] to
    // many[299] are dropped.
    picture(list, false, 8, std::vector<Color>(many.begin() + 200, many.end()));
    picture(list, false, 8, {Color{1, 2, 3}});  // after the table is full: not even looked at
    buildImagePalette(list);
    EXPECT_EQ(entry(list, 8), many[0]);
    EXPECT_EQ(entry(list, 207), many[199]);
    EXPECT_EQ(entry(list, 247), many[239]) << "the last free entry";
    for (int i = 0; i < 256; ++i) {
        EXPECT_NE(entry(list, i), many[240]) << "dropped colours are gone";
        EXPECT_NE(entry(list, i), many[299]);
    }
    // A DIB deeper than 8 bits gives nothing.
    TDXImageList deep;
    picture(deep, true, 24, {Color{9, 9, 9}});
    buildImagePalette(deep);
    EXPECT_EQ(entry(deep, 8), clBlack);
}

}  // namespace
}  // namespace tam::test

/*
 * Paints the pictures of the image list and two sample screens onto one sheet. drawContactSheet
 * loads the list, decodes the bitmaps into a Pictures object, places the tiles in a left column to
 * learn the height, and then paints the tiles and, to their right, the two scenes. Tiles and
 * scenes read the same Pictures, so a pattern outlined on a tile is the rectangle a scene would
 * cut out. A bitmap that is not found stays a null image and is skipped in drawing. The random
 * star fields start from fixed seeds, which keeps the sheet repeatable.
 */
#include "assets/contact_sheet.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "shell/images.h"

namespace tam {

namespace {

// A picture as the game draws it: its transparent colour left out.
QImage keyed(const TPictureCollectionItem& item, ByteView bmp) {
    QImage image;
    image.loadFromData(bmp.data(), static_cast<int>(bmp.size()), "BMP");
    // Gives every pixel 32 bits with an alpha byte, which the loop below relies on. A bitmap that
    // fails to load stays null with height 0, so the loop does not run.
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (!item.Transparent || item.TransparentColor < 0) return image;
    // TransparentColor holds red in its lowest byte, the reverse of QRgb: 0xFF8040 means red 0x40,
    // green 0x80 and blue 0xFF.
    const QRgb key = qRgb(item.TransparentColor & 0xFF, (item.TransparentColor >> 8) & 0xFF,
                          (item.TransparentColor >> 16) & 0xFF);
    // Compares the three colour bytes without alpha and writes 0, a fully transparent pixel, on a
    // match.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
    }
    return image;
}

// The background that shows through transparent parts. Cells may overrun the rectangle: at width
// 100, 13 cells of 8 reach 104, and the clip cuts them off. Save and restore keep that clip from
// later drawing.
void checker(QPainter& p, const QRect& r, int cell) {
    p.save();
    p.setClipRect(r);
    for (int y = r.top(); y <= r.bottom(); y += cell)
        for (int x = r.left(); x <= r.right(); x += cell)
            p.fillRect(
                x, y, cell, cell,
                ((x - r.left()) / cell + (y - r.top()) / cell) % 2 ? QColor(58, 58, 66) : QColor(40, 40, 48));
    p.restore();
}

// A tiny fixed generator for the scenes, so the sheet looks the same each time.
struct SceneRandom {
    std::uint32_t s = 12345;
    // Returns 0 to n - 1; n must be above zero. The unsigned product wraps by design, and the
    // upper half is used because the low bits of such a generator repeat quickly. From 12345 the
    // first step yields 54236 there, so below(100) is 36.
    int below(int n) {
        s = s * 1103515245u + 12345u;
        return static_cast<int>((s >> 16) % static_cast<std::uint32_t>(n));
    }
};

// Both maps use the picture's name as key. The item pointers are borrowed from the image list,
// which has to outlive this object.
struct Pictures {
    std::map<std::string, QImage> images;
    std::map<std::string, const TPictureCollectionItem*> items;
    const QImage& image(const std::string& name) const { return images.at(name); }
    // Patterns are counted along a row, then downwards. In a picture 128 wide with patterns 32
    // wide there are 4 columns, so index 5 is column 1 of row 1. The minimum of one column keeps
    // the division valid for a picture narrower than its pattern.
    QRect pattern(const std::string& name, int index) const {
        const TPictureCollectionItem& item = *items.at(name);
        const int pw = item.patternWidth(), ph = item.patternHeight();
        const int columns = std::max(1, item.Width() / pw);
        return QRect((index % columns) * pw, (index / columns) * ph, pw, ph);
    }
    bool has(const std::string& name) const { return images.count(name) && !images.at(name).isNull(); }
    void draw(QPainter& p, int x, int y, const std::string& name, int index = 0) const {
        if (has(name)) p.drawImage(QPoint(x, y), image(name), pattern(name, index));
    }
};

// Draws three layers of 10 by 40 cells, 16 pixels apart. The picture needs at least 8 patterns, or
// count / 8 would pass zero to below.
void starField(QPainter& p, const Pictures& pics, const QRect& area, SceneRandom& rnd) {
    if (!pics.has("Star")) return;
    const int count = pics.items.at("Star")->PatternCount();
    const int starts[3] = {10, 30, 40}, ks[3] = {8, 4, 2};
    p.save();
    p.setClipRect(area);
    for (int layer = 0; layer < 3; ++layer)
        for (int row = 0; row < 10; ++row)
            for (int col = 0; col < 40; ++col) {
                // Picks from the last patterns: of 16, the first layer uses 14 and 15, the third 8
                // to 15. Drawn before the test below, so that a cell uses up two random numbers
                // whether or not it shows a star; swapping the lines changes the whole sky.
                const int pattern = count - 1 - rnd.below(count / ks[layer]);
                // Lets 95 to 99 through, about one cell in twenty.
                if (rnd.below(100) < 95) continue;
                // One block is 160 pixels high, so it is repeated to fill 480. The copy at -1
                // covers the strip above the layer's start, and the clip trims what sticks out.
                for (int rep = -1; rep < 3; ++rep)
                    pics.draw(p, area.left() + col * 16, area.top() + starts[layer] + row * 16 + rep * 160,
                              "Star", pattern);
            }
    p.restore();
}

void walls(QPainter& p, const Pictures& pics, int ox, int oy) {
    pics.draw(p, ox, oy, "Horizontal");
    pics.draw(p, ox, oy, "Vertical");
    pics.draw(p, ox + 628, oy, "Vertical");
}

void playScene(QPainter& p, const Pictures& pics, int ox, int oy) {
    const QRect area(ox, oy, 640, 480);
    p.fillRect(area, Qt::black);
    SceneRandom rnd;
    starField(p, pics, area, rnd);
    walls(p, pics, ox, oy);
    // One character is a cell of 62 by 32 pixels, and a space leaves it empty. Row 4, column 4
    // starts at 260, 178 within the scene.
    const char* rows[8] = {"2222222222", "3333333333", "3311111133", "1111111111",
                           "1111 11111", "11 1111 11", "  2    2  ", "          "};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 10; ++c) {
            const char k = rows[r][c];
            const int x = ox + 12 + c * 62, y = oy + 50 + r * 32;
            if (k == '1') pics.draw(p, x, y, "cuadro");
            if (k == '2') pics.draw(p, x, y, "Solido");
            if (k == '3') pics.draw(p, x, y, "nocortado");
        }
    // A brick exploding where a gap is.
    pics.draw(p, ox + 12 + 4 * 62, oy + 50 + 4 * 32, "Explosion", 1);
    // Row 5, column 2 is a space in the table above; both explosions have to move along if the
    // gaps do.
    pics.draw(p, ox + 12 + 2 * 62, oy + 50 + 5 * 32, "Explosion", 0);
    pics.draw(p, ox + 262, oy + 434, "barra");
    pics.draw(p, ox + 400, oy + 300, "spread");
    pics.draw(p, ox + 15, oy + 1, "vida");
    p.setPen(QColor(255, 255, 0));
    QFont font("Liberation Serif");
    font.setPixelSize(16);
    font.setBold(true);
    font.setItalic(true);
    p.setFont(font);
    p.drawText(ox + 30, oy + 14, "3");
    p.drawText(ox + 250, oy + 14, "Points: 4200");
}

void titleScene(QPainter& p, const Pictures& pics, int ox, int oy) {
    const QRect area(ox, oy, 640, 480);
    p.fillRect(area, Qt::black);
    // Another seed than the play scene's, for a different sky.
    SceneRandom rnd{777};
    starField(p, pics, area, rnd);
    walls(p, pics, ox, oy);
    if (pics.has("presenta")) {
        const QImage& pr = pics.image("presenta");
        pics.draw(p, ox + 320 - pr.width() / 2, oy + 40, "presenta");
    }
    if (pics.has("NombreJuego")) pics.draw(p, ox + 70, oy + 156, "NombreJuego");
    // The paddle exploding, for scale.
    pics.draw(p, ox + 272, oy + 374, "Explosion2", 1);
}

}  // namespace

// Replaces whatever sheet held. The painter works on it until the function returns, so the caller
// can save it afterwards.
void drawContactSheet(const Resources& resources, QImage& sheet) {
    TDXImageList list;
    loadGameImages(list, resources);
    Pictures pics;
    for (const auto& item : list.Items) {
        pics.items[item->Name] = item.get();
        const ByteView bmp = resources.find(item->Name + ".bmp");
        pics.images[item->Name] = bmp.empty() ? QImage() : keyed(*item, bmp);
    }

    // Puts the scenes at 820 + 32 = 852, which makes the sheet 852 + 640 + 16 = 1508 pixels wide.
    const int margin = 16, columnWidth = 820, sceneX = columnWidth + 2 * margin;
    const int sheetWidth = sceneX + 640 + margin;
    // Lay the tiles out first to know the height.
    struct Tile {
        const TPictureCollectionItem* item;
        int x, y, scale;
    };
    std::vector<Tile> tiles;
    int x = margin, y = margin, rowHeight = 0;
    const int labelHeight = 30;
    for (const auto& item : list.Items) {
        // At least 1, because the area divides 40000 below. The scale aims at about that many
        // pixels: 32 x 32 gives the root of 39.06, 6.25, cut to 6, while 640 x 480 gives 0, raised
        // to 1.
        const int w = std::max(1, item->Width()), h = std::max(1, item->Height());
        // Small pictures enlarged, within the column and a sensible height.
        int scale = std::clamp(static_cast<int>(std::sqrt(40000.0 / (w * h))), 1, 6);
        while (scale > 1 && (w * scale > columnWidth - 2 * margin || h * scale > 500)) --scale;
        // Small pictures still get 150 pixels, to leave room for their labels.
        const int tw = std::max(w * scale, 150), th = h * scale + labelHeight;
        // A tile at 700 that is 150 wide would end at 850, so it starts a new row. The test on x
        // keeps a tile too wide for the column from leaving an empty row before it.
        if (x + tw > columnWidth && x > margin) {
            x = margin;
            y += rowHeight + margin;
            rowHeight = 0;
        }
        tiles.push_back({item.get(), x, y, scale});
        x += tw + margin;
        rowHeight = std::max(rowHeight, th);
    }
    const int tilesBottom = y + rowHeight + margin;
    // The scenes need 16 + 2 * (480 + 30 + 16) = 1068 pixels, even when the tiles end higher.
    const int sheetHeight = std::max(tilesBottom, margin + 2 * (480 + labelHeight + margin));

    sheet = QImage(sheetWidth, sheetHeight, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the fill has to come before any drawing.
    sheet.fill(QColor(24, 24, 30));
    QPainter p(&sheet);
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    p.setFont(font);

    for (const Tile& t : tiles) {
        const TPictureCollectionItem& item = *t.item;
        const BitmapInfo& info = item.picture();
        p.setPen(QColor(235, 235, 240));
        const QString label =
            QString::fromStdString(item.Name) + QStringLiteral("  %1x%2, %3 bpp%4")
                                                    .arg(info.width)
                                                    .arg(info.height)
                                                    .arg(info.bitsPerPixel)
                                                    .arg(info.compression == 1 ? ", RLE8" : "");
        p.drawText(t.x, t.y + 12, label);
        p.setPen(QColor(160, 160, 170));
        p.drawText(t.x, t.y + 25,
                   QStringLiteral("%1 pattern%2 of %3x%4, x%5")
                       .arg(item.PatternCount())
                       .arg(item.PatternCount() == 1 ? "" : "s")
                       .arg(item.patternWidth())
                       .arg(item.patternHeight())
                       .arg(t.scale));
        const QRect target(t.x, t.y + labelHeight, info.width * t.scale, info.height * t.scale);
        checker(p, target, 8);
        const QImage& image = pics.images[item.Name];
        if (!image.isNull()) p.drawImage(target, image);
        p.setPen(QColor(255, 220, 0, 200));
        // An outline one pixel wide covers one pixel more than the size given, hence the - 1: a
        // pattern 32 wide at scale 3 gets 95 and covers 96.
        for (int i = 0; i < item.PatternCount(); ++i) {
            const QRect r = pics.pattern(item.Name, i);
            p.drawRect(target.left() + r.left() * t.scale, target.top() + r.top() * t.scale,
                       r.width() * t.scale - 1, r.height() * t.scale - 1);
        }
    }

    p.setPen(QColor(235, 235, 240));
    p.drawText(sceneX, margin + 12, "Play screen, put together from the pictures");
    playScene(p, pics, sceneX, margin + labelHeight);
    // Gives 542; the title scene then runs from 572 to 1052, which with the margin matches the
    // 1068 reserved above.
    const int titleY = margin + labelHeight + 480 + margin;
    // Set again because playScene leaves its yellow pen behind.
    p.setPen(QColor(235, 235, 240));
    p.drawText(sceneX, titleY + 12, "Title pictures over the star field");
    titleScene(p, pics, sceneX, titleY + labelHeight);
}

}  // namespace tam

// The program's icon as the build writes it for installing: a PNG a standard reader takes at each
// size, see-through outside the rounded field, and showing the game's bricks, ball and paddle.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tam {
namespace {

const std::vector<int> kSizes = {16, 22, 24, 32, 48, 64, 128, 256};

std::string iconPath(const std::string& dir, int size) {
    return dir + "/tamberlin-" + std::to_string(size) + ".png";
}

QImage icon(int size) {
    QImage image(QString::fromStdString(iconPath(TAMBERLIN_ICON_DIR, size)), "PNG");
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Counts the pixels of the rows [y0, y1) that the predicate picks.
template <class Pick>
int count(const QImage& image, int y0, int y1, Pick pick) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < image.width(); ++x) n += pick(QColor::fromRgba(image.pixel(x, y))) ? 1 : 0;
    return n;
}

TEST(Icon, EverySizeReadsBackAtItsSizeWithItsCornersSeeThrough) {
    for (int size : kSizes) {
        const QImage image = icon(size);
        ASSERT_FALSE(image.isNull()) << size << " px does not decode";
        EXPECT_EQ(image.size(), QSize(size, size));
        for (const QPoint corner : {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << size << " px at " << corner.x() << "," << corner.y();
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size << " px";
    }
}

TEST(Icon, EverySizeShowsBricksAboveAndTheBallAndPaddleBelow) {
    const auto orange = [](const QColor& c) { return c.alpha() == 255 && c.red() > 200 && c.green() > 70 && c.green() < 200 && c.blue() < 90; };
    const auto blue = [](const QColor& c) { return c.alpha() == 255 && c.blue() > 150 && c.red() < 120; };
    const auto bright = [](const QColor& c) { return c.alpha() == 255 && c.lightness() > 180; };
    const auto red = [](const QColor& c) { return c.alpha() == 255 && c.red() > 150 && c.green() < 90 && c.blue() < 90; };
    for (int size : kSizes) {
        const QImage image = icon(size);
        ASSERT_FALSE(image.isNull()) << size;
        const int bricksEnd = size * 3 / 5;
        EXPECT_GE(count(image, 0, bricksEnd, orange), 3) << size << " px: one-hit bricks";
        EXPECT_GE(count(image, 0, bricksEnd, blue), 3) << size << " px: two-hit bricks";
        EXPECT_GE(count(image, bricksEnd, size, bright), 2) << size << " px: ball and paddle";
        EXPECT_GE(count(image, size * 3 / 4, size, red), 1) << size << " px: the paddle's red caps";
    }
}

// Colours are stored straight, not multiplied by their coverage: the half-covered pixels of the
// field's rounded top corners have the colour of the field's top row, not a darker one.
TEST(Icon, EdgePixelsKeepTheirColour) {
    for (int size : {64, 128, 256}) {
        const QImage image = icon(size);
        ASSERT_FALSE(image.isNull()) << size;
        int edges = 0;
        for (int y = 0; y < size / 8; ++y) {
            const QColor inside = QColor::fromRgba(image.pixel(size / 2, y));
            // Only rows where the middle shows the dark field itself, above the bricks.
            if (inside.alpha() != 255 || inside.lightness() > 80) continue;
            for (int x = 0; x < size / 4; ++x) {
                const QColor c = QColor::fromRgba(image.pixel(x, y));
                if (c.alpha() < 40 || c.alpha() > 215) continue;
                ++edges;
                EXPECT_NEAR(c.blue(), inside.blue(), 12) << size << " px at " << x << "," << y;
                EXPECT_NEAR(c.red(), inside.red(), 12) << size << " px at " << x << "," << y;
            }
        }
        EXPECT_GT(edges, 0) << size << " px: the corners are rounded with partly covered pixels";
    }
}

// The icons of a fresh run of the generator are the bytes the build wrote.
TEST(Icon, GeneratorDrawsTheSameBytesEveryRun) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tam-icons-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string command = std::string("\"") + TAMBERLIN_ASSET_GENERATOR + "\" \"" + pattern + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (int size : kSizes) {
        const auto fresh = read(iconPath(pattern + "/icons", size));
        ASSERT_FALSE(fresh.empty()) << size;
        EXPECT_TRUE(fresh == read(iconPath(TAMBERLIN_ICON_DIR, size))) << size << " px differs";
    }
    std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace tam

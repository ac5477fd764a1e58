// --scale: the window's client area shows the 640 x 480 frame N times as large, every frame pixel
// an N x N block of exactly its colour (no smoothing), on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <string>

#include "platform/qt/presenter.h"
#include "shell/platform.h"

namespace tam {
namespace {

TEST(Scale, EveryFramePixelBecomesASharpBlock) {
    for (int scale : {1, 2, 3}) {
        QtPresenter presenter(QtPresenter::Path::raster, scale);
        std::string error;
        ASSERT_TRUE(presenter.create(error)) << error;
        // Antialiased text gives edges of every shade: smoothing would invent new ones.
        presenter.fill(0);
        presenter.beginText();
        TextStyle style;
        style.height = -24;
        presenter.textOut(style, 20, 40, "Tamberlin 1.0: BEST RECORD");
        presenter.endText();
        const QImage frame = presenter.backSurface().convertToFormat(QImage::Format_RGB32);

        QWidget* client = presenter.clientWidget();
        ASSERT_EQ(client->size(), QSize(640 * scale, 480 * scale)) << scale;
        const QImage shown = client->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), QSize(640 * scale, 480 * scale)) << scale;
        int differing = 0, lit = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb want = frame.pixel(x / scale, y / scale);
                differing += shown.pixel(x, y) != want ? 1 : 0;
                lit += qGreen(want) > 0 ? 1 : 0;
            }
        EXPECT_EQ(differing, 0) << "scale " << scale;
        EXPECT_GT(lit, 100 * scale * scale) << "the text was drawn";
    }
}

}  // namespace
}  // namespace tam

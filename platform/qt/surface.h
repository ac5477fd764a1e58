// The 640 x 480 back surface as a QImage, with the picture, wave and text drawing of the display.
// The window's presenter and the headless display differ only in how a frame is shown.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <memory>
#include <optional>

#include "shell/platform.h"

namespace tam {

class QtImageSurface : public ImageSurface {
public:
    QImage image;  // RGB32 when opaque, premultiplied ARGB32 with the transparent colour cleared
};

class QtSurface : public DisplayBackend {
public:
    QtSurface();
    ~QtSurface() override;

    bool create(std::string& error) override;
    void destroy() override;
    bool surfacesUsable() override { return !back_.isNull(); }
    bool restore() override { return !back_.isNull(); }
    bool palettized() const override { return false; }
    void loadPalette(const std::uint8_t (&)[256][4]) override {}

    std::unique_ptr<ImageSurface> makeSurface(const PictureSource& source) override;

    void fill(std::uint32_t colorValue) override;
    void drawPattern(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy) override;
    void drawWave(const ImageSurface& surface, int sx, int sy, int w, int h, int dx, int dy,
                  const std::vector<int>& shifts) override;
    void beginText() override;
    void textOut(const TextStyle& style, int x, int y, const std::string& text) override;
    void endText() override;

    // The back surface as drawn so far; finishes any drawing in progress.
    const QImage& backSurface();

    // A picture from stored bitmap bytes, transparent colour cleared as the item asks.
    static QImage decodePicture(const PictureSource& source);

protected:
    QPainter& painter();
    void endPainting();

private:
    const QFont& fontFor(const TextStyle& style);

    QImage back_;
    QPainter painter_;
    std::optional<TextStyle> fontKey_;
    QFont font_;
};

QString fromAnsi(const std::string& text);

}  // namespace tam

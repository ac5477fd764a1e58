// A form on the fake platform whose image items have pictures of the game's sizes, for tests of
// the engine and the sprite classes; draws are recorded by the fake display.
#pragma once

#include <string>
#include <vector>

#include "shell/form.h"
#include "tests/support/fake_platform.h"

namespace tam::fake {

using DrawCall = test::FakeDisplay::Draw;

class FormFixture {
public:
    FormFixture() : form(fake.platform) {}

    // Gives the named item a picture of another size; the fake display needs no pixels.
    TPictureCollectionItem& setPicture(const std::string& name, int width, int height) {
        TPictureCollectionItem& item = form.IMageList.Find(name);
        BitmapInfo info;
        info.width = width;
        info.height = height;
        info.bitsPerPixel = 8;
        item.setPicture(bytes_, info);
        if (form.DXDraw.Initialized()) item.makeSurface(fake.display);
        return item;
    }
    void startDisplay() { form.DXDraw.StartDisplay(); }
    std::vector<DrawCall>& draws() { return fake.display.draws; }

    test::FakePlatform fake;

private:
    std::vector<std::uint8_t> bytes_{'B', 'M'};

public:
    TfrmDirectx form;
    TSpriteEngine& engine = form.SpriteEngine;
};

}  // namespace tam::fake

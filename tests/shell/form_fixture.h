#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "shell/form.h"
#include "tests/support/fake_platform.h"

namespace tam::test {

// A started game on the fake platform: FormCreate has run, the timer is enabled.
class FormTest : public ::testing::Test {
protected:
    FakePlatform fake;
    std::unique_ptr<TfrmDirectx> form;

    void SetUp() override {
        form = std::make_unique<TfrmDirectx>(fake.platform);
        fake.window.onClose = [this] { form->FormClose(); };
        form->FormCreate();
    }

    // One timer tick, a millisecond after the last.
    void tick() {
        fake.clock.advanceMs(1);
        ASSERT_TRUE(form->idle());
    }

    TWaveCollectionItem& wave(const char* name) { return form->DXWaveList.Find(name); }
};

}  // namespace tam::test

// The main dialog as the host runs it, for the tests that drive it: a
// document, the host that runs the filter with the dialog, and the script
// that runs inside the dialog's modal run.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "dialog/MainDialog.h"
#include "engine/RunFrame.h"
#include "filterhost/Document.h"
#include "filterhost/Host.h"
#include "host/Interface.h"
#include "host/Plugin.h"

namespace dialogtest {

inline fh::Document Gradient(int16_t mode, int32_t w, int32_t h) {
    fh::Document d = fh::MakeDocument(mode, w, h, false);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = d.row(y);
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < d.planes; ++c)
                row[size_t(x) * d.planes + c] = uint8_t((c == 0 ? x * 255 / std::max(1, w - 1)
                                                          : c == 1 ? y * 255 / std::max(1, h - 1)
                                                                   : ((x / 16 + y / 16) % 2) * 160 + 40));
    }
    return d;
}

// Runs the filter with its dialog on a 400 x 300 gradient (tests may set
// another document first).
class MainDialog : public ::testing::Test {
protected:
    void SetUp() override {
        host.SetEntryPoint(&PluginMain);
        host.playInfo = plugInDialogDisplay;
        host.document = Gradient(plugInModeRGBColor, 400, 300);
        SetAlertSink([this](const std::string& text, bool) {
            std::lock_guard<std::mutex> lock(alertMutex);
            alerts.push_back(text);
            return false;
        });
    }
    void TearDown() override {
        dialogmainTNQ::onModalRunStarts = nullptr;
        SetAlertSink(nullptr);
    }

    // Runs the filter; `script` runs inside the dialog's modal run. A dialog
    // the script leaves open is cancelled.
    fh::Host::Outcome Run(std::function<void(dialogmainTNQ*)> script) {
        opened = false;
        dialogmainTNQ::onModalRunStarts = [this, script](dialogmainTNQ* d) {
            opened = true;
            QTimer::singleShot(0, d, [d, script] {
                // Fields take the focus of an active window only.
                EXPECT_TRUE(QTest::qWaitForWindowActive(d->dialogMainWindow));
                script(d);
                if (dialogMainControl.load() == d && d->dialogMainWindow->isVisible()) d->cancelPressed(nullptr);
            });
        };
        fh::Host::Outcome out = host.RunFilter();
        dialogmainTNQ::onModalRunStarts = nullptr;
        return out;
    }

    template <size_t N>
    std::optional<int32_t> RecordedInt(const char (&key)[N]) {
        if (!host.recorded) return std::nullopt;
        const fh::Value* v = host.recorded->Find(FourCC(key));
        if (!v) return std::nullopt;
        return v->type == fh::Value::Type::Float ? int32_t(v->f) : v->i;
    }
    template <size_t N>
    std::optional<double> RecordedFloat(const char (&key)[N]) {
        if (!host.recorded) return std::nullopt;
        const fh::Value* v = host.recorded->Find(FourCC(key));
        if (!v) return std::nullopt;
        return v->type == fh::Value::Type::Float ? v->f : double(v->i);
    }

    fh::Host host;
    bool opened = false;
    std::mutex alertMutex;
    std::vector<std::string> alerts;
};

// No request may be made while a worker still runs; waiting for the worker
// keeps the tests independent of how long a pass takes.
inline bool PassDone() { return _PreviewPresented.load() != 0 || _NeedBreak.load() != 0; }

}  // namespace dialogtest

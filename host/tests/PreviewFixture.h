// A host document bound to the plug-in's globals, so that the plug-in's host
// readers can be called directly as during a selector call.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/Interface.h"
#include "filterhost/Host.h"
#include "host/Plugin.h"

struct BoundHost {
    fh::Host host;
    int16_t result = 0;
    std::unique_ptr<fh::HostScope> scope;
    std::vector<std::string> alerts;

    // Binds after the document and layers are set.
    void Bind() {
        host.ResetRecord();
        scope.reset();
        scope = std::make_unique<fh::HostScope>(host);
        gFilterRecord = &host.record();
        sSPBasic = host.record().sSPBasic;
        gResult = &result;
        gData = nullptr;
        result = 0;
        alerts.clear();
        SetAlertSink([this](const std::string& text, bool) {
            alerts.push_back(text);
            return false;
        });
    }
    ~BoundHost() {
        SetAlertSink(nullptr);
        gFilterRecord = nullptr;
        sSPBasic = nullptr;
        gResult = nullptr;
    }
    // Sets interleaved sample (x, y, c) of a document.
    static void Set(fh::Document& d, int32_t x, int32_t y, int32_t c, int32_t v) {
        if (d.depth == 16)
            reinterpret_cast<uint16_t*>(d.row(y))[size_t(x) * d.planes + c] = uint16_t(v);
        else
            d.row(y)[size_t(x) * d.planes + c] = uint8_t(v);
    }
    static void Fill(fh::Document& d, std::vector<int32_t> values) {
        for (int32_t y = 0; y < d.height; ++y)
            for (int32_t x = 0; x < d.width; ++x)
                for (int32_t c = 0; c < d.planes && c < int32_t(values.size()); ++c) Set(d, x, y, c, values[size_t(c)]);
    }
    // A layer of the document's size under the target, every pixel `samples`.
    static fh::Layer MakeLayer(const std::string& name, int16_t mode, int32_t width, int32_t height, bool alpha,
                               std::vector<int32_t> samples, bool visible = true, int32_t opacity = 100) {
        fh::Layer l;
        l.name = name;
        l.pixels = fh::MakeDocument(mode, width, height, alpha);
        Fill(l.pixels, std::move(samples));
        l.visible = visible;
        l.opacity = opacity;
        return l;
    }
};

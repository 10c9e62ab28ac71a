// Helpers of the image library's tests: a private temporary folder, whole
// files as bytes, and the run-frame globals set for one test and restored;
// a catcher for the alerts the library shows, the preview geometry kept for
// one test, and textures made from and read into byte vectors.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Reports.h"
#include "engine/RunFrame.h"
#include "engine/library/Texture.h"

namespace imagelibtest {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "imagelib-XXXXXX").string();
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Makes a folder the current directory until the object ends.
class InDirectory {
public:
    explicit InDirectory(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InDirectory() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path old_;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// The run frame's size, stop flag, image mode, growth switch and progress
// range for one test; the previous values come back at the end.
class FrameScope {
public:
    FrameScope(int width, int height)
        : width_(_width), height_(_height), mode_(_ImageMode), params_(_PassParams), start_(_ProgressStart),
          max_(_ProgressMax), stop_(_NeedBreak.load()) {
        _width = width;
        _height = height;
        _NeedBreak = 0;
    }
    ~FrameScope() {
        _width = width_;
        _height = height_;
        _ImageMode = mode_;
        _PassParams = params_;
        _ProgressStart = start_;
        _ProgressMax = max_;
        _NeedBreak = stop_;
    }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

private:
    int32_t width_, height_, mode_;
    tonquil::engine::EngineParams params_;
    float start_, max_;
    uint8_t stop_;
};

// Collects every alert while it lives; the default sink is back afterwards.
class AlertCatcher {
public:
    AlertCatcher() {
        Texts().clear();
        tonquil::engine::ReportSink sink;
        sink.alert = [](const char* text) { Texts().emplace_back(text ? text : ""); };
        tonquil::engine::SetReportSink(sink);
    }
    ~AlertCatcher() { tonquil::engine::SetReportSink(tonquil::engine::ReportSink{}); }
    AlertCatcher(const AlertCatcher&) = delete;
    AlertCatcher& operator=(const AlertCatcher&) = delete;

    const std::vector<std::string>& alerts() const { return Texts(); }

private:
    static std::vector<std::string>& Texts() {
        static std::vector<std::string> texts;
        return texts;
    }
};

// The preview geometry (ScaleF, Starti, Startj) for one test; the previous
// values come back at the end.
class PreviewScope {
public:
    PreviewScope() : scale_(ScaleF), starti_(Starti), startj_(Startj) {}
    ~PreviewScope() {
        ScaleF = scale_;
        Starti = starti_;
        Startj = startj_;
    }
    PreviewScope(const PreviewScope&) = delete;
    PreviewScope& operator=(const PreviewScope&) = delete;

private:
    float scale_;
    int32_t starti_, startj_;
};

// Bytes of a fixed pseudo-random sequence.
inline std::vector<uint8_t> Bytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> v(count);
    uint32_t s = seed;
    for (uint8_t& b : v) {
        s = s * 1664525u + 1013904223u;
        b = uint8_t(s >> 24);
    }
    return v;
}

using Planes = std::vector<std::vector<uint8_t>>;

// A texture of width x height whose planes hold the given bytes (one
// vector a plane, row after row).
inline std::unique_ptr<tonquil::imagelib::TMyTexture> MakeTexture(int width, int height, const Planes& planes) {
    auto t = std::make_unique<tonquil::imagelib::TMyTexture>();
    t->Construct(width, height, int(planes.size()));
    EXPECT_NE(t->data, nullptr);
    for (size_t p = 0; p < planes.size() && t->data; ++p) {
        EXPECT_EQ(planes[p].size(), t->PlaneSize()) << "plane " << p;
        std::memcpy(t->Plane(int(p)), planes[p].data(), std::min(planes[p].size(), t->PlaneSize()));
    }
    return t;
}

// The texture's planes as vectors.
inline Planes PlanesOf(const tonquil::imagelib::TMyTexture& t) {
    Planes planes;
    if (!t.data) return planes;
    for (int p = 0; p < t.planes; ++p) planes.emplace_back(t.Plane(p), t.Plane(p) + t.PlaneSize());
    return planes;
}

}  // namespace imagelibtest

/*
 * Strengthens or softens local detail in the luminance of a planar picture. Enhance builds the
 * Gaussian pyramid of the luminance, and for each level bends a fresh full-size copy around that
 * level with remapCV, builds a pyramid of the result and keeps the one matching Laplacian level.
 * Collapsing the kept levels gives the new luminance. The buffer is written at the very end, so a
 * stop seen before then leaves it unchanged. The caller must have filled the table that the remap
 * reads.
 */
#include "engine/Pyramids.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "engine/ColorSpace.h"

namespace tonquil::engine {

void FillPowerTable(float* table, float exponent) {
    for (int i = 0; i <= 1000; ++i) table[i] = std::pow(float(i) / 1000.0f, exponent);
}

int PyramidLevels(int rows, int columns, int cap) {
    const int m = std::min(rows, columns);
    if (m <= 0) return 0;
    // Enough halvings, rounding up, to bring the shorter side to 1: for 5 it is ceil(2.32) + 1 = 4
    // levels, of 5, 3, 2 and 1.
    const int natural = int(std::ceil(std::log2(double(m))) + 1.0);
    if (cap == -1) return natural;
    if (cap < 1) cap = 1;
    return std::min(natural, cap);
}

PyramidCV::PyramidCV(int rows, int columns, int cap)
    : n_(PyramidLevels(rows, columns, cap)), levels_(new cv::Mat[size_t(std::max(n_, 1))]) {}

GaussPyramidCV::GaussPyramidCV(const cv::Mat* source, int cap) : PyramidCV(source->rows, source->cols, cap) {
    if (n_ == 0) return;
    source->copyTo(levels_[0]);
    for (int k = 1; k < n_; ++k) {
        const cv::Mat& prev = levels_[k - 1];
        levels_[k].create((prev.rows + 1) / 2, (prev.cols + 1) / 2, CV_32F);
        cv::pyrDown(prev, levels_[k], levels_[k].size(), cv::BORDER_REFLECT_101);
    }
}

LaplacePyramidCV::LaplacePyramidCV(int columns, int rows, int cap) : PyramidCV(rows, columns, cap) {
    int r = rows, c = columns;
    for (int k = 0; k < n_; ++k) {
        levels_[k].create(r, c, CV_32F);
        r = (r + 1) / 2;
        c = (c + 1) / 2;
    }
}

// The base is built empty and then replaced. Copying the matrix headers would share their data,
// and collapse on one pyramid would then change the other.
LaplacePyramidCV::LaplacePyramidCV(const LaplacePyramidCV& other) : PyramidCV(0, 0, 1) {
    n_ = other.n_;
    levels_.reset(new cv::Mat[size_t(std::max(n_, 1))]);
    for (int k = 0; k < n_; ++k) other.levels_[k].copyTo(levels_[k]);
}

// Works from the coarsest level to the finest, adding the enlarged sum so far into each. This
// overwrites the finer levels, so a second call would add the coarse content again.
cv::Mat LaplacePyramidCV::collapse() {
    if (n_ == 0) return cv::Mat();
    cv::Mat res = levels_[n_ - 1];
    for (int k = n_ - 2; k >= 0; --k) {
        cv::Mat up;
        cv::pyrUp(res, up, levels_[k].size(), cv::BORDER_REFLECT_101);
        res = levels_[k];
        cv::add(res, up, res);
    }
    return res;
}

void remapCV(cv::Mat& image, cv::Mat& level, float sigma, float columnScale, float rowScale, const float* table) {
    const int lastRow = level.rows - 1, lastCol = level.cols - 1;
    for (int r = 0; r < image.rows; ++r) {
        float* row = image.ptr<float>(r);
        int i = int(float(r) * rowScale);
        i = std::min(std::max(i, 0), lastRow);
        const float* g = level.ptr<float>(i);
        for (int c = 0; c < image.cols; ++c) {
            int j = int(float(c) * columnScale);
            j = std::min(std::max(j, 0), lastCol);
            const float gv = g[j];
            const float d = row[c] - gv;
            const float ad = std::fabs(d);
            // Zero is skipped because an exponent of 0 makes table[0] equal 1, which would shift
            // flat areas by a full sigma. The negated test also leaves NaN pixels alone.
            if (d == 0.0f || !(ad <= sigma)) continue;
            const float s = d > 0.0f ? 1.0f : -1.0f;
            // With sigma 0.2 and exponent 0.5, a difference of 0.05 looks up about 0.25, gets 0.5
            // and becomes 0.1. At a difference of sigma the table gives 1, so the curve meets the
            // untouched values without a jump.
            row[c] = gv + s * sigma * PTableAt(table, ad / sigma);
        }
    }
}

namespace {

// Copies the values of a level into a pyramid level of the same size.
void CopyValues(const cv::Mat& from, cv::Mat& into) { from.copyTo(into); }

template <typename T>
void Enhance(T* buffer, int width, int height, int planes, int levelCap, float sigma, float saturationField,
             unsigned char growth, float offset, const EnhanceContext& ctx) {
    cv::Mat lum;
    GetLuminosityCV(buffer, lum, width, height, planes, width);
    if (ctx.Stopped() || lum.empty()) return;

    GaussPyramidCV gauss(&lum, levelCap);
    LaplacePyramidCV lap(lum.cols, lum.rows, levelCap);
    const int n = gauss.getN();
    if (ctx.Stopped()) return;

    {
        // The coarsest level has no coarser one to subtract, so the remapped picture's Gaussian
        // level is kept whole as the base of the collapse.
        cv::Mat g = gauss.getLayer(n - 1);
        cv::Mat tmp;
        lum.copyTo(tmp);
        remapCV(tmp, g, sigma, float(g.cols) / float(tmp.cols), float(g.rows) / float(tmp.rows), ctx.table);
        GaussPyramidCV gp(&tmp, n);
        cv::Mat dst = lap.getLayer(n - 1);
        // dst is a separate header; the copy reaches the pyramid because size and type match, so
        // copyTo keeps the existing memory.
        CopyValues(gp.getLayer(n - 1), dst);
    }
    if (ctx.Stopped()) return;

    for (int l = n - 2; l >= 0; --l) {
        float sigmaL = sigma;
        // With two levels n - 2 is 0 and t cannot be formed, so sigma stays plain. With n = 5, t
        // runs 0, 1/3, 2/3, 1 and growth raises sigma from 1 to 3.5 times.
        if (n >= 3) {
            const float t = float(n - 2 - l) / float(n - 2);
            if (ctx.progress)
                ctx.progress(ctx.user, ctx.progressStart + t * ((ctx.progressMax - 5.0f) - ctx.progressStart),
                             100.0f);
            if (growth) sigmaL = float((1.0 + 2.5 * double(t)) * double(sigma));
        }
        cv::Mat g = gauss.getLayer(l);
        cv::Mat tmp;
        lum.copyTo(tmp);
        remapCV(tmp, g, sigmaL, float(g.cols) / float(tmp.cols), float(g.rows) / float(tmp.rows), ctx.table);
        // The Laplacian level needs levels l and l + 1, so a cap of l + 2 stops the pyramid there.
        GaussPyramidCV gp(&tmp, l + 2);
        cv::Mat fine = gp.getLayer(l);
        cv::Mat up;
        cv::pyrUp(gp.getLayer(l + 1), up, fine.size(), cv::BORDER_REFLECT_101);
        cv::subtract(fine, up, fine);
        cv::Mat dst = lap.getLayer(l);
        CopyValues(fine, dst);
        if (ctx.Stopped()) return;
    }

    cv::Mat res = lap.collapse();
    lum = res;
    if (!ctx.Stopped())
        SetLuminosityCV(buffer, res, width, height, planes, width, saturationField / 100.0f, offset);
}

}  // namespace

void ProcessUpdamplesCV(unsigned char* buffer, int width, int height, int planes, int levelCap, float sigma,
                        float saturationField, unsigned char growth, float offset, const EnhanceContext& context) {
    Enhance(buffer, width, height, planes, levelCap, sigma, saturationField, growth, offset, context);
}

void ProcessUpdamplesCV(uint16_t* buffer, int width, int height, int planes, int levelCap, float sigma,
                        float saturationField, unsigned char growth, float offset, const EnhanceContext& context) {
    Enhance(buffer, width, height, planes, levelCap, sigma, saturationField, growth, offset, context);
}

void RasterFloatMatCV(unsigned char* buffer, cv::Mat& matrix, int width, int height, int planes, int stride,
                      float scale) {
    if (planes < 3 || !buffer || matrix.type() != CV_32F) return;
    const size_t planeSize = size_t(stride) * size_t(height);
    auto put = [&](size_t i, float v) {
        const unsigned char b = static_cast<unsigned char>(TruncClamp(std::min(255.0f, std::max(0.0f, v * scale)), 255));
        buffer[i] = buffer[i + planeSize] = buffer[i + 2 * planeSize] = b;
    };
    if (matrix.isContinuous() && matrix.cols == width && size_t(matrix.total()) >= planeSize) {
        const float* src = matrix.ptr<float>(0);
        for (size_t i = 0; i < planeSize; ++i) put(i, src[i]);
        return;
    }
    const int rows = std::min(height, matrix.rows), cols = std::min(width, matrix.cols);
    for (int y = 0; y < rows; ++y) {
        const float* src = matrix.ptr<float>(y);
        for (int x = 0; x < cols; ++x) put(size_t(y) * size_t(stride) + size_t(x), src[x]);
    }
}

// The low three bits give the depth and the rest the channels less one: 16 splits into 0 and 2,
// hence 8UC3.
std::string type2str(int type) {
    static const char* const kDepths[] = {"8U", "8S", "16U", "16S", "32S", "32F", "64F", "User"};
    std::string r = kDepths[type & 7];
    r += "C";
    r += char('1' + (type >> 3));
    return r;
}

}  // namespace tonquil::engine

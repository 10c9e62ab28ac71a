/*
 * Sharpens or softens the detail in a frame's brightness, one pyramid level at a time. doEngine
 * splits the interleaved pixels into the planar work buffer, ProcessUpdamplesCV rebuilds the
 * luminosity there, and MergeLayers writes the planes out; neutral settings take a plain copy
 * instead. Run carries the inputs, the work buffer, the power table and the recorded reports, so
 * later passes reuse the buffer and, for an unchanged exponent, the table. needBreak is tested
 * between steps, and since the output is first written by the merge or the copy, an earlier stop
 * leaves it untouched.
 */
#include "ReferenceEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

namespace reference {

namespace {

int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// (int) of a double, with the ends taken before the conversion so that no
// out-of-range value is converted; the same as a plain truncation otherwise.
int truncd(double v) {
    // NaN fails each comparison below, so it is taken out first and becomes 0.
    if (v != v) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return (int)v;
}

void Report(Run& run, float done, float total) { run.progress.push_back({done, total}); }
void ReportText(Run& run, const char* text) { run.texts.push_back(text ? text : "<null>"); }

}  // namespace

// Planes are packed without padding, plane p starting at p * width * height. In a 3 x 2 frame of 3
// planes, plane 1 of pixel (1, 1) goes to 6 + 3 + 1 = 10.
void SplitByteOnLayers(Run& run, uint8_t* dst, const uint8_t* src, int rowbytes) {
    if (dst == nullptr || run.height < 1) return;
    for (int y = 0; y < run.height; y++)
        for (int x = 0; x < run.width; x++)
            for (int p = 0; p < run.planes; p++)
                dst[p * run.width * run.height + y * run.width + x] = src[y * rowbytes + x * run.planes + p];
}

void MergeLayers(Run& run, const uint8_t* src, uint8_t* dst, int rowbytes, bool opaque) {
    if (run.height < 1) return;
    // With opaque set the last plane is not copied but filled with 255 below; a 1-plane frame then
    // becomes all 255. Row padding is never written.
    int lastPlane = opaque ? run.planes - 2 : run.planes - 1;
    for (int y = 0; y < run.height; y++)
        for (int x = 0; x < run.width; x++)
            for (int p = 0; p <= lastPlane; p++)
                dst[y * rowbytes + x * run.planes + p] = src[p * run.width * run.height + y * run.width + x];
    if (opaque)
        for (int y = 0; y < run.height; y++)
            for (int x = 0; x < run.width; x++) dst[y * rowbytes + x * run.planes + run.planes - 1] = 255;
}

// Truncates to the entry below, without interpolation: 0.2509 reads entry 250. x must lie in 0..1,
// which remapCV ensures by skipping differences above sigma.
float getPTable(const Run& run, float x) {
    float product = x * 1000.0f;
    int index = (int)product;
    return run.PTable[index];
}

void GetLuminosityCV(const uint8_t* buffer, cv::Mat& out, int width, int height, int planes, int stride) {
    // Leaves out untouched, so the caller's matrix stays empty and tells it to stop.
    if (planes == 2) return;
    out = cv::Mat(height, width, CV_32F);
    // The one index i serves both buffer and matrix, so stride must equal width; the colour planes
    // lie n bytes apart.
    int n = stride * height;
    for (int i = 0; i < n; i++) {
        float value;
        if (planes == 1) {
            value = (float)buffer[i] / 255.0f;
        } else {
            double R = buffer[i], G = buffer[i + n], B = buffer[i + 2 * n];
            float Y0 = (float)(0.299 * R + 0.587 * G + 0.114 * B);
            float m = Y0 < 255.0f ? Y0 : 255.0f;
            value = m / 255.0f;
        }
        out.at<float>(i / width, i % width) = value;
    }
}

void SetLuminosityCV(uint8_t* buffer, cv::Mat& lum, int width, int height, int planes, int stride, float saturation,
                     float offset) {
    if (planes == 2) return;
    int n = stride * height;
    for (int i = 0; i < n; i++) {
        float value = lum.at<float>(i / width, i % width);
        if (planes == 1) {
            float y = (value + offset) * 255.0f;
            buffer[i] = (uint8_t)clamp255(truncd(y));
            continue;
        }
        // Colour differences come from the pixel's old bytes, so all three are read before any is
        // written. Only the luma is replaced: with R 200, old luma 100, new luma 120 and
        // saturation 1, red becomes about 220. Saturation 0 leaves grey.
        float R = buffer[i], G = buffer[i + n], B = buffer[i + 2 * n];
        float Y0 = (float)(0.299 * (double)R + 0.587 * (double)G + 0.114 * (double)B);
        float BY = B - Y0;
        float RY = R - Y0;
        float U = (float)(0.493 * (double)BY);
        float V = (float)(0.877 * (double)RY);
        U = U * saturation;
        V = V * saturation;
        float Y = (value + offset) * 255.0f;
        double r = (double)Y + (double)V / 0.877;
        double g = (double)Y - 0.39393 * (double)U;
        g = g - 0.58081 * (double)V;
        double b = (double)Y + (double)U / 0.493;
        buffer[i] = (uint8_t)clamp255(truncd(r));
        buffer[i + n] = (uint8_t)clamp255(truncd(g));
        buffer[i + 2 * n] = (uint8_t)clamp255(truncd(b));
    }
}

// Changes image in place around G, the guide, whose nearest lower sample is found by scaling the
// coordinates. Differences larger than sigma stay as they are, which keeps strong edges.
void remapCV(const Run& run, cv::Mat& image, cv::Mat& G, float sigma, float sx, float sy) {
    for (int r = 0; r < image.rows; r++) {
        for (int c = 0; c < image.cols; c++) {
            float fr = (float)r * sy;
            float fc = (float)c * sx;
            int i = (int)fr;
            int j = (int)fc;
            if (i < 0) i = 0;
            if (j < 0) j = 0;
            if (i > G.rows - 1) i = G.rows - 1;
            if (j > G.cols - 1) j = G.cols - 1;
            float g = G.at<float>(i, j);
            float v = image.at<float>(r, c);
            float d = v - g;
            // Also keeps a sigma of 0 from dividing 0 by 0; any other difference then exceeds
            // sigma and is skipped.
            if (d == 0.0f) continue;
            float ad = d < 0 ? -d : d;
            if (ad > sigma) continue;
            if (!(ad <= sigma)) continue;
            float s = d > 0 ? 1.0f : -1.0f;
            float q = ad / sigma;
            // With exponent 0.5, a difference of sigma / 4 reads 0.5 from the table and doubles to
            // sigma / 2. At a full sigma the table gives 1, so the curve meets the untouched range
            // without a jump.
            float value = g + s * sigma * getPTable(run, q);
            image.at<float>(r, c) = value;
        }
    }
}

int LevelCount(int rows, int cols, int cap) {
    int m = rows < cols ? rows : cols;
    // A 5 x 7 frame gives ceil(2.32) + 1 = 4 levels, the last 1 x 1. A cap of -1 means no limit;
    // other caps must be at least 1 here.
    int n = (int)(std::ceil(std::log2((double)m)) + 1);
    if (cap == -1) return n;
    return n < cap ? n : cap;
}

std::vector<cv::Mat> GaussPyramid(const cv::Mat& src, int cap) {
    int N = LevelCount(src.rows, src.cols, cap);
    std::vector<cv::Mat> levels(N);
    src.copyTo(levels[0]);
    for (int k = 1; k < N; k++) {
        int rows = (levels[k - 1].rows + 1) / 2;
        int cols = (levels[k - 1].cols + 1) / 2;
        levels[k] = cv::Mat(rows, cols, CV_32F);
        // Border mode 4 is BORDER_REFLECT_101.
        cv::pyrDown(levels[k - 1], levels[k], cv::Size(cols, rows), 4);
    }
    return levels;
}

// Only allocates the levels, in the sizes GaussPyramid gives for the same cap; the caller must
// fill each before Collapse. Note that cols comes before rows here, unlike in LevelCount.
std::vector<cv::Mat> LaplacePyramid(int cols, int rows, int cap) {
    int N = LevelCount(rows, cols, cap);
    std::vector<cv::Mat> levels(N);
    for (int k = 0; k < N; k++) {
        levels[k] = cv::Mat(rows, cols, CV_32F);
        rows = (rows + 1) / 2;
        cols = (cols + 1) / 2;
    }
    return levels;
}

cv::Mat Collapse(std::vector<cv::Mat>& lap) {
    int N = (int)lap.size();
    cv::Mat res = lap[N - 1];
    for (int k = N - 2; k >= 0; k--) {
        cv::Mat up;
        cv::pyrUp(res, up, lap[k].size(), 4);
        // Shares lap[k]'s pixels, so the add overwrites that level and the result lives in lap[0].
        res = lap[k];
        cv::add(res, up, res);
    }
    return res;
}

void ProcessUpdamplesCV(Run& run, uint8_t* buffer, int W, int H, int P, int cap, float sigma, float strt,
                        uint8_t growth, float offset) {
    cv::Mat lum;
    GetLuminosityCV(buffer, lum, W, H, P, W);
    if (run.needBreak) return;
    if (lum.empty()) return;  // a 2-plane or empty frame: nothing to enhance
    if (cap == 0 || cap < -1) cap = 1;

    std::vector<cv::Mat> gauss = GaussPyramid(lum, cap);
    std::vector<cv::Mat> lap = LaplacePyramid(lum.cols, lum.rows, cap);
    int N = (int)gauss.size();
    if (run.needBreak) return;

    // The top level.
    {
        cv::Mat G = gauss[N - 1];
        cv::Mat tmp;
        lum.copyTo(tmp);
        float sx = (float)G.cols / (float)tmp.cols;
        float sy = (float)G.rows / (float)tmp.rows;
        run.levelSigmas.push_back(sigma);
        remapCV(run, tmp, G, sigma, sx, sy);
        // The coarsest level keeps the remapped image's Gaussian itself, not a difference: it is
        // the base Collapse builds on.
        std::vector<cv::Mat> gp = GaussPyramid(tmp, N);
        gp[N - 1].copyTo(lap[N - 1]);
    }
    if (run.needBreak) return;

    if (N >= 2) {
        for (int l = N - 2; l >= 0; l--) {
            float sigma_l = sigma;
            // Two levels would make N - 2 zero, so they get neither a report nor growth. With five
            // levels and sigma 1, t runs 0, 1/3, 2/3, 1: reports 15, 40, 65, 90 and sigmas 1,
            // 1.83, 2.67, 3.5, widest at the finest level.
            if (N >= 3) {
                float t = (float)(N - 2 - l) / (float)(N - 2);
                float span = (run.ProgressMax - 5.0f) - run.ProgressStart;
                float done = run.ProgressStart + t * span;
                Report(run, done, 100.0f);
                if (growth != 0) {
                    double factor = 1.0 + 2.5 * (double)t;
                    sigma_l = (float)(factor * (double)sigma);
                }
            }
            cv::Mat G = gauss[l];
            cv::Mat tmp;
            // Each level starts from a fresh full-size copy, because remapCV overwrites its image.
            lum.copyTo(tmp);
            float sx = (float)G.cols / (float)tmp.cols;
            float sy = (float)G.rows / (float)tmp.rows;
            run.levelSigmas.push_back(sigma_l);
            remapCV(run, tmp, G, sigma_l, sx, sy);
            // Level l of the Laplacian needs just levels l and l + 1, hence l + 2 levels.
            std::vector<cv::Mat> gp = GaussPyramid(tmp, l + 2);
            cv::Mat up;
            cv::pyrUp(gp[l + 1], up, gp[l].size(), 4);
            cv::subtract(gp[l], up, gp[l]);
            gp[l].copyTo(lap[l]);
            if (run.needBreak) return;
        }
    }

    cv::Mat res = Collapse(lap);
    lum = res;
    if (!run.needBreak) SetLuminosityCV(buffer, res, W, H, P, W, strt / 100.0f, offset);
}

void Bind(Run& run, const uint8_t* in, uint8_t* out, int width, int height, int planes, int rowbytes,
          const tonquil::engine::EngineParams& params) {
    run.byte1 = in;
    run.byte = out;
    run.width = width;
    run.height = height;
    run.planes = planes;
    run.rowbytes1 = run.rowbytes = rowbytes;
    run.params = params;
}

void doEngine(Run& run) {
    if (run.needBreak) return;
    int NLys = run.params.NLys;
    float Sgma = run.params.Sgma;
    float Alph = run.params.Alph;
    float Percent = run.params.Percent;
    bool copy = false;
    // This path ignores saturation, brightness and MakeOpaque.
    if (Alph == 100.0f && Percent == 100.0f) {
        copy = true;
    } else {
        // Sized by the first pass only, so later passes on the same Run must not need more.
        if (!run.haveByteW) {
            long long size = (long long)run.planes * (long long)run.height * (long long)run.width;
            run.byteW.assign((size_t)size, 0);
            run.haveByteW = true;
        }
        SplitByteOnLayers(run, run.byteW.data(), run.byte1, run.rowbytes1);
        Report(run, 10, 100);
        if (run.needBreak) return;
        ReportText(run, "Make Laplacian Pyramids");
        Report(run, 15, 100);
        run.ProgressStart = 15;
        run.ProgressMax = 95;
        if (run.needBreak) return;
        // Written this way round so that NaN also becomes 0.
        if (!(Alph >= 0)) Alph = 0;
        if (Alph > 200) Alph = 200;
        float exponent = (200 - Alph) / 100;
        // alphaOld holds the exponent, not Alph. Alph 150 gives 0.5 and strengthens detail, 0
        // gives 2 and softens it; at 200 the exponent is 0 and every entry is 1.
        if (!(exponent == run.alphaOld)) {
            for (int i = 0; i <= 1000; i++) run.PTable[i] = powf((float)i / 1000, exponent);
            run.alphaOld = exponent;
            run.tableFills++;
        }
        float sigma = (Sgma / 10) / 5;
        float offset = run.params.Brtn / 500;
        ProcessUpdamplesCV(run, run.byteW.data(), run.width, run.height, run.planes, NLys, sigma, run.params.Strt,
                           run.params.Tst1, offset);
        // Reported before the stop is tested, so a pass stopped during the pyramids still records
        // this text.
        ReportText(run, "Final Merging");
        if (run.needBreak) return;
        Report(run, 95, 100);
        if (run.needBreak) return;
        MergeLayers(run, run.byteW.data(), run.byte, run.rowbytes, run.params.MakeOpaque != 0);
    }
    // One block for all rows, padding included; it relies on both strides being equal, as Bind
    // sets them.
    if (copy) std::memcpy(run.byte, run.byte1, (size_t)run.rowbytes * (size_t)run.height);
    if (run.needBreak) return;
    if (!run.previewPresented && run.dialogActive) {
        run.previewPresented = true;
        run.enablePreviews++;
    }
    ReportText(run, nullptr);
    Report(run, 100, 100);
}

}  // namespace reference

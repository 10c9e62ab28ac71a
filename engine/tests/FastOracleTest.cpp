// The fast core against the plain reference: identical bytes and reports over
// a table of fixtures at 1, 2 and all worker threads with each instruction set
// of the kernels this processor runs; 16-bit frames against the plain product
// core; its kernels against the library's pyramids; stops, memory failures and
// the reuse of its work buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "EngineSupport.h"
#include "ReferenceEngine.h"
#include "engine/FastEnhance.h"
#include "engine/FastPyramids.h"

using namespace enginetest;

namespace {

// Runs the body at each thread count of interest and puts the library's
// default back afterwards.
class ThreadCounts {
public:
    ThreadCounts() : saved_(cv::getNumThreads()) {}
    ~ThreadCounts() { cv::setNumThreads(saved_); }
    std::vector<int> Counts() const {
        const int all = std::max(2, int(std::thread::hardware_concurrency()));
        return {1, 2, all};
    }

private:
    int saved_;
};

// Each instruction set of the kernels this processor runs, widest last; the
// processor's own is put back afterwards.
class Isas {
public:
    Isas() : saved_(fast::ActiveIsa()) {}
    ~Isas() { fast::SetIsa(saved_); }
    std::vector<fast::Isa> All() const {
        std::vector<fast::Isa> all;
        for (int i = 0; i <= int(fast::HostIsa()); ++i) all.push_back(fast::Isa(i));
        return all;
    }
    // Uses isa; the trace names it.
    static std::string Use(fast::Isa isa) {
        EXPECT_EQ(fast::SetIsa(isa), isa);
        return std::string("kernels ") + fast::IsaName(isa);
    }

private:
    fast::Isa saved_;
};

// Sizes chosen around the kernels' edges: single rows and columns, odd and even
// halvings, widths on either side of the library's vector blocks, and frames
// tall enough to be cut into many bands.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    const int sizes[][2] = {{1, 1}, {2, 1}, {1, 2}, {3, 5}, {9, 1}, {1, 13}, {6, 6},  {13, 11},
                            {16, 9}, {18, 31}, {33, 17}, {71, 40}, {130, 77}, {257, 129}, {515, 263}};
    const int planes[] = {3, 1, 4, 5, 2};
    int k = 0;
    for (auto& s : sizes) {
        const int p = planes[k % 5];
        cases.push_back({s[0], s[1], p, (k % 3) * 3, Params(5, 50, 150, 1)});
        cases.push_back({s[0], s[1], 3, 1, Params(10, 30, 40, 0, 140, 20)});
        cases.push_back({s[0], s[1], 4, 0, Params(-1, 70, 20, 1, 60, -30, 1)});
        ++k;
    }
    for (float alph : {0.0f, 50.0f, 199.0f, 200.0f, -40.0f, 300.0f})
        for (float sgma : {0.0f, 7.0f, 500.0f}) cases.push_back({71, 40, 3, 2, Params(5, sgma, alph, alph > 100)});
    for (int32_t nlys : {0, 1, 2, 3, 4, 9, 1000, -7}) cases.push_back({130, 77, 4, 0, Params(nlys, 50, 150, 1)});
    for (float strt : {0.0f, 500.0f})
        for (float brtn : {-500.0f, 500.0f}) cases.push_back({33, 17, 3, 1, Params(5, 50, 150, 1, strt, brtn)});
    for (int p = 1; p <= 5; ++p) cases.push_back({40, 29, p, 1, Params(6, 40, 120, 1, 100, 0, 1)});
    for (size_t i = 0; i < cases.size(); ++i) cases[i].seed = uint32_t(11 + i);
    return cases;
}

std::vector<uint8_t> ReferenceOut(const Picture& in, const tonquil::engine::EngineParams& p, reference::Run& ref) {
    std::vector<uint8_t> out(in.bytes.size(), 0x3C);
    ref.byte1 = in.bytes.data();
    ref.byte = out.data();
    ref.width = in.width;
    ref.height = in.height;
    ref.planes = in.planes;
    ref.rowbytes1 = ref.rowbytes = in.rowBytes();
    ref.params = p;
    reference::doEngine(ref);
    return out;
}

std::vector<uint8_t> FastOut(ProductRun& run, const Picture& in, const tonquil::engine::EngineParams& p) {
    run.pass = RunFastEnginePass;
    std::vector<uint8_t> out(in.bytes.size(), 0x3C);
    run.Pass(in.bytes.data(), in.rowBytes(), out.data(), in.rowBytes(), in.width, in.height, in.planes, p,
             in.bytesPerSample == 2);
    return out;
}

// A 16-bit picture (samples 0..32768) with gradients, edges and noise.
Picture MakeDeepPicture(int width, int height, int planes, int pad, uint32_t seed) {
    Picture p;
    p.width = width;
    p.height = height;
    p.planes = planes;
    p.pad = pad;
    p.bytesPerSample = 2;
    p.bytes.assign(size_t(p.rowBytes()) * size_t(height), 0x5A);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.bytes.data() + size_t(y) * size_t(p.rowBytes());  // odd padding: odd addresses
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < planes; ++c) {
                int v = (x * 32768) / std::max(1, width - 1) / 2 + (y * 32768) / std::max(1, height - 1) / 3;
                v += ((x / 5 + y / 3 + c) % 2) ? 5000 : 0;
                v += int(rng() % 4001) - 2000 + c * 2100;
                const uint16_t sample = uint16_t(std::clamp(v, 0, 32768));
                std::memcpy(row + (size_t(x) * planes + c) * 2, &sample, 2);
            }
    }
    return p;
}

}  // namespace

TEST(FastKernels, GiveTheLibraryPyramids) {
    Isas isas;
    for (fast::Isa isa : isas.All()) {
        SCOPED_TRACE(Isas::Use(isa));
        EXPECT_TRUE(FastKernelsMatchLibrary());
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int h : {1, 2, 3, 4, 7, 12})
            for (int w = 1; w <= 41; ++w) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
                cv::Mat src(h, w, CV_32F);
                for (size_t i = 0; i < src.total(); ++i) src.ptr<float>()[i] = u(rng) * u(rng);
                const fast::Plane s{src.ptr<float>(), w, h};
                cv::Mat down((h + 1) / 2, (w + 1) / 2, CV_32F), mine(down.size(), CV_32F);
                cv::pyrDown(src, down, down.size(), cv::BORDER_REFLECT_101);
                fast::PyrDown(s, {mine.ptr<float>(), mine.cols, mine.rows});
                ASSERT_EQ(std::memcmp(down.data, mine.data, down.total() * 4), 0);
                for (const cv::Size size : {cv::Size(2 * w, 2 * h), cv::Size(2 * w - 1, 2 * h - 1)}) {
                    cv::Mat up, myUp(size, CV_32F);
                    cv::pyrUp(src, up, size, cv::BORDER_REFLECT_101);
                    fast::PyrUp(s, {myUp.ptr<float>(), myUp.cols, myUp.rows});
                    ASSERT_EQ(std::memcmp(up.data, myUp.data, up.total() * 4), 0) << size;
                }
            }
    }
}

TEST(FastKernels, SetIsaKeepsToWhatTheProcessorRuns) {
    Isas isas;
    EXPECT_EQ(fast::SetIsa(fast::Isa::Base), fast::Isa::Base);
    EXPECT_EQ(fast::ActiveIsa(), fast::Isa::Base);
    EXPECT_EQ(fast::SetIsa(fast::Isa::Avx512), fast::HostIsa());
    EXPECT_EQ(fast::ActiveIsa(), fast::HostIsa());
}

class FastFixtures : public ::testing::TestWithParam<Case> {};

// The reference once, then the fast core with each instruction set at each
// thread count.
TEST_P(FastFixtures, MatchTheReferenceAtEveryThreadCount) {
    const Case& c = GetParam();
    SCOPED_TRACE(Describe(c));
    const Picture in = MakePicture(c.width, c.height, c.planes, c.pad, c.seed);
    reference::Run ref;
    const std::vector<uint8_t> expected = ReferenceOut(in, c.params, ref);
    ThreadCounts threads;
    Isas isas;
    for (fast::Isa isa : isas.All())
        for (int n : threads.Counts()) {
            SCOPED_TRACE(Isas::Use(isa));
            SCOPED_TRACE("threads " + std::to_string(n));
            cv::setNumThreads(n);
            ProductRun run;
            const auto out = FastOut(run, in, c.params);
            ASSERT_EQ(out, expected);
            EXPECT_EQ(run.progress, ref.progress);
            EXPECT_EQ(run.texts, ref.texts);
            EXPECT_TRUE(run.alerts.empty());
            EXPECT_EQ(run.finished, 1);
        }
}

INSTANTIATE_TEST_SUITE_P(Table, FastFixtures, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return Identifier(info.param, info.index); });

// Real enhancements, not idle passes: most fixtures change the picture.
TEST(FastOracle, TheFixturesEnhance) {
    const std::vector<Case> cases = Cases();
    int changed = 0;
    for (const Case& c : cases) {
        const Picture in = MakePicture(c.width, c.height, c.planes, c.pad, c.seed);
        ProductRun run;
        changed += FastOut(run, in, c.params) != in.bytes;
    }
    EXPECT_GT(changed, int(cases.size()) * 3 / 4);
}

// Grey and near-grey pixels have no chroma: the reconstructed samples sit on
// or next to whole numbers, where the write-back's shortcuts must give way.
TEST(FastOracle, GreyPicturesMatchTheReference) {
    ThreadCounts threads;
    cv::setNumThreads(threads.Counts().back());
    Picture in = MakePicture(97, 61, 3, 1, 17);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            uint8_t* px = in.bytes.data() + size_t(y) * in.rowBytes() + size_t(x) * 3;
            px[1] = px[0];
            px[2] = uint8_t(px[0] + ((x + y) % 7 == 0));
        }
    Isas isas;
    for (fast::Isa isa : isas.All())
        for (const tonquil::engine::EngineParams& p : {Params(5, 50, 150, 1), Params(5, 50, 150, 1, 0, 0), Params(1, 50, 150, 1, 100, 0),
                                      Params(4, 10, 190, 0, 250, 51), Params(5, 50, 200, 1, 0, -25)}) {
            SCOPED_TRACE(Isas::Use(isa));
            SCOPED_TRACE(Describe({in.width, in.height, 3, 1, p}));
            ProductRun run;
            reference::Run ref;
            EXPECT_EQ(FastOut(run, in, p), ReferenceOut(in, p, ref));
        }
}

// The passes of one frame share the work buffer: parameters that change the
// level count between passes must still give the reference's bytes.
TEST(FastOracle, ReusedWorkBufferAcrossLevelCounts) {
    const Picture in = MakePicture(301, 203, 3, 2, 5);
    ProductRun run;
    uint8_t* first = nullptr;
    for (const tonquil::engine::EngineParams& p : {Params(2, 50, 150, 1), Params(10, 20, 40, 0, 60, 10), Params(-1, 90, 170, 1),
                                  Params(1, 50, 120, 1), Params(5, 50, 150, 1)}) {
        const auto out = FastOut(run, in, p);
        reference::Run ref;
        EXPECT_EQ(out, ReferenceOut(in, p, ref));
        if (!first) first = run.work;
        EXPECT_EQ(run.work, first);  // allocated once
    }
}

TEST(FastOracle, SixteenBitFramesMatchThePlainCore) {
    ThreadCounts threads;
    const Case cases[] = {{1, 1, 3, 0, Params(5, 50, 150, 1)},
                          {17, 9, 1, 2, Params(5, 50, 150, 1)},
                          {71, 40, 3, 4, Params(5, 50, 150, 1)},
                          {130, 77, 4, 0, Params(8, 30, 60, 0, 150, 30)},
                          {257, 129, 5, 2, Params(-1, 70, 20, 1, 40, -20, 1)},
                          {40, 29, 2, 0, Params(5, 50, 150, 1, 100, 0, 1)},
                          {301, 97, 3, 6, Params(6, 35, 90, 1, 180, 10)},
                          // Rows padded by an odd number of bytes: every other row's samples at odd addresses.
                          {67, 31, 3, 1, Params(5, 50, 150, 1)},
                          {45, 20, 1, 3, Params(5, 50, 150, 1)},
                          {33, 17, 4, 5, Params(4, 50, 150, 1, 100, 0, 1)},
                          {29, 13, 2, 1, Params(5, 50, 150, 1, 100, 0, 1)}};
    Isas isas;
    for (fast::Isa isa : isas.All())
        for (int n : threads.Counts()) {
            SCOPED_TRACE(Isas::Use(isa));
            cv::setNumThreads(n);
            for (const Case& c : cases) {
                SCOPED_TRACE(Describe(c) + " threads " + std::to_string(n));
                const Picture in =
                    MakeDeepPicture(c.width, c.height, c.planes, c.pad, uint32_t(c.width * 7 + c.planes));
                ProductRun plain;
                std::vector<uint8_t> expect(in.bytes.size(), 0x3C);
                plain.Pass(in.bytes.data(), in.rowBytes(), expect.data(), in.rowBytes(), c.width, c.height, c.planes,
                           c.params, true);
                ProductRun run;
                const auto out = FastOut(run, in, c.params);
                ASSERT_EQ(out, expect);
                EXPECT_EQ(run.progress, plain.progress);
                EXPECT_EQ(run.texts, plain.texts);
                if (c.planes != 2) {
                    EXPECT_NE(out, in.bytes);
                }
            }
        }
}

// A host that filters in place hands the same rows as input and output: the
// merge then stages its rows before writing them, and the bytes are those of
// the plain core on separate buffers.
TEST(FastOracle, InPlaceFramesMatchThePlainCore) {
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "16 bits" : "8 bits");
        const Picture in = deep ? MakeDeepPicture(83, 57, 3, 2, 11) : MakePicture(83, 57, 3, 2, 11);
        const tonquil::engine::EngineParams p = Params(5, 50, 150, 1);
        ProductRun plain;
        std::vector<uint8_t> expect(in.bytes.size(), 0x3C);
        plain.Pass(in.bytes.data(), in.rowBytes(), expect.data(), in.rowBytes(), in.width, in.height, in.planes, p,
                   deep);
        std::vector<uint8_t> frame = in.bytes;
        ProductRun run;
        run.pass = RunFastEnginePass;
        run.Pass(frame.data(), in.rowBytes(), frame.data(), in.rowBytes(), in.width, in.height, in.planes, p, deep);
        // The padding keeps the input's bytes, the pixels are the plain core's.
        for (int y = 0; y < in.height; ++y) {
            const size_t row = size_t(y) * size_t(in.rowBytes());
            const size_t len = size_t(in.width) * 3 * in.bytesPerSample;
            ASSERT_EQ(std::memcmp(frame.data() + row, expect.data() + row, len), 0) << "row " << y;
        }
        EXPECT_EQ(run.finished, 1);
    }
}

// A stop raised at any report of the pass ends it there: the output keeps what
// the driver put in it, and the reports are those the plain pass makes up to
// that point.
TEST(FastOracle, StopAtEveryReportLeavesTheOutputAlone) {
    const Picture in = MakePicture(203, 150, 4, 1, 9);
    const tonquil::engine::EngineParams p = Params(5, 50, 150, 1);
    ThreadCounts threads;
    cv::setNumThreads(threads.Counts().back());
    for (int at = 0; at < 7; ++at) {
        SCOPED_TRACE("stop at report " + std::to_string(at));
        ProductRun plain, run;
        int seen = 0, seenPlain = 0;
        plain.onProgress = [&](float) {
            if (seenPlain++ == at) plain.stop = 1;
        };
        run.onProgress = [&](float) {
            if (seen++ == at) run.stop = 1;
        };
        std::vector<uint8_t> expect(in.bytes.size(), 0x3C);
        plain.Pass(in.bytes.data(), in.rowBytes(), expect.data(), in.rowBytes(), in.width, in.height, in.planes, p);
        const auto out = FastOut(run, in, p);
        EXPECT_EQ(out, std::vector<uint8_t>(in.bytes.size(), 0x3C));
        EXPECT_EQ(out, expect);
        EXPECT_EQ(run.progress, plain.progress);
        EXPECT_EQ(run.texts, plain.texts);
        EXPECT_EQ(run.finished, 0);
        ASSERT_FALSE(run.progress.empty());
        EXPECT_LE(run.progress.back().first, 95.0f);
    }
}

TEST(FastOracle, WorkBufferFailureCopiesAndALaterPassEnhances) {
    const Picture in = MakePicture(64, 48, 3, 3, 21);
    const tonquil::engine::EngineParams p = Params(5, 50, 150, 1);
    ProductRun run;
    run.allocate = [](size_t) -> void* { return nullptr; };
    EXPECT_EQ(FastOut(run, in, p), in.bytes);  // padding too: one block copy
    EXPECT_EQ(run.alerts, std::vector<std::string>{"Cannot allocate enough memory!"});
    EXPECT_EQ(run.work, nullptr);
    EXPECT_EQ(run.finished, 1);
    run.allocate = nullptr;
    run.alerts.clear();
    reference::Run ref;
    EXPECT_EQ(FastOut(run, in, p), ReferenceOut(in, p, ref));
    EXPECT_TRUE(run.alerts.empty());
}

TEST(FastOracle, NeutralDetailIsOneCopyWithoutWorkBuffer) {
    const Picture in = MakePicture(23, 11, 4, 5, 3);
    ProductRun run;
    EXPECT_EQ(FastOut(run, in, Params(7, 10, 100, 1, 0, 300, 1)), in.bytes);
    EXPECT_EQ(run.work, nullptr);
    EXPECT_EQ(run.progress, (std::vector<std::pair<float, float>>{{100, 100}}));
}

TEST(FastOracle, WorkBufferSizes) {
    // Room for every level of a 24-megapixel frame in about 8 bytes a pixel.
    const uint64_t big = FastWorkBytes(6000, 4000, 3, false);
    EXPECT_GE(big, uint64_t(6000) * 4000 * 4 * 2);
    EXPECT_LE(big, uint64_t(6000) * 4000 * 9);
    // Never less than the plain pass's planar buffer.
    EXPECT_GE(FastWorkBytes(1, 1, 5, true), 10u);
    EXPECT_GE(FastWorkBytes(3, 2, 5, true), 60u);
    EXPECT_GT(FastWorkBytes(0, 0, 3, false), 0u);
}

// When the kernels cannot be trusted to give the library's pyramids, every
// pass takes the plain engine (the same bytes), and the first says so once.
TEST(FastOracle, FallBackToThePlainEngineIsAnnouncedOnce) {
    const Picture in = MakePicture(61, 37, 3, 1, 23);
    const tonquil::engine::EngineParams p = Params(5, 50, 150, 1);
    reference::Run ref;
    const std::vector<uint8_t> expected = ReferenceOut(in, p, ref);

    SetKernelCheckForTesting(2);
    ::testing::internal::CaptureStderr();
    ProductRun first, second;
    const auto out1 = FastOut(first, in, p);
    const auto out2 = FastOut(second, in, p);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string engine = LastPassEngine();
    SetKernelCheckForTesting(0);
    EXPECT_EQ(engine.rfind("plain engine: the fast ", 0), 0u) << engine;

    EXPECT_EQ(out1, expected);
    EXPECT_EQ(out2, expected);
    const std::string line = "every pass runs the plain engine";
    const size_t at = said.find(line);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << said;
    EXPECT_TRUE(FastKernelsMatchLibrary());
    ProductRun third;
    EXPECT_EQ(FastOut(third, in, p), expected);
    EXPECT_EQ(LastPassEngine(), std::string("fast engine, ") + fast::IsaName(fast::ActiveIsa()) + " kernels");
    FastOut(third, in, Params(5, 50, 100, 1));  // detail exponent 1: nothing to enhance
    EXPECT_EQ(LastPassEngine(), "neutral copy");
}

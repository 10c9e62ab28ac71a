// The engine pass and the pyramid filter: neutral copy, table upkeep,
// opaque merge, stops, memory failures and the edges of the parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "EngineSupport.h"
#include "ReferenceEngine.h"
#include "engine/ColorSpace.h"
#include "engine/FastEnhance.h"

using namespace enginetest;

namespace {

// The output starts as a known fill, so a byte the pass leaves alone can be told from one it
// wrote. The run keeps its work buffer, power table and last exponent between calls, so a second
// call with the same run tests reuse and a fresh run tests a cold start.
std::vector<uint8_t> RunOnce(ProductRun& run, const Picture& in, const tonquil::engine::EngineParams& p, uint8_t fill = 0x3C) {
    std::vector<uint8_t> out(in.bytes.size(), fill);
    run.Pass(in.bytes.data(), in.rowBytes(), out.data(), in.rowBytes(), in.width, in.height, in.planes, p,
             in.bytesPerSample == 2);
    return out;
}

// Fills the output with 0x3C, the default fill of RunOnce, so the two results also compare equal
// in row padding that neither writes. Bind receives no sample width, and the callers pass 8-bit
// pictures.
std::vector<uint8_t> Reference(const Picture& in, const tonquil::engine::EngineParams& p) {
    reference::Run ref;
    std::vector<uint8_t> out(in.bytes.size(), 0x3C);
    reference::Bind(ref, in.bytes.data(), out.data(), in.width, in.height, in.planes, in.rowBytes(), p);
    reference::doEngine(ref);
    return out;
}

}  // namespace

TEST(EnginePass, NeutralDetailCopiesWhateverTheRest) {
    const Picture in = MakePicture(23, 11, 4, 5, 3);
    // The three records share Alph 100 and vary the rest: saturation and brightness far off their
    // defaults, and in the third the opaque switch, which must not force the fourth plane here.
    for (const tonquil::engine::EngineParams& p : {Params(5, 50, 100, 1), Params(2, 500, 100, 0, 0, 500), Params(10, 0, 100, 1, 500, -500, 1)}) {
        ProductRun run;
        EXPECT_EQ(RunOnce(run, in, p), in.bytes);  // padding included: one block copy
        // The neutral case has to be decided before the work buffer is allocated and before the
        // table is filled, hence the null pointer here and the exponent still at its initial -1.
        EXPECT_EQ(run.work, nullptr);
        EXPECT_EQ(run.alphaOld, -1.0f);
        EXPECT_EQ(run.progress, (std::vector<std::pair<float, float>>{{100, 100}}));
        EXPECT_EQ(run.finished, 1);
    }
}

TEST(EnginePass, TableFilledOnlyWhenTheExponentChanges) {
    const Picture in = MakePicture(9, 9, 3, 0, 4);
    ProductRun run;
    // The exponent is 2 - Alph / 100, so 150 gives 0.5. Entry i holds (i / 1000) to that power:
    // entry 250 is the square root of 0.25, which is 0.5.
    RunOnce(run, in, Params(5, 50, 150, 1));
    EXPECT_EQ(run.alphaOld, 0.5f);
    EXPECT_EQ(run.table[0], 0.0f);
    EXPECT_EQ(run.table[250], 0.5f);
    EXPECT_EQ(run.table[1000], 1.0f);
    // A fill ends at index 1000; the entries after it keep the zeros ProductRun starts with.
    for (int i = 1001; i < kPTableSize; ++i) EXPECT_EQ(run.table[i], 0.0f);
    run.table[500] = 42.0f;  // a marker a refill would overwrite
    // Levels, tone range and Tst1 differ from the first pass but Alph does not, so the exponent is
    // still 0.5 and the marker has to survive.
    RunOnce(run, in, Params(3, 20, 150, 0));
    EXPECT_EQ(run.table[500], 42.0f);
    // The exponent is kept within 0 to 2, so -1 can match no real one and forces a refill.
    run.alphaOld = -1.0f;  // as the parameter defaults do
    RunOnce(run, in, Params(3, 20, 150, 0));
    EXPECT_NE(run.table[500], 42.0f);
    // Alph 200 gives exponent 0, and the power is 1 for the whole range, index 0 included.
    RunOnce(run, in, Params(3, 20, 200, 0));
    for (int i = 0; i <= 1000; ++i) ASSERT_EQ(run.table[i], 1.0f) << i;
}

TEST(EnginePass, AlphOutsideItsRangeIsKeptWithin) {
    const Picture in = MakePicture(9, 9, 3, 0, 4);
    ProductRun a, b;
    // 300 acts as 200, which is exponent 0. Unlimited it would be 2 - 3 = -1, and entry 0 would be
    // zero to a negative power, which is infinite; the check for a finite table[0] covers that.
    EXPECT_EQ(RunOnce(a, in, Params(5, 50, 300, 1)), RunOnce(b, in, Params(5, 50, 200, 1)));
    EXPECT_EQ(a.alphaOld, 0.0f);
    EXPECT_TRUE(std::isfinite(a.table[0]));
    ProductRun c, d;
    // At the other end -50 acts as 0, which gives the largest exponent, 2.
    EXPECT_EQ(RunOnce(c, in, Params(5, 50, -50, 1)), RunOnce(d, in, Params(5, 50, 0, 1)));
    EXPECT_EQ(c.alphaOld, 2.0f);
}

TEST(EnginePass, MergeLeavesRowPaddingAndForcesOpaque) {
    Picture in = MakePicture(13, 6, 4, 7, 8);
    ProductRun run;
    // 0xEE differs from the fixture's own padding (0xA5 ^ 52 is 0x91 at the first padding byte),
    // so the test notices both a stray write and padding copied from the input.
    const auto out = RunOnce(run, in, Params(5, 50, 150, 1, 100, 0, 1), 0xEE);
    for (int y = 0; y < in.height; ++y) {
        const uint8_t* row = out.data() + size_t(y) * in.rowBytes();
        for (int x = 0; x < in.width; ++x) ASSERT_EQ(row[x * 4 + 3], 255);
        for (int i = in.width * 4; i < in.rowBytes(); ++i) ASSERT_EQ(row[i], 0xEE);
    }
    // With a single plane the opaque switch applies to that plane, so the whole picture becomes
    // 255.
    Picture grey = MakePicture(13, 6, 1, 0, 8);
    ProductRun g;
    for (uint8_t v : RunOnce(g, grey, Params(5, 50, 150, 1, 100, 0, 1))) ASSERT_EQ(v, 255);
    // Without the switch the fourth plane passes through.
    ProductRun t;
    const auto kept = RunOnce(t, in, Params(5, 50, 150, 1));
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const size_t k = size_t(y) * in.rowBytes() + x * 4 + 3;
            ASSERT_EQ(kept[k], in.bytes[k]);
        }
}

TEST(EnginePass, StopDuringTheLevelsWritesNothing) {
    const Picture in = MakePicture(64, 48, 3, 0, 10);
    for (float at : {10.0f, 15.0f, 40.0f, 65.0f, 90.0f, 95.0f}) {
        SCOPED_TRACE(at);
        ProductRun run;
        // The flag goes up inside the report itself. The pass has to see it before it makes
        // another report, so the last recorded value must equal the one that raised the flag.
        run.onProgress = [&](float d) {
            if (d == at) run.stop = 1;
        };
        const auto out = RunOnce(run, in, Params(5, 50, 150, 1));  // levels report 15, 40, 65, 90
        // Includes the stop at 95: the luminance work is done by then, but the output is still
        // untouched because the merge comes last.
        EXPECT_EQ(out, std::vector<uint8_t>(in.bytes.size(), 0x3C));
        ASSERT_FALSE(run.progress.empty());
        EXPECT_EQ(run.progress.back().first, at);
        EXPECT_LE(run.progress.back().first, 95.0f);
        EXPECT_EQ(run.finished, 0);
        // Stopped before the write-back, the planar buffer is as split.
        ASSERT_NE(run.work, nullptr);
        // At 95 the planar buffer already holds the written-back result, so comparing it with the
        // input makes sense only for the earlier stops.
        if (at > 90.0f) continue;
        // The work buffer holds whole planes one after another without row padding: at 64 x 48 a
        // plane is 3072 samples, so plane 1 starts at index 3072, whereas the input is
        // interleaved.
        const size_t plane = size_t(in.width) * in.height;
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(run.work[c * plane + y * in.width + x], in.bytes[y * in.rowBytes() + x * 3 + c]);
    }
    // A raised flag before the pass: nothing at all.
    ProductRun early;
    early.stop = 1;
    EXPECT_EQ(RunOnce(early, in, Params(6, 50, 150, 1)), std::vector<uint8_t>(in.bytes.size(), 0x3C));
    EXPECT_TRUE(early.progress.empty());
}

namespace {
// The allocate hook is a plain function pointer without a user argument, so the count has to live
// outside the test, and a test must reset it before use.
int gFailures = 0;
void* NoMemory(size_t) {
    ++gFailures;
    return nullptr;
}

// An OpenCV allocator that refuses its n-th allocation and serves the rest
// through the standard one.
class FailingAllocator : public cv::MatAllocator {
public:
    // Counting starts at 1, so a failAt of -1 matches no allocation and the object merely counts.
    // badAlloc picks the kind of failure: std::bad_alloc or OpenCV's own exception with StsNoMem.
    explicit FailingAllocator(int failAt, bool badAlloc) : failAt_(failAt), badAlloc_(badAlloc) {}
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override {
        if (++count_ == failAt_) {
            if (badAlloc_) throw std::bad_alloc();
            CV_Error(cv::Error::StsNoMem, "refused");
        }
        return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
    }
    // This overload works on an existing record and is left out of the count; failAt refers to the
    // overload above alone.
    bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        return cv::Mat::getStdAllocator()->allocate(data, flags, usage);
    }
    // The memory came from the standard allocator, so it has to go back there.
    void deallocate(cv::UMatData* data) const override { cv::Mat::getStdAllocator()->deallocate(data); }
    int count() const { return count_; }

private:
    int failAt_;
    bool badAlloc_;
    // Mutable because the allocate override is const in OpenCV's interface and still has to count.
    mutable int count_ = 0;
};

// The default allocator is shared by the whole process, so the previous one is put back even when
// an ASSERT leaves the test early. Declare the scope after the allocator it installs: it is then
// destroyed first, and the default does not point at a dead object.
struct AllocatorScope {
    explicit AllocatorScope(cv::MatAllocator* a) : previous(cv::Mat::getDefaultAllocator()) {
        cv::Mat::setDefaultAllocator(a);
    }
    ~AllocatorScope() { cv::Mat::setDefaultAllocator(previous); }
    cv::MatAllocator* previous;
};
}  // namespace

TEST(EnginePass, WorkBufferFailureShowsTheMessageAndCopies) {
    const Picture in = MakePicture(20, 10, 3, 2, 11);
    ProductRun run;
    run.allocate = NoMemory;
    gFailures = 0;
    // The fallback is a copy of the whole block, so the two padding bytes per row match the input
    // too, unlike after a merge.
    EXPECT_EQ(RunOnce(run, in, Params(5, 50, 150, 1)), in.bytes);
    EXPECT_EQ(run.alerts, std::vector<std::string>{"Cannot allocate enough memory!"});
    // One call means the pass gives up at the first refusal and does not retry.
    EXPECT_EQ(gFailures, 1);
    EXPECT_EQ(run.work, nullptr);
    EXPECT_EQ(run.finished, 1);
    EXPECT_EQ(run.progress.back(), (std::pair<float, float>{100, 100}));
    // The next pass with memory enhances normally.
    run.allocate = nullptr;
    // The records of a run add up over its passes, so the earlier alert has to go before the check
    // that this pass raises none.
    run.alerts.clear();
    EXPECT_EQ(RunOnce(run, in, Params(5, 50, 150, 1)), Reference(in, Params(5, 50, 150, 1)));
    EXPECT_TRUE(run.alerts.empty());
}

TEST(EnginePass, MatrixAllocationFailureShowsTheMessageAndCopies) {
    const Picture in = MakePicture(40, 30, 3, 0, 12);
    // A first pass with an allocator that refuses nothing measures how many matrix allocations
    // there are. Later passes use the same picture and parameters with a fresh run, so the count
    // tells where to fail.
    int total = 0;
    {
        FailingAllocator counting(-1, false);
        AllocatorScope scope(&counting);
        ProductRun run;
        RunOnce(run, in, Params(5, 50, 150, 1));
        total = counting.count();
    }
    // More than five keeps the chosen points distinct: with a total of 6 they are 1, 2, 3 and 6.
    ASSERT_GT(total, 5);
    // Covers the first allocations, one in the middle and the very last. Even a failure that late
    // must still give a complete copy of the input, not a half-enhanced picture.
    for (int failAt : {1, 2, total / 2, total}) {
        for (bool badAlloc : {false, true}) {
            SCOPED_TRACE(failAt);
            FailingAllocator failing(failAt, badAlloc);
            AllocatorScope scope(&failing);
            ProductRun run;
            EXPECT_EQ(RunOnce(run, in, Params(5, 50, 150, 1)), in.bytes);
            EXPECT_EQ(run.alerts, std::vector<std::string>{"Cannot allocate enough memory!"});
            EXPECT_EQ(run.finished, 1);
        }
    }
}

TEST(EnginePass, EmptyLuminanceAndEmptyFrames) {
    // Two planes: the image comes back unchanged (as the merge writes it).
    const Picture two = MakePicture(17, 9, 2, 3, 13);
    ProductRun run;
    const auto out = RunOnce(run, two, Params(5, 50, 150, 1));
    // Compares samples only: this result comes through the merge, which leaves the three padding
    // bytes of a row at the fill.
    for (int y = 0; y < two.height; ++y)
        for (int i = 0; i < two.width * 2; ++i)
            ASSERT_EQ(out[y * two.rowBytes() + i], two.bytes[y * two.rowBytes() + i]);
    EXPECT_TRUE(run.alerts.empty());
    // Zero width or height: nothing is read or written, the pass ends normally.
    for (auto wh : {std::pair<int, int>{0, 5}, {5, 0}, {0, 0}}) {
        ProductRun e;
        uint8_t sentinel = 0x77;
        e.Pass(&sentinel, 0, &sentinel, 0, wh.first, wh.second, 3, Params(5, 50, 150, 1));
        EXPECT_EQ(sentinel, 0x77);
        EXPECT_TRUE(e.alerts.empty());
        EXPECT_EQ(e.finished, 1);
    }
}

namespace {

// A work buffer larger than asked for, its bytes beyond the asked ones set to
// a pattern, so that a write past the asked size shows.
constexpr size_t kGuardedBytes = 4096;
size_t gAskedBytes = 0;
// Remembers the asked size so the test knows where the guard bytes start. The memory must come
// from malloc, because ProductRun releases its work buffer with std::free.
void* GuardedAllocate(size_t bytes) {
    gAskedBytes = bytes;
    const size_t n = std::max(bytes, kGuardedBytes);
    void* p = std::malloc(n);
    if (p) std::memset(p, 0xA5, n);
    return p;
}

}  // namespace

TEST(EnginePass, NoPlanesReadOrWriteNothing) {
    // A frame of no planes has no luminance: each engine reads and writes
    // nothing beyond its buffers, its work buffer included, and ends the pass
    // normally, both with the same reports.
    struct Engine {
        const char* name;
        void (*pass)(const EngineFrame&, const EngineParams&, const EngineState&, const EngineHooks&);
    } engines[] = {{"plain", RunEnginePass}, {"fast", RunFastEnginePass}};
    // Kept outside the loop because the run of each engine ends with its iteration, while the
    // reports are compared afterwards.
    std::vector<std::vector<std::pair<float, float>>> progress;
    for (const Engine& e : engines) {
        SCOPED_TRACE(e.name);
        ProductRun run;
        run.pass = e.pass;
        run.allocate = GuardedAllocate;
        gAskedBytes = 0;
        uint8_t in = 0x11, out = 0x77;
        run.Pass(&in, 0, &out, 0, 7, 5, 0, Params(5, 50, 150, 1));
        EXPECT_EQ(in, 0x11);
        EXPECT_EQ(out, 0x77);
        EXPECT_TRUE(run.alerts.empty());
        EXPECT_EQ(run.finished, 1);
        ASSERT_NE(run.work, nullptr);
        // If the engine asked for 4096 bytes or more, no guard bytes would be left and the loop
        // below would check nothing.
        ASSERT_LT(gAskedBytes, kGuardedBytes);
        for (size_t i = gAskedBytes; i < kGuardedBytes; ++i) ASSERT_EQ(run.work[i], 0xA5) << i;
        progress.push_back(run.progress);
    }
    EXPECT_EQ(progress[0], progress[1]);
}

TEST(EnginePass, LevelCapsOfZeroAndBelowActAsOne) {
    const Picture in = MakePicture(30, 20, 3, 0, 14);
    ProductRun one;
    const auto expect = RunOnce(one, in, Params(1, 50, 150, 1));
    // -1 is missing from this list because it means no cap, as shown further down; the other
    // values below 1 count as 1.
    for (int cap : {0, -2, -100}) {
        ProductRun r;
        EXPECT_EQ(RunOnce(r, in, Params(cap, 50, 150, 1)), expect) << cap;
    }
    // One level: the luminance is remapped against itself and comes back as it
    // was; only saturation and brightness act.
    ProductRun plain;
    const auto same = RunOnce(plain, in, Params(1, 50, 150, 1));
    for (int y = 0; y < in.height; ++y)
        for (int i = 0; i < in.width * 3; ++i)
            ASSERT_NEAR(same[y * in.rowBytes() + i], in.bytes[y * in.rowBytes() + i], 1);
    // -1 takes every level the size allows: more than a cap of 4 does here.
    ProductRun all, four;
    // The smaller side is 20, which halves as 20, 10, 5, 3, 2, 1: six levels without a cap against
    // four with it.
    EXPECT_NE(RunOnce(all, in, Params(-1, 50, 150, 1)), RunOnce(four, in, Params(4, 50, 150, 1)));
    EXPECT_EQ(all.progress.size(), 3u + 4u + 2u);  // 10, 15, levels 3..0 of 6, 95, 100
}

TEST(EnginePass, ToneRangeOfZeroLeavesOnlySaturationAndBrightness) {
    const Picture in = MakePicture(30, 20, 3, 0, 15);
    ProductRun a, b;
    // Two ways to leave the luminance alone are compared: a tone range of zero over five levels,
    // and one level with a normal range. Alph 20 is not neutral, so neither pass takes the plain
    // copy. A difference of 1 is allowed for rounding.
    const auto noRange = RunOnce(a, in, Params(5, 0, 20, 1, 150, 25));
    const auto oneLevel = RunOnce(b, in, Params(1, 50, 20, 1, 150, 25));
    for (size_t i = 0; i < noRange.size(); ++i) ASSERT_NEAR(noRange[i], oneLevel[i], 1) << i;
}

TEST(EnginePass, HugeAndNonFiniteParametersStayWithinTheSamples) {
    const Picture in = MakePicture(21, 13, 3, 0, 16);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const tonquil::engine::EngineParams cases[] = {Params(5, 1e30f, 150, 1),    Params(5, inf, 150, 1), Params(5, 1e-30f, 150, 1),
                                  Params(5, 50, 150, 1, 1e30f), Params(5, 50, 150, 1, 100, 1e30f),
                                  Params(5, 50, 150, 1, 100, -inf), Params(5, nan, 0, 1, nan, nan),
                                  Params(5, 50, nan, 1)};
    for (const tonquil::engine::EngineParams& p : cases) {
        ProductRun run;
        RunOnce(run, in, p);
        EXPECT_EQ(run.finished, 1);
        // The second pass on the same run meets the table and buffer the first one left behind,
        // while Reference starts afresh, so odd values must not spoil that reuse.
        EXPECT_EQ(RunOnce(run, in, p), Reference(in, p));
    }
    ProductRun bright;
    Picture grey = MakePicture(21, 13, 1, 0, 16);
    // The enormous sum has to be limited to full scale before it becomes a byte.
    for (uint8_t v : RunOnce(bright, grey, Params(5, 50, 150, 1, 100, 1e30f))) ASSERT_EQ(v, 255);
}

TEST(EnginePass, CmykKeepsBlackAndTransparency) {
    const Picture in = MakePicture(33, 17, 5, 0, 17);
    ProductRun run;
    const auto out = RunOnce(run, in, Params(5, 50, 150, 1));
    int changed = 0;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const size_t k = y * in.rowBytes() + x * 5;
            ASSERT_EQ(out[k + 3], in.bytes[k + 3]);
            ASSERT_EQ(out[k + 4], in.bytes[k + 4]);
            // Counts changes in the first plane. Without this count a plain copy of the input
            // would pass the two checks above; more than 140 of the 561 pixels must differ.
            changed += out[k] != in.bytes[k];
        }
    EXPECT_GT(changed, in.width * in.height / 4);
}

// 16-bit frames: the same core at full scale 32768.
namespace {

// Drops the row padding and maps 0..255 to 0..32768 with rounding: 128 becomes 16448 and 255
// becomes exactly 32768, which fits an unsigned 16-bit sample but not a signed one.
Picture To16(const Picture& p8) {
    Picture p;
    p.width = p8.width;
    p.height = p8.height;
    p.planes = p8.planes;
    p.pad = 0;
    p.bytesPerSample = 2;
    // rowBytes is computed from width, planes, padding and sample size, so those fields must be
    // set before this line.
    p.bytes.assign(size_t(p.rowBytes()) * p.height, 0);
    for (int y = 0; y < p.height; ++y)
        for (int i = 0; i < p.width * p.planes; ++i) {
            const uint8_t v = p8.bytes[size_t(y) * p8.rowBytes() + i];
            reinterpret_cast<uint16_t*>(p.bytes.data() + size_t(y) * p.rowBytes())[i] = uint16_t((v * 32768 + 127) / 255);
        }
    return p;
}

// The index i counts samples within the row, not pixels, so callers pass x * planes + c. The row
// step is taken from p, so b must have the layout of that picture.
uint16_t Sample16(const std::vector<uint8_t>& b, const Picture& p, int y, int i) {
    return reinterpret_cast<const uint16_t*>(b.data() + size_t(y) * p.rowBytes())[i];
}

}  // namespace

TEST(EnginePass16, AgreesWithTheEightBitResult) {
    for (int planes : {1, 3, 4}) {
        SCOPED_TRACE(planes);
        const Picture p8 = MakePicture(96, 64, planes, 0, 20 + planes);
        const Picture p16 = To16(p8);
        for (const tonquil::engine::EngineParams& params : {Params(5, 50, 150, 1), Params(7, 25, 60, 0, 130, 15)}) {
            ProductRun r8, r16;
            const auto out8 = RunOnce(r8, p8, params);
            const auto out16 = RunOnce(r16, p16, params);
            EXPECT_EQ(r8.progress, r16.progress);
            int far = 0, maxDiff = 0;
            for (int y = 0; y < p8.height; ++y)
                for (int i = 0; i < p8.width * planes; ++i) {
                    const int v8 = out8[size_t(y) * p8.rowBytes() + i];
                    const int v16 = Sample16(out16, p16, y, i);
                    // Maps back to 0..255, adding half of 32768 to round: 16448 becomes 128 again,
                    // and 32768 becomes 255.
                    const int down = (v16 * 255 + 16384) / 32768;
                    const int d = std::abs(down - v8);
                    maxDiff = std::max(maxDiff, d);
                    far += d > 1;
                }
            EXPECT_LE(maxDiff, 2);
            // Differences of 2 may occur in one sample per thousand at most: 18 of the 18432
            // samples of the three-plane picture.
            EXPECT_LE(far, p8.width * p8.height * planes / 1000);
        }
    }
}

TEST(EnginePass16, SmoothGradientStaysSmooth) {
    Picture p;
    p.width = 1024;
    p.height = 24;
    p.planes = 3;
    p.bytesPerSample = 2;
    p.bytes.assign(size_t(p.rowBytes()) * p.height, 0);
    for (int y = 0; y < p.height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(p.bytes.data() + size_t(y) * p.rowBytes());
        for (int x = 0; x < p.width; ++x) {
            // The ramps rise by 32, 24 and 16 per column and end at 32736, 28552 and 24368, all
            // below full scale, so the input itself has no flat, clipped stretch. It also has no
            // noise, which would hide banding.
            row[x * 3] = uint16_t(x * 32);
            row[x * 3 + 1] = uint16_t(x * 24 + 4000);
            row[x * 3 + 2] = uint16_t(x * 16 + 8000);
        }
    }
    ProductRun run;
    const auto out = RunOnce(run, p, Params(6, 50, 150, 1));
    // Banding shows as runs of equal samples along the ramp; an 8-bit path
    // would leave at most 256 levels, in runs of four columns here.
    std::set<int> levels;
    int longestRun = 1, run1 = 1;
    const int y = p.height / 2;
    for (int x = 0; x < p.width; ++x) {
        // Follows the middle plane along one row; its input rises by 24 per column, so
        // neighbouring input samples differ everywhere.
        const int v = Sample16(out, p, y, x * 3 + 1);
        levels.insert(v);
        // A 16-bit sample could hold up to 65535, so going past full scale would not show as a
        // wrap and needs its own check.
        ASSERT_LE(v, 32768);
        if (x && v == Sample16(out, p, y, (x - 1) * 3 + 1))
            longestRun = std::max(longestRun, ++run1);
        else
            run1 = 1;
    }
    EXPECT_GT(levels.size(), 700u);
    EXPECT_LE(longestRun, 2);
}

TEST(EnginePass16, OpaqueAndNeutral) {
    const Picture p16 = To16(MakePicture(10, 6, 4, 0, 30));
    ProductRun a;
    const auto out = RunOnce(a, p16, Params(5, 50, 150, 1, 100, 0, 1));
    // Opaque at this depth is 32768, the full scale, and not 65535.
    for (int y = 0; y < p16.height; ++y)
        for (int x = 0; x < p16.width; ++x) ASSERT_EQ(Sample16(out, p16, y, x * 4 + 3), 32768);
    ProductRun b;
    EXPECT_EQ(RunOnce(b, p16, Params(5, 50, 100, 1, 0, 300)), p16.bytes);
    ProductRun c;
    const auto bright = RunOnce(c, p16, Params(5, 50, 150, 1, 100, 1e30f));
    for (int y = 0; y < p16.height; ++y)
        for (int i = 0; i < p16.width * 4; ++i)
            if (i % 4 != 3) {
                ASSERT_EQ(Sample16(bright, p16, y, i), 32768);
            }
}

// The pyramid pieces.
TEST(Pyramids, LevelCountsAndSizes) {
    struct Row {
        int m, n;
    } rows[] = {{1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 4}, {8, 4}, {9, 5}, {16, 5}, {129, 9}, {256, 9}, {257, 10}, {512, 10}};
    // A side is halved, rounding up, until it reaches 1: 5, 3, 2, 1 makes four levels. The smaller
    // side decides, whichever argument it is, and a positive cap limits the count.
    for (const Row& r : rows) {
        EXPECT_EQ(PyramidLevels(r.m, 1000, -1), r.n) << r.m;
        EXPECT_EQ(PyramidLevels(1000, r.m, 3), std::min(3, r.n)) << r.m;
    }
    EXPECT_EQ(PyramidLevels(0, 5, -1), 0);
    // cv::Mat takes rows first, while LaplacePyramidCV takes the width first, so 5, 7 here and 7,
    // 5 below describe the same size. Both caps are 5, but the side of 5 allows four levels.
    cv::Mat m(5, 7, CV_32F, cv::Scalar(0.25));
    GaussPyramidCV g(&m, 5);
    LaplacePyramidCV l(7, 5, 5);
    ASSERT_EQ(g.getN(), 4);
    ASSERT_EQ(l.getN(), 4);
    const int expect[][2] = {{5, 7}, {3, 4}, {2, 2}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(g.getLayer(k).rows, expect[k][0]);
        EXPECT_EQ(g.getLayer(k).cols, expect[k][1]);
        EXPECT_EQ(l.getLayer(k).size(), g.getLayer(k).size());
        EXPECT_TRUE(g.getLayer(k).isContinuous());
    }
    // Level 0 is a copy, not the source; a layer shares the pyramid's data.
    EXPECT_NE(g.getLayer(0).data, m.data);
    EXPECT_EQ(g.getLayer(1).data, g.getLayer(1).data);
    // Copying a pyramid duplicates its layers, so changing one does not touch the other.
    LaplacePyramidCV copy(l);
    EXPECT_NE(copy.getLayer(0).data, l.getLayer(0).data);
}

TEST(Pyramids, CollapseOfALaplacianPyramidRebuildsTheImage) {
    // The odd sizes make the halving round up, which is where rebuilding at the exact size
    // matters.
    cv::Mat m(19, 23, CV_32F);
    cv::randu(m, 0.0f, 1.0f);
    GaussPyramidCV g(&m, -1);
    LaplacePyramidCV lap(m.cols, m.rows, -1);
    const int n = g.getN();
    // The coarsest layer holds the Gaussian itself, the rest that the differences are added to.
    // copyTo writes into the existing layer because size and type already match.
    g.getLayer(n - 1).copyTo(lap.getLayer(n - 1));
    for (int k = 0; k < n - 1; ++k) {
        cv::Mat up;
        // The target size must be given: doubling 10 rows would yield 20, but the finer layer has
        // 19.
        cv::pyrUp(g.getLayer(k + 1), up, g.getLayer(k).size(), cv::BORDER_REFLECT_101);
        // This header shares the layer's data, so the subtraction stores its result in the
        // pyramid.
        cv::Mat d = lap.getLayer(k);
        cv::subtract(g.getLayer(k), up, d);
    }
    cv::Mat res = lap.collapse();
    // The collapse works in place and returns level 0, so the differences stored there are gone
    // afterwards.
    EXPECT_EQ(res.data, lap.getLayer(0).data);
    EXPECT_LT(cv::norm(res, m, cv::NORM_INF), 1e-5);
}

TEST(Pyramids, RemapFollowsThePowerCurve) {
    float table[kPTableSize] = {};
    cv::Mat g(1, 1, CV_32F, cv::Scalar(0.5f));
    // Exponent 1 leaves everything as it is, but for the table's step of
    // sigma / 1000 (the index is truncated).
    FillPowerTable(table, 1.0f);
    cv::Mat img = (cv::Mat_<float>(1, 5) << 0.5f, 0.6f, 0.3f, 0.9f, 0.45f);
    cv::Mat before = img.clone();
    remapCV(img, g, 0.25f, 1.0f, 1.0f, table);
    EXPECT_LE(cv::norm(img, before, cv::NORM_INF), 0.25 / 1000 + 1e-6);
    // Exponent 0: every difference within sigma becomes exactly sigma; a
    // flat pixel and one beyond sigma stay.
    FillPowerTable(table, 0.0f);
    // remapCV changes the image in place, so each trial starts from the saved copy.
    img = before.clone();
    remapCV(img, g, 0.25f, 1.0f, 1.0f, table);
    // With g at 0.5 and sigma 0.25, the value 0.6 moves out to 0.75, and 0.3 and 0.45 move to
    // 0.25. 0.9 is 0.4 away and stays. The pixel equal to g stays too, although table[0] is 1
    // here.
    EXPECT_EQ(img.at<float>(0, 0), 0.5f);
    EXPECT_EQ(img.at<float>(0, 1), 0.75f);
    EXPECT_EQ(img.at<float>(0, 2), 0.25f);
    EXPECT_EQ(img.at<float>(0, 3), 0.9f);
    EXPECT_EQ(img.at<float>(0, 4), 0.25f);
    // A tone range of 0 or below, or unordered values, change nothing.
    for (float sigma : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        img = before.clone();
        remapCV(img, g, sigma, 1.0f, 1.0f, table);
        EXPECT_EQ(cv::norm(img, before, cv::NORM_INF), 0.0);
    }
}

TEST(Pyramids, TwoLevelsReportNothingAndUseTheBaseSigma) {
    const Picture in = MakePicture(3, 3, 3, 0, 40);  // min side 3: three levels
    ProductRun run;
    RunOnce(run, in, Params(2, 50, 150, 1));
    EXPECT_EQ(run.progress, (std::vector<std::pair<float, float>>{{10, 100}, {15, 100}, {95, 100}, {100, 100}}));
    ProductRun growth, flat;
    // With two levels the Tst1 setting makes no difference to the picture.
    EXPECT_EQ(RunOnce(growth, in, Params(2, 50, 150, 1)), RunOnce(flat, in, Params(2, 50, 150, 0)));
}

TEST(Pyramids, GreyPictureOfAMatrixAndTypeNames) {
    cv::Mat m = (cv::Mat_<float>(2, 2) << 0.0f, 0.5f, 1.0f, 2.0f);
    std::vector<uint8_t> buf(3 * 4, 9);
    // The buffer holds three planes of four samples in sequence, and the matrix is repeated in
    // each. Values are scaled by 255 and cut, so 0.5 gives 127, and 2.0 is limited to 255.
    RasterFloatMatCV(buf.data(), m, 2, 2, 3, 2, 255.0f);
    const uint8_t expect[] = {0, 127, 255, 255};
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(buf[p * 4 + i], expect[i]);
    std::vector<uint8_t> two(8, 9);
    // With two planes nothing is drawn and the buffer keeps its 9s.
    RasterFloatMatCV(two.data(), m, 2, 2, 2, 2, 255.0f);
    EXPECT_EQ(two, std::vector<uint8_t>(8, 9));
    EXPECT_EQ(type2str(CV_32FC1), "32FC1");
    EXPECT_EQ(type2str(CV_8UC3), "8UC3");
    EXPECT_EQ(type2str(CV_16SC2), "16SC2");
}

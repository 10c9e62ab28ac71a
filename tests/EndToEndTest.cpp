// Whole filter runs through our host: every document kind, every parameter,
// the user's abort, and the filterhost program itself (Ctrl-C included).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "EngineSupport.h"
#include "ReferenceEngine.h"
#include "host/Interface.h"
#include "filterhost/Descriptor.h"
#include "filterhost/Document.h"
#include "filterhost/Host.h"
#include "host/Plugin.h"

// Runs the filter by two routes and compares the pixels with those of a reference engine. The
// first fixture calls PluginMain inside this process through an fh::Host: Run loads the host with
// a document and an action, and the result is read back from host.document. The second starts the
// filterhost program as a child process, which gets this environment, and judges it by its exit
// status and its output file. Both take their expected pixels from ReferenceOf and their expected
// parameters from Defaults, while Fill makes repeatable pictures for the in-process tests.
extern char** environ;

namespace {

// The same seed and size give the same picture, so a failure can be repeated. The document is
// taken by value, filled and handed back. Samples run from 0 to top, which is 32768 and not 65535
// for 16-bit documents.
fh::Document Fill(fh::Document d, uint32_t seed) {
    std::mt19937 rng(seed);
    const int bps = d.bytesPerSample();
    const int top = d.depth == 16 ? 32768 : 255;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            for (int c = 0; c < d.planes; ++c) {
                // Two ramps leave headroom for the terms added below: with top 255, the last
                // column adds 127 and the last row 85, 212 together. The max keeps a picture one
                // pixel wide or high from dividing by zero.
                int v = (x * top) / std::max(1, d.width - 1) / 2 + (y * top) / std::max(1, d.height - 1) / 3;
                v += ((x / 5 + y / 4 + c) % 2) ? top / 6 : 0;
                // Noise of -10 to 10 levels in 8 bits, scaled to about -1285 to 1285 in 16 bits,
                // plus an offset per plane (17 levels in 8 bits) so that mixed-up planes show. The
                // cast to int comes first because the generator's values are unsigned.
                v += int(rng() % 21) * top / 255 - 10 * top / 255 + c * top / 15;
                v = std::clamp(v, 0, top);
                uint8_t* p = d.row(y) + (size_t(x) * d.planes + c) * bps;
                if (bps == 2) {
                    const uint16_t s = uint16_t(v);
                    // Copied as bytes, since a row pointer of bytes need not be aligned for a
                    // 16-bit write.
                    std::memcpy(p, &s, 2);
                } else {
                    *p = uint8_t(v);
                }
            }
    return d;
}

// The reference over a whole 8-bit document.
std::vector<uint8_t> ReferenceOf(const fh::Document& d, const tonquil::engine::EngineParams& p) {
    reference::Run run;
    // The same length as the source, so callers can compare whole vectors with ==.
    std::vector<uint8_t> out(d.pixels.size(), 0);
    reference::Bind(run, d.pixels.data(), out.data(), d.width, d.height, d.planes, int(d.rowBytes()), p);
    reference::doEngine(run);
    return out;
}

// What a run with an empty action and an empty registry must amount to. The tests change single
// fields of a copy, so a changed default in the plug-in has to be followed here.
tonquil::engine::EngineParams Defaults() { return enginetest::Params(5, 50, 150, 1); }

// Each test gets a new fixture, so settings do not leak between tests. Within one test,
// host.options, host.onAbort and the collected alerts stay as they are from one Run to the next.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        host.SetEntryPoint(&PluginMain);
        // The sink captures this fixture, so TearDown must remove it before the fixture is
        // destroyed.
        SetAlertSink([this](const std::string& t, bool) {
            alerts.push_back(t);
            return false;
        });
    }
    void TearDown() override { SetAlertSink(nullptr); }

    // One run without the dialog, with the values of an action.
    // Each run starts from an empty registry, so what the action leaves out
    // takes its default.
    fh::Host::Outcome Run(const fh::Document& d, const fh::Descriptor& action) {
        host.registry = fh::Registry{};
        host.document = d;
        host.playDescriptor = action;
        host.playInfo = plugInDialogDontDisplay;
        return host.RunFilter();
    }

    fh::Host host;
    std::vector<std::string> alerts;
};

TEST_F(EndToEnd, EveryEightBitKindMatchesTheReference) {
    struct Kind {
        int16_t mode;
        bool alpha;
        const char* name;
    } kinds[] = {{1, false, "grey"},  {1, true, "grey+alpha"}, {3, false, "RGB"},
                 {3, true, "RGBA"},   {4, false, "CMYK"},      {4, true, "CMYK+alpha"}};
    uint32_t seed = 3;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // The expected pixels are the same for both values: the row layout the host offers must
        // not show in the result. An odd number also puts later rows at odd offsets.
        for (int extra : {0, 7}) {
            host.options.extraRowBytes = extra;
            const fh::Document in = Fill(fh::MakeDocument(k.mode, 61, 45, k.alpha), seed++);
            const auto outcome = Run(in, fh::Descriptor{});
            ASSERT_EQ(outcome.result, 0);
            EXPECT_EQ(host.document.pixels, ReferenceOf(in, Defaults()));
            // Two-plane documents are held only to the match with the reference, not to a visible
            // change.
            if (in.planes != 2) {
                EXPECT_NE(host.document.pixels, in.pixels);
            }
            // Black and transparency pass through.
            for (int c = 3; c < in.planes; ++c) {
                // Starts at plane c and steps by whole pixels, so it visits that plane alone. With
                // three planes or fewer the outer loop does not run; CMYK+alpha checks planes 3
                // and 4.
                for (size_t i = c; i < in.pixels.size(); i += in.planes) ASSERT_EQ(host.document.pixels[i], in.pixels[i]);
            }
        }
    }
    // Other alerts are tolerated; only these two texts fail the test.
    for (const std::string& a : alerts) {
        EXPECT_EQ(a.find("memory"), std::string::npos) << a;
        EXPECT_EQ(a.find("Wrong Image mode"), std::string::npos) << a;
    }
}

TEST_F(EndToEnd, EveryParameterActsAsRecorded) {
    const fh::Document in = Fill(fh::MakeDocument(3, 70, 52, false), 11);
    struct Set {
        const char key[5];
        double value;
        bool integer;
    } sets[] = {{"NLys", 2, true},   {"NLys", 9, true},  {"Tst1", 0, true},  {"Sgma", 12, false},
                {"Sgma", 300, false}, {"Alph", 40, false}, {"Alph", 190, false}, {"Strt", 0, false},
                {"Strt", 250, false}, {"Brtn", 50, false}, {"Brtn", -50, false}};
    const std::vector<uint8_t> defaults = ReferenceOf(in, Defaults());
    for (const Set& s : sets) {
        SCOPED_TRACE(std::string(s.key) + "=" + std::to_string(s.value));
        fh::Descriptor action;
        // The value must go in with the kind its key takes, integer or float, so the table carries
        // a flag for it.
        action.Put(FourCC(s.key), s.integer ? fh::Value::Int(int32_t(s.value)) : fh::Value::Flt(s.value));
        tonquil::engine::EngineParams p = Defaults();
        if (!std::strcmp(s.key, "NLys")) p.NLys = int32_t(s.value);
        if (!std::strcmp(s.key, "Tst1")) p.Tst1 = uint8_t(s.value);
        if (!std::strcmp(s.key, "Sgma")) p.Sgma = float(s.value);
        if (!std::strcmp(s.key, "Alph")) p.Alph = float(s.value);
        if (!std::strcmp(s.key, "Strt")) p.Strt = float(s.value);
        if (!std::strcmp(s.key, "Brtn")) p.Brtn = float(s.value);
        ASSERT_EQ(Run(in, action).result, 0);
        EXPECT_EQ(host.document.pixels, ReferenceOf(in, p));
        // Without this, a parameter ignored by both the filter and the reference would still pass
        // the comparison above.
        EXPECT_NE(host.document.pixels, defaults);
    }
    // The neutral detail leaves the picture as it is.
    fh::Descriptor neutral;
    neutral.Put(FourCC("Alph"), fh::Value::Flt(100));
    neutral.Put(FourCC("Strt"), fh::Value::Flt(300));
    ASSERT_EQ(Run(in, neutral).result, 0);
    EXPECT_EQ(host.document.pixels, in.pixels);
}

// The reference takes 8-bit samples only, so the 16-bit result is compared with the reference's
// result for the same picture scaled down, within a tolerance.
TEST_F(EndToEnd, SixteenBitKindsAgreeWithTheirEightBitForm) {
    for (int16_t mode : {int16_t(11), int16_t(13)}) {
        SCOPED_TRACE(mode);
        const fh::Document deep = Fill(fh::MakeDocument(mode, 80, 60, false), 21);
        fh::Document flat = fh::MakeDocument(mode == 11 ? 3 : 4, 80, 60, false);
        const size_t n = size_t(deep.width) * deep.height * deep.planes;
        std::vector<uint16_t> samples(n);
        // Copies the samples as one block, which relies on rows that follow each other without
        // padding.
        std::memcpy(samples.data(), deep.pixels.data(), n * 2);
        // Adding half of 32768 rounds to nearest: sample 64 becomes 0, 65 becomes 1, and 32768
        // becomes 255 and not 256.
        for (size_t i = 0; i < n; ++i) flat.pixels[i] = uint8_t((samples[i] * 255 + 16384) / 32768);
        ASSERT_EQ(Run(deep, fh::Descriptor{}).result, 0);
        std::vector<uint16_t> out(n);
        std::memcpy(out.data(), host.document.pixels.data(), n * 2);
        const std::vector<uint8_t> expect = ReferenceOf(flat, Defaults());
        // Brought down by truncation, as the 8-bit write-back truncates. The
        // detail curve amplifies the 8-bit picture's own rounding, so a busy
        // picture keeps most samples within a level and a few within two.
        int changed = 0, within1 = 0, within2 = 0, worst = 0;
        for (size_t i = 0; i < n; ++i) {
            ASSERT_LE(out[i], 32768);
            const int d = std::abs((out[i] * 255) / 32768 - expect[i]);
            within1 += d <= 1;
            within2 += d <= 2;
            worst = std::max(worst, d);
            changed += out[i] != samples[i];
            // True only for four-plane documents; a remainder by three never reaches 3.
            if (i % deep.planes == 3) {
                ASSERT_EQ(out[i], samples[i]);  // black
            }
        }
        // For the RGB picture n is 14400, so at least 13680 samples must be within one level and
        // 14328 within two.
        EXPECT_GE(within1, int(n * 95 / 100));
        EXPECT_GE(within2, int(n * 995 / 1000));
        EXPECT_LE(worst, 4);
        // Guards against a filter that leaves the picture alone. In CMYK the black plane cannot
        // count, so the third must come from the other three planes.
        EXPECT_GT(changed, int(n / 3));
    }
}

TEST_F(EndToEnd, AbortCancelsAndWritesNothing) {
    const fh::Document in = Fill(fh::MakeDocument(3, 90, 70, false), 31);
    for (int pollsBeforeAbort : {0, 3, 8}) {
        SCOPED_TRACE(pollsBeforeAbort);
        int polls = 0;
        // Counts before comparing: with 3, the first three polls answer no and the fourth, like
        // those after it, answers yes. With 0 the very first poll cancels.
        host.onAbort = [&] { return polls++ >= pollsBeforeAbort; };
        const auto outcome = Run(in, fh::Descriptor{});
        EXPECT_EQ(outcome.result, userCanceledErr);
        EXPECT_EQ(host.document.pixels, in.pixels);
    }
    // The callback refers to the loop's own counter, which is gone by now, so it must be cleared
    // before the next run. That run shows the host still works after a cancel.
    host.onAbort = nullptr;
    ASSERT_EQ(Run(in, fh::Descriptor{}).result, 0);
    EXPECT_NE(host.document.pixels, in.pixels);
}

// ---------------------------------------------------------------- filterhost itself

const std::string kHost = std::string(TONQUIL_BUILD_DIR) + "/bin/filterhost";

class FilterHostProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char tmpl[] = "/tmp/engine-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::vector<std::string> Args(std::vector<std::string> rest) {
        // The registry lives in the test's own directory, so runs do not touch the user's settings
        // or each other's.
        std::vector<std::string> all = {kHost, "--registry", dir + "/registry.json"};
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    }
    // Starts the program with stderr on the given descriptor (-1: a file).
    pid_t Spawn(std::vector<std::string> all, int errFd = -1) {
        // The pointers lead into the strings of the by-value parameter, which outlives the spawn
        // call. The list must end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (errFd >= 0)
            posix_spawn_file_actions_adddup2(&fa, errFd, 2);
        else
            posix_spawn_file_actions_addopen(&fa, 2, (dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        // posix_spawn returns an error number, and pid is unspecified after a failure, so it is
        // set back.
        if (posix_spawn(&pid, kHost.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }
    // A death by signal is reported as 128 plus the signal number, the shell's convention, which
    // keeps it apart from small exit codes.
    int Wait(pid_t pid) {
        int st = 0;
        if (waitpid(pid, &st, 0) != pid) return -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    bool Exists(const std::string& p) {
        struct stat s {};
        return ::stat(p.c_str(), &s) == 0;
    }

    std::string dir;
};

TEST_F(FilterHostProgram, EnhancesWithTheDefaultsAndTheSetValues) {
    const std::string in = dir + "/in.png";
    cv::Mat m = cv::imread(std::string(TONQUIL_SAMPLES_DIR) + "/fruits.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(m.empty());
    // PNG is lossless, so the program and the reference start from identical pixels; a JPEG would
    // be decoded separately by each.
    ASSERT_TRUE(cv::imwrite(in, m(cv::Rect(0, 0, 160, 120)).clone()));
    fh::Document doc;
    std::string error;
    ASSERT_TRUE(fh::LoadDocument(in, fh::ModeOption::Auto, &doc, &error)) << error;

    struct RunCase {
        std::vector<std::string> sets;
        tonquil::engine::EngineParams params;
    };
    // Must mirror the --set values of the second run below.
    tonquil::engine::EngineParams p2 = Defaults();
    p2.Sgma = 30;
    p2.NLys = 7;
    p2.Brtn = 20;
    std::vector<RunCase> runs = {{{}, Defaults()}, {{"--set", "Sgma=30", "--set", "NLys=7", "--set", "Brtn=20"}, p2}};
    for (size_t k = 0; k < runs.size(); ++k) {
        const std::string out = dir + "/out" + std::to_string(k) + ".png";
        std::vector<std::string> rest = runs[k].sets;
        rest.push_back(in);
        rest.push_back(out);
        // Each run starts from a fresh registry, so the defaults are the defaults.
        std::remove((dir + "/registry.json").c_str());
        ASSERT_EQ(Wait(Spawn(Args(rest))), 0);
        fh::Document result;
        ASSERT_TRUE(fh::LoadDocument(out, fh::ModeOption::Auto, &result, &error)) << error;
        EXPECT_EQ(result.pixels, ReferenceOf(doc, runs[k].params));
        EXPECT_NE(result.pixels, doc.pixels);
    }
}

TEST_F(FilterHostProgram, CtrlCCancelsALongRunAndWritesNothing) {
    // A picture large enough that the run is still going when the interrupt comes.
    const std::string in = dir + "/big.png", out = dir + "/out.png";
    cv::Mat big(1800, 2400, CV_8UC3);
    cv::randu(big, 0, 255);
    ASSERT_TRUE(cv::imwrite(in, big));
    // stderr on a terminal, so the program draws its progress: the first
    // drawing tells that the filter runs.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // The parent closes its slave end right after the spawn. Held open, it would keep the draining
    // loop below from ending once the program exits.
    const pid_t pid = Spawn(Args({"--set", "NLys=10", in, out}), slave);
    ::close(slave);
    // A pid of -1 given to kill would signal every process the user may signal, so a failed spawn
    // must stop here.
    ASSERT_GT(pid, 0);
    std::string seen;
    char buf[256];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen.find('%') == std::string::npos && seen.find('\r') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, size_t(n));
    }
    ASSERT_FALSE(seen.empty());
    ::kill(pid, SIGINT);
    // Drain the terminal so the program never blocks on it.
    while (::read(master, buf, sizeof buf) > 0) {}
    const int status = Wait(pid);
    ::close(master);
    // Exit code 1 shows that the program handled the interrupt itself; dying from SIGINT would
    // read as 130.
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(Exists(out));
}

}  // namespace

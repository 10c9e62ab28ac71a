// The filterhost command line: what it writes, what it refuses, and what it
// keeps between runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "filterhost/Descriptor.h"
#include "filterhost/Document.h"
#include "platform/PIFilter.h"
#include <opencv2/imgproc.hpp>

extern char** environ;

namespace {

const std::string kHost = std::string(TONQUIL_BUILD_DIR) + "/bin/filterhost";
const std::string kSample = std::string(TONQUIL_SAMPLES_DIR) + "/fruits.jpg";

struct RunResult {
    int status = -1;
    std::string err;
};

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/filterhost-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        registry = dir + "/registry.json";
        // A small picture keeps the runs quick.
        cv::Mat m = cv::imread(kSample, cv::IMREAD_COLOR);
        ASSERT_FALSE(m.empty());
        cv::Mat small = m(cv::Rect(0, 0, 96, 64)).clone();
        input = dir + "/in.png";
        ASSERT_TRUE(cv::imwrite(input, small));
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    RunResult Exec(std::vector<std::string> args, bool withRegistry = true) {
        std::vector<std::string> all = {kHost};
        if (withRegistry) {
            all.push_back("--registry");
            all.push_back(registry);
        }
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string errPath = dir + "/stderr.txt";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        RunResult r;
        if (posix_spawn(&pid, kHost.c_str(), &fa, nullptr, argv.data(), environ) != 0) return r;
        posix_spawn_file_actions_destroy(&fa);
        int st = 0;
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        std::ifstream in(errPath);
        std::stringstream ss;
        ss << in.rdbuf();
        r.err = ss.str();
        return r;
    }

    static bool Exists(const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0;
    }

    fh::Descriptor ReadDescriptor(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        fh::Descriptor d;
        std::string err;
        EXPECT_TRUE(fh::Descriptor::FromJson(ss.str(), &d, &err)) << err;
        return d;
    }

    std::string dir, registry, input;
};

TEST_F(Cli, WritesTheResultAndReportsTheTime) {
    const std::string out = dir + "/out.png";
    const RunResult r = Exec({"--timing", input, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("filter: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" ms\n"), std::string::npos) << r.err;
    cv::Mat m = cv::imread(out, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.cols, 96);
    EXPECT_EQ(m.rows, 64);
    EXPECT_EQ(m.channels(), 3);
    EXPECT_TRUE(Exists(registry));
}

TEST_F(Cli, RecordThenPlayReplaysTheValues) {
    const std::string a = dir + "/a.json", b = dir + "/b.json";
    RunResult r = Exec({"--set", "Sgma=30", "--set", "Tst1=0", "--record", a, input, dir + "/out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fh::Descriptor first = ReadDescriptor(a);
    ASSERT_NE(first.Find(FourCC("Sgma")), nullptr);
    EXPECT_EQ(first.Find(FourCC("Sgma"))->f, 30.0);
    EXPECT_EQ(first.Find(FourCC("Tst1"))->i, 0);

    // A fresh registry, so only the action carries the values.
    std::remove(registry.c_str());
    r = Exec({"--play", a, "--record", b, input, dir + "/out2.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadDescriptor(b), first);
}

TEST_F(Cli, RegistryKeepsLastUsedValues) {
    RunResult r = Exec({"--set", "Alph=120", "--set", "NLys=7", input, dir + "/o1.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rec = dir + "/rec.json";
    r = Exec({"--record", rec, input, dir + "/o2.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fh::Descriptor d = ReadDescriptor(rec);
    EXPECT_EQ(d.Find(FourCC("Alph"))->f, 120.0);
    EXPECT_EQ(d.Find(FourCC("NLys"))->i, 7);
}

TEST_F(Cli, BadInputExitsTwoAndWritesNothing) {
    const std::string text = dir + "/notanimage.png";
    std::ofstream(text) << "hello";
    const std::string out = dir + "/never.png";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{dir + "/missing.png", out}, "missing.png"},
        {{dir, out}, "not a file"},
        {{text, out}, "not an image"},
        {{"--set", "Xyzw=3", input, out}, "unknown key 'Xyzw'"},
        {{"--set", "Sgma=abc", input, out}, "not a number"},
        {{"--set", "NLys=2.5", input, out}, "not a whole number"},
        {{"--set", "Sgma=", input, out}, "has no value"},
        {{"--set", "Sgma", input, out}, "not KEY=VALUE"},
        {{input, out, "--set"}, "--set needs"},
        {{input, dir + "/nofolder/out.png"}, "does not exist"},
        {{input, dir + "/out.xyz"}, "unknown image format"},
        {{"--mode", "lab", input, out}, "unknown mode"},
        {{"--play", dir + "/none.json", input, out}, "cannot read action file"},
        {{"--plugin", dir, input, out}, "not a plug-in bundle"},
        {{"--bogus", input, out}, "unknown option"},
        {{input}, "INPUT and OUTPUT"},
        {{input, input}, "must not be the INPUT"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const RunResult r = Exec(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(out));
        EXPECT_FALSE(Exists(registry));
    }
    // The input was never touched.
    cv::Mat m = cv::imread(input, cv::IMREAD_UNCHANGED);
    EXPECT_EQ(m.cols, 96);
}

TEST_F(Cli, CorruptRegistryIsRefusedAndKept) {
    std::ofstream(registry) << "{ not json";
    const RunResult r = Exec({input, dir + "/out.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("registry"), std::string::npos) << r.err;
    std::ifstream in(registry);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{ not json");
}

TEST_F(Cli, DocumentKindsRoundTripAtTheNeutralSetting) {
    // Grey, RGBA and 16-bit files, and a CMYK document made from RGB: with the
    // detail at 100 the filter leaves the picture as it is.
    cv::Mat colour = cv::imread(input, cv::IMREAD_COLOR);
    cv::Mat grey, rgba, deep;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(colour, rgba, cv::COLOR_BGR2BGRA);
    for (int y = 0; y < rgba.rows; ++y)
        for (int x = 0; x < rgba.cols; ++x) rgba.at<cv::Vec4b>(y, x)[3] = uint8_t((x * 255) / (rgba.cols - 1));
    colour.convertTo(deep, CV_16U, 257.0);
    struct Case {
        std::string name;
        cv::Mat image;
        std::vector<std::string> extra;
        int tolerance;
    } cases[] = {
        {"grey.png", grey, {}, 1},
        {"rgba.png", rgba, {}, 1},
        {"deep.png", deep, {}, 2 * 257},
        {"cmyk.png", colour, {"--mode", "cmyk"}, 2},
        {"deepcmyk.png", deep, {"--mode", "cmyk"}, 2 * 257},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir + "/" + c.name, out = dir + "/out-" + c.name;
        ASSERT_TRUE(cv::imwrite(in, c.image));
        std::vector<std::string> args = c.extra;
        args.insert(args.end(), {"--set", "Alph=100", in, out});
        const RunResult r = Exec(args);
        ASSERT_EQ(r.status, 0) << r.err;
        cv::Mat result = cv::imread(out, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(result.type(), c.image.type());
        ASSERT_EQ(result.size(), c.image.size());
        cv::Mat diff;
        cv::absdiff(result, c.image, diff);
        double maxDiff = 0;
        cv::minMaxLoc(diff.reshape(1), nullptr, &maxDiff);
        EXPECT_LE(maxDiff, c.tolerance);
    }
}

TEST_F(Cli, AboutRunsAlone) {
    const RunResult r = Exec({"--about"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Exec({"--about", input}).status, 2);
}

TEST(Samples16, HostScaleConversions) {
    // 16-bit samples run from 0 to 32768 in the host; the file's full scale maps onto it.
    EXPECT_EQ(fh::HostFrom16(0), 0);
    EXPECT_EQ(fh::HostFrom16(65535), 32768);
    EXPECT_EQ(fh::HostTo16(32768), 65535);
    for (uint32_t v = 0; v <= 65535; v += 97) EXPECT_NEAR(fh::HostTo16(fh::HostFrom16(uint16_t(v))), v, 1);
}

}  // namespace

// The filterhost command line: what it writes, what it refuses, and what it
// keeps between runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>

#include "FileBytes.h"
#include "filterhost/Descriptor.h"
#include "filterhost/Document.h"
#include "platform/PIFilter.h"
#include "platform/tests/XDisplaySockets.h"
#include <opencv2/imgproc.hpp>
#include <sys/resource.h>

// POSIX has a program declare environ itself. Run copies these entries into the environment of the
// processes it starts, so they see what the test process sees plus what a test adds.
extern char** environ;

namespace {

// The path contains a slash, so posix_spawnp takes it as it stands and does not search PATH; the
// tests therefore run the program of this build and not an installed one.
const std::string kHost = std::string(TONQUIL_BUILD_DIR) + "/bin/filterhost";
// filterhost with the hooks tests set through the environment.
const std::string kTestHost = std::string(TONQUIL_BUILD_DIR) + "/tests/filterhost_testing";
// SetUp crops this picture for the quick runs. Tests that need a long pass, a dialog or a large
// file load the whole picture from here again.
const std::string kSample = std::string(TONQUIL_SAMPLES_DIR) + "/fruits.jpg";

// What Run brings back. A status from 0 up is an exit code, or 128 plus the signal's number for a
// process a signal ended (SIGKILL gives 137); -1 stays when the program could not be started at
// all.
struct RunResult {
    int status = -1;
    std::string err, out;
};

using filebytes::ReadAll;

// Gives each test a folder of its own and the means to start filterhost in it. Tests compare the
// complete listing of `dir`, so whatever the harness itself writes must go to `root`; a stray file
// in `dir` would look like one the run left behind.
class Cli : public ::testing::Test {
protected:
    // A failed ASSERT here ends the set-up, and GoogleTest then skips the test's body but still
    // calls TearDown.
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/filterhost-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // The run's own outputs live beside the folder, whose entries the
        // tests count.
        root = tmpl;
        dir = root + "/work";
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        // Only the name is set; the file is not made. Tests rely on this: after a refused run they
        // expect the registry still to be missing.
        registry = dir + "/registry.json";
        // A small picture keeps the runs quick.
        cv::Mat m = cv::imread(kSample, cv::IMREAD_COLOR);
        // An unreadable picture gives an empty matrix, and cropping that would throw instead of
        // naming the cause.
        ASSERT_FALSE(m.empty());
        // 96 x 64 is what later tests expect of the output's size, so a change here has to be
        // followed there. The clone gives the crop its own memory, no longer a view into the whole
        // photo.
        cv::Mat small = m(cv::Rect(0, 0, 96, 64)).clone();
        // PNG is lossless, so what a test reads back from this file is exactly the crop, and
        // results can be compared with it sample by sample.
        input = dir + "/in.png";
        ASSERT_TRUE(cv::imwrite(input, small));
    }
    // Runs after a failed test too, so no folder outlives its test. The single quotes suffice
    // because the path comes from mkdtemp's template, which has none.
    void TearDown() override {
        std::system(("rm -rf '" + root + "'").c_str());
    }

    // Nearly every test goes through here, with the registry inside the test's folder so that the
    // user's own is left alone. Pass false where the arguments name a registry themselves.
    RunResult Exec(std::vector<std::string> args, bool withRegistry = true) {
        return Run(args, withRegistry ? std::vector<std::string>{"--registry", registry} : std::vector<std::string>{});
    }

    // Runs filterhost (or `program`, behind `prefix`, a program that starts
    // it, when given) with `extraEnv` added to the environment. The run has
    // a deadline: one that does not end is killed and reported.
    // `whileRunning` is called with the process once it is started.
    RunResult Run(std::vector<std::string> args, std::vector<std::string> options,
                  std::vector<std::string> extraEnv = {}, std::vector<std::string> prefix = {},
                  const std::string& program = kHost, const std::function<void(pid_t)>& whileRunning = {}) {
        // The command is put together as prefix, program, options, arguments. With the prefix
        // {"prlimit", "--fsize=2000", "--"} the process started is prlimit, which then starts
        // filterhost; all[0] is looked up on PATH in that case.
        std::vector<std::string> all = prefix;
        all.push_back(program);
        all.insert(all.end(), options.begin(), options.end());
        all.insert(all.end(), args.begin(), args.end());
        // The pointers lead into the strings of `all`, so `all` must not change from here until
        // the process has been started. The null at the end is how exec finds the end of the list.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        // All strings are collected before a pointer is taken: a growing vector moves its strings,
        // and a short string keeps its text inside itself, so earlier pointers would dangle.
        // Entries are only added here; a test that has to remove a variable uses `env -u` as its
        // prefix.
        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e) envStore.push_back(*e);
        envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Files and not pipes: a child that prints a lot cannot block on a full pipe while this
        // side only waits for it to end. They lie in `root`, outside the folder whose entries are
        // counted.
        const std::string errPath = root + "/stderr.txt", outPath = root + "/stdout.txt";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // O_TRUNC matters because one test runs the program many times with the same two files;
        // without it a short message would be followed by the tail of an earlier, longer one.
        posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        RunResult r;
        // posix_spawnp returns the error number itself and does not report through errno, hence
        // the comparison with 0.
        const int spawned = posix_spawnp(&pid, all[0].c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (spawned != 0) return r;
        // Called before the first waitpid. Even if the child has ended by then, its process number
        // stays taken until it is waited for, so a signal sent from the callback cannot reach some
        // other process.
        if (whileRunning) whileRunning(pid);
        int st = 0;
        // The clock starts after the callback, so the time a test spends waiting for a dialog does
        // not count against runLimit. The steady clock is not moved by changes of the system time.
        const auto deadline = std::chrono::steady_clock::now() + runLimit;
        // With WNOHANG waitpid returns 0 while the child still runs, so the loop can watch the
        // deadline between two looks, 2 ms apart.
        while (::waitpid(pid, &st, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &st, 0);
                // ADD_FAILURE and not FAIL, since a fatal assertion cannot be used in a function
                // that returns a value. The killed child has been waited for, so the result is
                // still filled in, with status 137 and whatever was printed.
                ADD_FAILURE() << "filterhost did not end in time";
                break;
            }
            ::usleep(2000);
        }
        // The shell's convention: a program ended by SIGABRT (6) gives 134. A crash therefore
        // cannot be mistaken for the exit codes 0, 1 and 2 that the tests expect.
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        // Read once the child has ended, when both files hold all it wrote.
        r.err = ReadAll(errPath);
        r.out = ReadAll(outPath);
        return r;
    }

    // The names in the test's folder (temporary files begin with '.').
    std::vector<std::string> Entries() const {
        // A directory is listed in no particular order, so the names are sorted and can be
        // compared with a list written in order. Names beginning with a dot are included, which is
        // how a forgotten temporary file shows up.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // stat follows symbolic links: a link that leads nowhere counts as missing, and a link to a
    // file counts as that file.
    static bool Exists(const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0;
    }

    // A parse error is reported with the reader's reason but does not end the test, because a
    // function that returns a value cannot use ASSERT. The caller then goes on with whatever the
    // descriptor holds.
    fh::Descriptor ReadDescriptor(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        fh::Descriptor d;
        std::string err;
        EXPECT_TRUE(fh::Descriptor::FromJson(ss.str(), &d, &err)) << err;
        return d;
    }

    std::string root, dir, registry, input;
    // Generous enough for slow machines and for the large pictures; a test that knows its runs are
    // short lowers it, as the dialog test does with 60 seconds.
    std::chrono::seconds runLimit{240};  // a run that takes longer is killed and reported
};

// Both files are named by the user, so each is tried as a pipe, a device and a huge file. Opening
// a pipe that has no writer blocks, and /dev/zero has no end: a program that simply opened and
// read them would hang or fill its memory.
TEST_F(Cli, ActionAndRegistryFilesMustBeRegularFilesOfASaneSize) {
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir + "/big.json";
    {
        // An opening bracket, kHostFileMaxBytes spaces and a closing bracket: valid JSON, two
        // bytes over the limit. The contents give no reason to refuse it, so the size alone has
        // to.
        std::ofstream f(big);
        f << "[";
        f << std::string(fh::kHostFileMaxBytes, ' ');
        f << "]";
    }
    const std::string out = dir + "/out.png";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"action FIFO", {"--registry", registry, "--play", fifo, input, out}, "'" + fifo + "': not a regular file"},
        {"action device", {"--registry", registry, "--play", "/dev/zero", input, out}, "not a regular file"},
        {"action too large", {"--registry", registry, "--play", big, input, out}, "larger than 16 MiB"},
        {"registry FIFO", {"--registry", fifo, input, out}, "'" + fifo + "': not a regular file"},
        {"registry device", {"--registry", "/dev/zero", input, out}, "not a regular file"},
        {"registry too large", {"--registry", big, input, out}, "larger than 16 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases name their own registry, so Exec must not add the fixture's in front.
        const RunResult r = Exec(c.args, false);
        // Exit status 2 stands for bad input, as the help text says; 1 would mean that the run
        // itself failed or was cancelled.
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(out));
    }
}

TEST_F(Cli, WritesTheResultAndReportsTheTime) {
    const std::string out = dir + "/out.png";
    const RunResult r = Exec({"--timing", input, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("filter: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" ms\n"), std::string::npos) << r.err;
    // The plug-in names the engine that ran: the fast one, or the plain one and why.
    EXPECT_NE(r.err.find("engine: fast engine, "), std::string::npos) << r.err;
    // IMREAD_UNCHANGED keeps the file's own number of channels. Read as a colour picture, a grey
    // or transparent output would also come back with three and the check below would prove
    // nothing.
    cv::Mat m = cv::imread(out, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.cols, 96);
    EXPECT_EQ(m.rows, 64);
    EXPECT_EQ(m.channels(), 3);
    // No registry existed before this run: a missing file counts as an empty registry, and a
    // successful run creates it.
    EXPECT_TRUE(Exists(registry));
}

// The output's encoding follows the options: JPEG quality, PNG level and a
// lossless TIFF compression (the same pixels whichever), bad values refused.
TEST_F(Cli, EncodingOptionsSetTheOutputCodec) {
    // The file is opened at its end, so the position told is its length in bytes.
    auto size = [](const std::string& p) {
        std::ifstream f(p, std::ios::binary | std::ios::ate);
        return int64_t(f.tellg());
    };
    // With the detail at 100 the filter changes nothing, so any difference between output and
    // input comes from the encoder. This is what lets the lossless formats be compared exactly.
    const std::vector<std::string> neutral = {"--set", "Alph=100"};  // the picture as it came
    // Builds a command from the neutral setting, the options under test, the input and the output.
    // It expects success, so the refused values further down do not go through it.
    auto run = [&](std::vector<std::string> args, const std::string& out) {
        args.insert(args.begin(), neutral.begin(), neutral.end());
        args.push_back(input);
        args.push_back(out);
        const RunResult r = Exec(args);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    run({}, dir + "/q95.jpg");
    run({"--jpeg-quality", "40"}, dir + "/q40.jpg");
    EXPECT_LT(size(dir + "/q40.jpg"), size(dir + "/q95.jpg"));

    const cv::Mat original = cv::imread(input, cv::IMREAD_UNCHANGED);
    // Each row pairs options with a file name whose ending picks the format. The rows without
    // options try the defaults for TIFF and PNG.
    struct Lossless {
        std::vector<std::string> args;
        const char* file;
    } lossless[] = {{{}, "lzw.tif"},
                    {{"--tiff-compression", "none"}, "none.tif"},
                    {{"--tiff-compression", "deflate"}, "deflate.tif"},
                    {{"--tiff-compression", "packbits"}, "packbits.tif"},
                    {{}, "fast.png"},
                    {{"--png-level", "9"}, "level9.png"}};
    for (const Lossless& l : lossless) {
        SCOPED_TRACE(l.file);
        run(l.args, dir + "/" + l.file);
        const cv::Mat back = cv::imread(dir + "/" + l.file, cv::IMREAD_UNCHANGED);
        // Checked first and fatally, because cv::norm throws when the two pictures differ in size.
        ASSERT_EQ(back.size(), original.size());
        // The infinity norm is the largest difference of any single sample, so 0 means that not
        // one sample changed.
        EXPECT_EQ(cv::norm(back, original, cv::NORM_INF), 0.0);
    }
    // Equal pixels do not show that the option reached the encoder; the size does, as the
    // uncompressed file has to be larger than the one written by default.
    EXPECT_GT(size(dir + "/none.tif"), size(dir + "/lzw.tif"));

    // Values below, above and outside the range, and a word where a number belongs. In the last
    // row the option has no value of its own, so the input's path, which comes next, stands where
    // the level should be.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--jpeg-quality", "0"}, {"--jpeg-quality", "high"}, {"--png-level", "10"},
             {"--tiff-compression", "jpeg"}, {"--png-level"}}) {
        std::vector<std::string> args = bad;
        args.push_back(input);
        args.push_back(dir + "/bad.png");
        const RunResult r = Exec(args);
        EXPECT_EQ(r.status, 2) << bad[0];
        // The message has to name the option at fault, not only report that something was wrong.
        EXPECT_NE(r.err.find(bad[0]), std::string::npos) << r.err;
    }
}

// Two runs and two action files: the first run writes the values it was given, the second plays
// them and records what it used. If both files hold the same descriptor, nothing was lost on the
// way out or back.
TEST_F(Cli, RecordThenPlayReplaysTheValues) {
    const std::string a = dir + "/a.json", b = dir + "/b.json";
    // Both values differ from the defaults (50 for Sgma, 1 for Tst1), so a run that dropped them
    // could not pass by luck.
    RunResult r = Exec({"--set", "Sgma=30", "--set", "Tst1=0", "--record", a, input, dir + "/out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fh::Descriptor first = ReadDescriptor(a);
    // Fatal, since the next lines read through the pointer Find returns, which is null for a
    // missing key.
    ASSERT_NE(first.Find(FourCC("Sgma")), nullptr);
    EXPECT_EQ(first.Find(FourCC("Sgma"))->f, 30.0);
    EXPECT_EQ(first.Find(FourCC("Tst1"))->i, 0);

    // A fresh registry, so only the action carries the values.
    std::remove(registry.c_str());
    r = Exec({"--play", a, "--record", b, input, dir + "/out2.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compares the whole descriptors, so the values that were not set on the command line have to
    // survive as well.
    EXPECT_EQ(ReadDescriptor(b), first);
}

// The second run gets no values; what it records can only come from the registry the first run
// left. 120 and 7 are used because the defaults are 150 and 5.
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

// Files are replaced by renaming a temporary file over them, so after a run the name leads to a
// new file. Its permissions are not inherited from the old one by themselves; the program has to
// carry them over.
TEST_F(Cli, ReplacedFilesKeepTheirPermissions) {
    // A registry or an action file the user made private stays private, and
    // a picture replaced keeps its mode; a new file gets what the umask
    // leaves.
    const std::string out = dir + "/out.png";
    const std::string rec = dir + "/rec.json";
    RunResult r = Exec({"-q", "--record", rec, input, out});
    ASSERT_EQ(r.status, 0) << r.err;
    // A process can read its umask only by setting one, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // With a umask of 022 this expects 0666 & ~022 = 0644. The mask 0777 drops the file-type bits
    // that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    // Three modes that a usual umask would not give a new file, so a file created afresh and left
    // as it is would be noticed.
    const std::pair<std::string, mode_t> files[] = {{registry, 0600}, {rec, 0600}, {out, 0640}};
    for (const auto& [file, mode] : files) ASSERT_EQ(::chmod(file.c_str(), mode), 0) << file;
    // The changed value gives the registry new contents. The check at the end looks for it there,
    // which shows that the file was replaced and not simply left alone.
    r = Exec({"-q", "--set", "Alph=120", "--record", rec, input, out});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& [file, mode] : files) {
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, mode) << file;
    }
    EXPECT_NE(ReadAll(registry).find("\"Alph\""), std::string::npos);
}

// Each case has one thing wrong and has to be refused with a message that names it. After each,
// the folder must hold exactly what it held before: no output, no registry and no temporary file.
TEST_F(Cli, BadInputExitsTwoAndWritesNothing) {
    const std::string text = dir + "/notanimage.png";
    // The stream is a temporary object, destroyed at the end of the statement, so the text is in
    // the file before the first run starts.
    std::ofstream(text) << "hello";
    const std::string out = dir + "/never.png";
    // Arguments and a part of the expected message. Several rows name one file in two spellings,
    // such as x.json and ./x.json, or in.png through ../work: comparing the texts of the paths
    // would not catch them.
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
        // Values outside what the dialog can set, each with its range.
        {{"--set", "NLys=11", input, out}, "NLys=11: out of range (2 to 10)"},
        {{"--set", "Sgma=0.5", input, out}, "out of range (1 to 500)"},
        {{"--set", "Alph=201", input, out}, "out of range (0 to 200)"},
        {{"--set", "Strt=-1", input, out}, "out of range (0 to 500)"},
        {{"--set", "Brtn=501", input, out}, "out of range (-500 to 500)"},
        {{"--set", "Tst1=2", input, out}, "Tst1=2: out of range (0 or 1)"},
        {{"--set", "Tst1=-1", input, out}, "out of range (0 or 1)"},
        {{"--max-pixels", "0", input, out}, "--max-pixels needs"},
        {{"--defaults", "--registry", registry, input, out}, "--defaults ignores the registry"},
        // A side file that is the input, the output or another side file.
        {{"--record", out, input, out}, "the --record file '" + out + "' is the same file as OUTPUT"},
        {{"--record", input, input, out}, "is the same file as INPUT"},
        {{"--record", registry, input, out}, "the registry"},
        {{"--layer", out, input, out}, "is the same file as OUTPUT"},
        {{"--record", dir + "/./x.json", "--layer", dir + "/x.json", input, out}, "same file"},
        {{input, dir + "/../work/in.png"}, "must not be the INPUT"},
        {{"--record", "/dev/full", input, out}, "'/dev/full': it is not a regular file"},
        {{input, "/proc/out.png"}, "cannot write into output folder '/proc'"},
    };
    for (const Case& c : cases) {
        // The command line becomes the trace, so a failure shows which of the many cases it
        // belongs to.
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const RunResult r = Exec(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(out));
        EXPECT_FALSE(Exists(registry));
        // Comparing the full list also catches files that no single check names. The cases share
        // one folder, so anything left by one of them would fail the following ones too.
        EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png", "notanimage.png"}));
    }
    // The input was never touched.
    cv::Mat m = cv::imread(input, cv::IMREAD_UNCHANGED);
    EXPECT_EQ(m.cols, 96);
}

// A registry that cannot be read may still hold other plug-ins' settings, so it is refused and
// left in place, never replaced by a fresh one. An empty file counts as damaged; only a missing
// one counts as an empty registry.
TEST_F(Cli, CorruptRegistryIsRefusedNamedAndKept) {
    for (const char* text : {"{ not json", ""}) {
        SCOPED_TRACE(*text ? text : "empty");
        std::ofstream(registry) << text;
        const RunResult r = Exec({input, dir + "/out.png"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("registry '" + registry + "'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("to start afresh remove it, or run with --defaults or --registry FILE elsewhere"),
                  std::string::npos)
            << r.err;
        // Byte for byte what was written above: the refused run has neither repaired nor emptied
        // the file.
        EXPECT_EQ(ReadAll(registry), text);
        EXPECT_FALSE(Exists(dir + "/out.png"));
        // Started afresh elsewhere, the run goes.
        EXPECT_EQ(Run({input, dir + "/out.png"}, {"--defaults"}).status, 0);
        // The successful run with --defaults made this file; the next pass expects it to be
        // missing.
        std::remove((dir + "/out.png").c_str());
    }
}

TEST_F(Cli, ALinkedRegistryIsWrittenThroughToItsFileAndStaysALink) {
    // The registry kept elsewhere (a folder of the user's settings under
    // version control, say) and linked to: the run writes the file the link
    // leads to; the link stays as it is.
    const std::string store = root + "/store";
    ASSERT_EQ(::mkdir(store.c_str(), 0755), 0);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link, what it names (the first is the registry)
        std::string file;                                        // the file written; none: refused
        std::string message;
    } cases[] = {
        {"a relative link", {{registry, "../store/real.json"}}, store + "/real.json", ""},
        {"a link to a link", {{registry, dir + "/second"}, {dir + "/second", store + "/real.json"}}, store + "/real.json", ""},
        {"a link to a file not made yet", {{registry, store + "/new.json"}}, store + "/new.json", ""},
        {"a link into a folder that does not exist", {{registry, root + "/nowhere/real.json"}}, "",
         "is a link to '" + root + "/nowhere/real.json', whose folder does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the store, so its files are brought back to a known state first:
        // real.json present and holding an empty object, new.json absent.
        std::ofstream(store + "/real.json") << "{}";
        std::remove((store + "/new.json").c_str());
        // symlink takes the target first. A relative target is resolved from the folder the link
        // is in: ../store/real.json, seen from the work folder, is the store's real.json.
        for (const auto& [link, to] : c.links) ASSERT_EQ(::symlink(to.c_str(), link.c_str()), 0);
        const RunResult r = Exec({"-q", "--set", "Alph=120", input, dir + "/out.png"});
        // registry.json is in the list as the link itself. Had the program renamed its file over
        // the link, the name would still be there, which is why readlink is asked below.
        std::vector<std::string> expected = {"in.png", "registry.json"};
        if (c.links.size() > 1) expected.push_back("second");
        // An empty file name marks the refused case, where the link's target would lie in a
        // missing folder.
        if (c.file.empty()) {
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(ReadAll(c.file).find("\"Alph\""), std::string::npos) << ReadAll(c.file);
            expected.push_back("out.png");
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Entries(), expected);  // no temporary file left either
        for (const auto& [link, to] : c.links) {
            char text[PATH_MAX] = {};
            // readlink adds no terminating null. The buffer starts out zeroed and one byte is held
            // back, so the text can be used as a string afterwards.
            EXPECT_EQ(::readlink(link.c_str(), text, sizeof text - 1), ssize_t(to.size())) << link;
            EXPECT_EQ(std::string(text), to);
            std::remove(link.c_str());
        }
        std::vector<std::string> stored;
        for (const auto& e : std::filesystem::directory_iterator(store)) stored.push_back(e.path().filename().string());
        std::sort(stored.begin(), stored.end());
        // new.json is expected only where the link named it; in the other cases a second file in
        // the store would be a leftover.
        const std::vector<std::string> storedBefore =
            c.file == store + "/new.json" ? std::vector<std::string>{"new.json", "real.json"}
                                          : std::vector<std::string>{"real.json"};
        EXPECT_EQ(stored, storedBefore);
        // Where the link led elsewhere or the run was refused, the store's other file must not
        // have been touched.
        if (c.file != store + "/real.json") {
            EXPECT_EQ(ReadAll(store + "/real.json"), "{}");
        }
        std::remove((dir + "/out.png").c_str());
    }
}

TEST_F(Cli, ARegistryLinkOfAnotherUserIsNotFollowed) {
    // A link another user placed (where the registry is in a folder others
    // can write to) could lead to any file of the user running filterhost.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs the administrator";
    const std::string mine = root + "/mine.json";
    std::ofstream(mine) << "{}";
    ASSERT_EQ(::symlink(mine.c_str(), registry.c_str()), 0);
    // lchown changes the owner of the link itself; chown would follow it and give away mine.json,
    // and the refusal would not be tested. Any user other than the one running the test would do.
    ASSERT_EQ(::lchown(registry.c_str(), 65534, 65534), 0);
    const RunResult r = Exec({input, dir + "/out.png"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("the link '" + registry + "' belongs to another user and is not followed"), std::string::npos)
        << r.err;
    // Status and message alone would not show that the target was spared, so its contents are
    // compared too.
    EXPECT_EQ(ReadAll(mine), "{}");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png", "registry.json"}));
}

TEST_F(Cli, RegistryEntriesOfOtherPlugInsAreKeptAsTheyAre) {
    // Entries of other plug-ins: one that is no list of keyed values, one
    // with a kind of value the descriptor reader does not know, one it reads
    // (with a field it does not know). Each stays in the file as it is,
    // numbers beyond a double's precision included.
    const std::string counter = R"({"id": 12345678901234567890, "list": [1, 2.50, "x"]})";
    // The line breaks and the indentation are part of what is looked for later, so parsing the
    // entry and printing it again in another layout would be noticed. The value is an object,
    // which the reader refuses for this key.
    const std::string units = "[\n        {\"key\": \"Wdth\", \"type\": \"unitFloat\", \"value\": {\"unit\": \"#Pxl\", \"value\": 3.5}}\n    ]";
    // Readable, so it gets no warning, but its `unit` field would be lost if the entry were
    // written from the values read. It survives because the entry's original text is kept as long
    // as its values are unchanged.
    const std::string extra = R"([{"key": "Abcd", "type": "float", "value": 1.0, "unit": "px"}])";
    std::ofstream(registry) << "{\n    \"com.other.counter\": " << counter << ",\n    \"com.other.units\": " << units
                            << ",\n    \"com.other.extra\": " << extra << "\n}\n";
    RunResult r = Exec({"--set", "Alph=120", input, dir + "/a.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: registry '" + registry + "': entry 'com.other.counter' is skipped (not a list of "
                         "keyed values); it is kept as it is"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("entry 'com.other.units' is skipped (bad value for key \"Wdth\")"), std::string::npos) << r.err;
    // An entry that can be read is not to be reported, even though it has a field the reader
    // ignores.
    EXPECT_EQ(r.err.find("com.other.extra"), std::string::npos) << r.err;
    // The first pass looks at the file the run above wrote, then runs the program without --set.
    // The second pass looks at what that plain run wrote, so the entries have to survive two
    // rounds of reading and writing.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "after the run that set the values" : "after a plain run");
        const std::string text = ReadAll(registry);
        // Each entry is searched for as exact text. The first holds an integer above 2^53, which a
        // double cannot keep, and 2.50, whose last zero would vanish if the number were printed
        // again.
        for (const std::string* kept : {&counter, &units, &extra})
            EXPECT_NE(text.find(*kept), std::string::npos) << *kept << "\n" << text;
        // The plug-in's own entry is there and read back.
        r = Exec({"--record", dir + "/rec.json", input, dir + "/b.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadDescriptor(dir + "/rec.json").Find(FourCC("Alph"))->f, 120.0);
    }
}

TEST_F(Cli, DocumentKindsRoundTripAtTheNeutralSetting) {
    // Grey, RGBA and 16-bit files, and a CMYK document made from RGB: with the
    // detail at 100 the filter leaves the picture as it is.
    cv::Mat colour = cv::imread(input, cv::IMREAD_COLOR);
    cv::Mat grey, rgba, deep;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(colour, rgba, cv::COLOR_BGR2BGRA);
    // The transparency rises from left to right by x * 255 / 95: 0 in the first column, 126 in
    // column 47, 255 in the last. A lost, constant or mirrored transparency plane would therefore
    // show up.
    for (int y = 0; y < rgba.rows; ++y)
        for (int x = 0; x < rgba.cols; ++x) rgba.at<cv::Vec4b>(y, x)[3] = uint8_t((x * 255) / (rgba.cols - 1));
    // 257 maps 8 bits onto 16 exactly: 255 * 257 = 65535.
    colour.convertTo(deep, CV_16U, 257.0);
    // The tolerance is in the file's own units, so two 8-bit steps become 2 * 257 = 514 in a
    // 16-bit file. The CMYK rows convert to ink and back, which costs some rounding.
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
        // The type covers both depth and number of channels, so an output turned into 8 bits or
        // stripped of its transparency fails here, before absdiff would throw.
        ASSERT_EQ(result.type(), c.image.type());
        ASSERT_EQ(result.size(), c.image.size());
        cv::Mat diff;
        cv::absdiff(result, c.image, diff);
        double maxDiff = 0;
        // minMaxLoc takes a single channel. reshape(1) shows the same data with the channels side
        // by side as columns, so the maximum runs over all samples.
        cv::minMaxLoc(diff.reshape(1), nullptr, &maxDiff);
        EXPECT_LE(maxDiff, c.tolerance);
    }
}

TEST_F(Cli, AboutRunsAlone) {
    const RunResult r = Exec({"--about"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Given together with a picture, --about is refused as a usage error rather than quietly
    // ignoring the file.
    EXPECT_EQ(Exec({"--about", input}).status, 2);
}

TEST_F(Cli, ADisplayThatIsNotThereIsNoDisplay) {
    // A DISPLAY (or a Wayland socket) naming a server that is not there: the
    // dialog's alert and a cancelled run, the version printed for About,
    // never the toolkit's fatal error.
    const int display = UnservedXDisplay();
    // A negative number means that no unused display number was found; the cases below would then
    // not be testing what their names say.
    ASSERT_GE(display, 0);
    const std::string stale = "DISPLAY=:" + std::to_string(display);
    // The settings each run gets in place of the session's display. In the second case the
    // platform is chosen outright, so the toolkit has no other one to fall back to.
    struct Case {
        const char* name;
        std::vector<std::string> env;
    } cases[] = {
        {"stale DISPLAY", {stale}},
        {"the X platform chosen, its server gone", {stale, "QT_QPA_PLATFORM=xcb"}},
        {"stale Wayland socket", {"WAYLAND_DISPLAY=" + dir + "/wayland-gone"}},
    };
    const std::string out = dir + "/out.png";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The launcher's platform and any display of the test's own are
        // left out of the child's environment.
        std::vector<std::string> withEnv = {"env", "-u", "QT_QPA_PLATFORM", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"};
        // env takes its -u options first, then NAME=value pairs, then the program. The removals
        // are already in the list, so a case can set a variable again that was removed just
        // before.
        withEnv.insert(withEnv.end(), c.env.begin(), c.env.end());
        RunResult r = Run({"--dialog", input, out}, {"--registry", registry}, {}, withEnv);
        // A dialog that cannot be shown counts as cancelled, status 1. The toolkit's fatal error
        // would abort the process and give 134.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("Plugin Alert: no display to show the dialog on"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(out));
        // The same environment without a dialog to answer: showing the version needs no display,
        // so here the run succeeds.
        r = Run({"--about"}, {}, {}, withEnv);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("Tonquil m1.0"), std::string::npos) << r.err;
    }
}

// The first `n` bytes of a file.
void WriteHead(const std::string& from, const std::string& to, size_t n) {
    // Both streams are binary, since the bytes of a picture must not be translated. A file shorter
    // than `n` gives what it has: gcount tells how much arrived and the string is cut to that.
    std::ifstream in(from, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), std::streamsize(n));
    bytes.resize(size_t(in.gcount()));
    std::ofstream(to, std::ios::binary) << bytes;
}

// A JPEG's segments up to its scan, with the frame declaring another size:
// a picture of that size with no picture data.
void WriteHeadersOnly(const std::string& from, const std::string& to, int width, int height) {
    const std::string d = ReadAll(from);
    // The two bytes that open a JPEG file carry no length, so they are copied before the walk over
    // the segments begins.
    std::string out = d.substr(0, 2);
    size_t i = 2;
    // Four bytes, the marker and the length, have to be there before a segment can be measured.
    while (i + 4 <= d.size()) {
        const uint8_t m = uint8_t(d[i + 1]);
        // The length is big-endian and counts its own two bytes but not the marker before them, so
        // the whole segment takes 2 + len bytes. A length field of 17 means 19 bytes to copy and
        // to step over.
        const size_t len = size_t(uint8_t(d[i + 2])) << 8 | uint8_t(d[i + 3]);
        // 0xDA starts the scan. Stopping in front of it leaves a file whose tables and sizes are
        // well-formed but which has no picture data.
        if (m == 0xDA) break;
        std::string seg = d.substr(i, 2 + len);
        // The frame header holds marker, length and one byte of precision, then height and width
        // with the high byte first, at offsets 5 to 8. A side of 12000 is 0x2EE0 and becomes 0x2E,
        // 0xE0.
        if (m >= 0xC0 && m <= 0xC3) {
            seg[5] = char(height >> 8), seg[6] = char(height & 0xFF);
            seg[7] = char(width >> 8), seg[8] = char(width & 0xFF);
        }
        out += seg;
        i += 2 + len;
    }
    std::ofstream(to, std::ios::binary) << out;
}

// Damaged files and files that declare huge sizes have to be refused from what they say, before
// memory is taken for the pixels and before the filter runs.
TEST_F(Cli, DamagedAndOversizedPicturesAreRefusedBeforeTheFilter) {
    const std::string big = dir + "/big.jpg";
    cv::Mat photo = cv::imread(kSample, cv::IMREAD_COLOR);
    cv::Mat large;
    // 1024 x 960 makes 983040 pixels. The last check gives exactly this number as the limit and
    // expects the picture to be read, so the limit is inclusive.
    cv::resize(photo, large, cv::Size(1024, 960));
    ASSERT_TRUE(cv::imwrite(big, large));
    const std::string png = dir + "/big.png";
    ASSERT_TRUE(cv::imwrite(png, large));
    WriteHead(big, dir + "/cut.jpg", 3000);
    // A few hundred bytes of headers that ask for 144 million pixels. It is tried twice: within
    // the default limit, where the missing data is the reason, and with a limit one pixel too low,
    // where the size is.
    WriteHeadersOnly(big, dir + "/bomb.jpg", 12000, 12000);
    WriteHead(png, dir + "/cut.png", ReadAll(png).size() / 2);
    // A PNG head whose declared sides multiply beyond 64 bits.
    std::ofstream(dir + "/huge.png", std::ios::binary)
        << std::string("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\xe8\xe3\xaa\x72\x90\x91\x00\x00\x03\x08\x00\x00\x00\x00\x91\x9f\xf1\x1a\x00\x00\x00\x17\x49\x44\x41\x54\x08\x1d\x63\x6c\x70\x9b\xe2\xc7\xe8\xe3\xaa\x72\x90\x91\xc3\xdc\x38\x1d\x00\x20\xed\x03\xfb\xae\x3c\xa6\x03\x67\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 81);
    // The sides in the last row multiply to about 9.29e18, just above the largest signed 64-bit
    // number, about 9.22e18. A product taken that way would turn negative and slip under any
    // limit, so the message has to come from a check that cannot overflow.
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"cut short", {dir + "/cut.jpg"}, "is damaged (Premature end of JPEG file)"},
        {"12000 x 12000 without picture data", {dir + "/bomb.jpg"}, "is damaged"},
        {"over the limit", {"--max-pixels", "100000", big}, "declares 1024x960 pixels, more than the limit of 100000"},
        {"bomb over the limit", {"--max-pixels", "143999999", dir + "/bomb.jpg"}, "declares 12000x12000 pixels"},
        {"PNG cut short", {dir + "/cut.png"}, "is damaged or not an image"},
        {"sides whose product overflows", {dir + "/huge.png"}, "declares 3819598480x2432696323 pixels, more than the limit"},
    };
    const std::string out = dir + "/out.png";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(out);
        const RunResult r = Exec(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(out));
        // The refusal comes before anything is stored, so not even an empty registry is created.
        EXPECT_FALSE(Exists(registry));
    }
    // A picture at the limit is read.
    EXPECT_EQ(Exec({"--max-pixels", std::to_string(1024 * 960), big, out}).status, 0);
}

// Loading a plug-in runs its code, and a filter pass may take long, so whatever can be known
// beforehand has to be checked first. The bundle without a library makes the order visible:
// reaching the loading step changes the message.
TEST_F(Cli, RefusalsComeBeforeThePlugInIsLoaded) {
    // A bundle that declares the plug-in's modes but has no library: a run
    // that gets as far as loading it fails with "cannot load plug-in".
    const std::string bundle = dir + "/Fake.plugin";
    std::filesystem::create_directories(bundle + "/Contents");
    // The property list of the real plug-in is used, so the modes the fake one declares are those
    // it really supports, and the refusal of 16-bit grey follows from it.
    const std::string realPlist = std::string(TONQUIL_BUILD_DIR) + "/plugins/KestrovaTonquil.plugin/Contents/Info.plist";
    std::filesystem::copy_file(realPlist, bundle + "/Contents/Info.plist");

    cv::Mat colour = cv::imread(input, cv::IMREAD_COLOR), grey, rgba, grey16;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(colour, rgba, cv::COLOR_BGR2BGRA);
    grey.convertTo(grey16, CV_16U, 257.0);
    // One row of 65501 pixels, one more than the message allows a JPEG side. A height of 1 keeps
    // the picture tiny.
    const cv::Mat wide(1, 65501, CV_8UC1, cv::Scalar(7));
    for (auto [name, m] : {std::pair<const char*, const cv::Mat*>{"rgba.png", &rgba}, {"grey16.png", &grey16},
                           {"grey.png", &grey}, {"wide.png", &wide}})
        ASSERT_TRUE(cv::imwrite(dir + "/" + name, *m));
    // 300 letters and the ending make 304 characters, more than the 255 bytes common file systems
    // allow for one name.
    const std::string longName = dir + "/" + std::string(300, 'n') + ".png";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"16-bit grey", {dir + "/grey16.png", dir + "/o.png"}, "does not take 16-bit grey pictures (Gray16); --mode rgb"},
        {"RGBA into JPEG", {dir + "/rgba.png", dir + "/o.jpg"}, "has transparency, which only .png and .tif hold"},
        {"RGBA into PNM", {dir + "/rgba.png", dir + "/o.pnm"}, "transparency"},
        {"CMYK with transparency into PNM", {"--mode", "cmyk", dir + "/rgba.png", dir + "/o.pnm"}, "transparency"},
        {"grey with transparency into JPEG", {"--mode", "gray", dir + "/rgba.png", dir + "/o.jpg"}, "transparency"},
        {"unwritable folder", {input, "/proc/o.png"}, "cannot write into output folder"},
        {"RGB into PGM", {input, dir + "/o.pgm"}, "cannot write '" + dir + "/o.pgm': a .pgm file holds grey pictures only"},
        {"CMYK into PGM", {"--mode", "cmyk", input, dir + "/o.pgm"}, "a .pgm file holds grey pictures only"},
        {"grey into PPM", {dir + "/grey.png", dir + "/o.ppm"}, "a .ppm file holds colour pictures only"},
        {"JPEG wider than the format holds", {dir + "/wide.png", dir + "/o.jpg"}, "at most 65500 pixels a side"},
        {"a name longer than the folder takes", {input, longName}, "': " + std::string(std::strerror(ENAMETOOLONG))},
        {"action file name longer than the folder takes", {"--record", longName, input, dir + "/o.png"},
         std::strerror(ENAMETOOLONG)},
        {"no registry name", {"--registry", "", input, dir + "/o.png"}, "--registry needs a file"},
        {"no action file name", {"--record", "", input, dir + "/o.png"}, "--record needs a file"},
        {"registry in a folder that takes no files", {"--registry", "/proc/fh/registry.json", input, dir + "/o.png"},
         "cannot write into registry folder '/proc'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The registry and the bundle come first and the case's arguments after them, so a case
        // that gives its own --registry does so later on the line.
        std::vector<std::string> args = {"--registry", registry, "--plugin", bundle};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = Run(args, {});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Together with the expected message this shows that the check came before the loading,
        // not merely that the run failed.
        EXPECT_EQ(r.err.find("cannot load plug-in"), std::string::npos) << r.err;
    }
    // The administrator may write to folders whatever their permission bits say, so an unwritable
    // folder can only be tested by running filterhost as another user, and only the administrator
    // can switch to one.
    if (::geteuid() == 0) {
        // A registry in a folder its user may not write to, the run being that user's.
        const uid_t user = 61001;
        // mkdtemp makes a folder that its owner alone may enter. The other user has to get through
        // it to reach the input and the bundle.
        ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
        const std::string mine = dir + "/mine", locked = dir + "/mine/locked";
        // The order counts: `locked` lies inside `mine`, which has to exist first.
        for (const std::string& folder : {mine, locked}) {
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            ASSERT_EQ(::chown(folder.c_str(), user, user), 0);
        }
        // Taken away only after the folder is set up: its owner can enter and list it but create
        // nothing in it.
        ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
        // The registry named there, or through the user's own link beside it.
        const std::string link = mine + "/registry.json";
        ASSERT_EQ(::symlink("locked/registry.json", link.c_str()), 0);
        // The link has to belong to the user who runs filterhost. As the administrator's link it
        // would be refused as another user's, and the message about the folder would not appear.
        ASSERT_EQ(::lchown(link.c_str(), user, user), 0);
        for (const std::string& registryPath : {locked + "/registry.json", link}) {
            SCOPED_TRACE(registryPath);
            const RunResult r =
                Run({"--registry", registryPath, "--plugin", bundle, input, mine + "/o.png"}, {}, {"HOME=" + mine},
                    {"setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                     "--clear-groups", "--"});
            EXPECT_EQ(r.status, 2) << r.err;
            // Both ways of naming the registry have to report the folder the file would really be
            // written to, so for the link it is the target's folder and not the one the link lies
            // in.
            EXPECT_NE(r.err.find("cannot write into registry folder '" + locked + "': " + std::strerror(EACCES)),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(r.err.find("cannot load plug-in"), std::string::npos) << r.err;
        }
    }
    // With the real plug-in what can be written is: grey with transparency
    // as RGBA, 16-bit grey turned into colour.
    RunResult r = Exec({"--set", "Alph=100", "--mode", "gray", dir + "/rgba.png", dir + "/ga.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    cv::Mat written = cv::imread(dir + "/ga.png", cv::IMREAD_UNCHANGED);
    // PNG could hold grey with transparency in two channels, but the host writes it with three
    // equal colour planes and the transparency.
    ASSERT_EQ(written.channels(), 4);
    std::vector<cv::Mat> planes;
    cv::split(written, planes);
    // Plane 0 is compared with OpenCV's own grey picture, with one step left for rounding. Plane 2
    // has to equal plane 0 exactly, as both are copies of the same grey.
    EXPECT_LE(cv::norm(planes[0], grey, cv::NORM_INF), 1);
    EXPECT_EQ(cv::norm(planes[0], planes[2], cv::NORM_INF), 0);
    // cvtColor filled the added transparency plane of rgba.png with 255, so it has to come back
    // fully opaque.
    EXPECT_EQ(cv::norm(planes[3], cv::Mat(grey.size(), CV_8UC1, cv::Scalar(255)), cv::NORM_INF), 0);
    r = Exec({"--mode", "rgb", dir + "/grey16.png", dir + "/g16.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A name as long as the folder takes is written.
    const std::string longest = dir + "/" + std::string(251, 'n') + ".png";
    r = Exec({input, longest});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(cv::imread(longest).empty());
}

TEST_F(Cli, VersionHelpQuietAndTheValuesUsed) {
    RunResult r = Run({"-V"}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    // Asked-for text such as the version and the help goes to standard output, so it can be piped;
    // reports about a run go to standard error.
    EXPECT_NE(r.out.find("filterhost 1.0.0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Tonquil 1.0.0"), std::string::npos) << r.out;
    EXPECT_EQ(Run({"--version"}, {}).out, r.out);
    r = Run({"--help"}, {});
    EXPECT_EQ(r.status, 0);
    // The ranges and defaults are looked for as text, so a changed range has to be changed in the
    // help, here and in the out-of-range cases above.
    for (const char* text :
         {"NLys  pyramid levels", "(2 to 10, whole; default 5)", "Sgma  tone range", "(1 to 500; default 50)",
          "(0 to 200; default 150)", "(0 to 500; default 100)", "(-500 to 500; default 0)", "(0 or 1; default 1)",
          "last-used values", "--defaults", "Exit status: 0", "1 the plug-in", "2 bad input"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
    // A run says which values the plug-in used; -q says nothing.
    r = Exec({"--set", "Alph=120", "--set", "Tst1=0", input, dir + "/a.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The line holds all six values in a fixed order, those not set with their defaults. It is
    // compared with its line end, so an added value would be noticed.
    EXPECT_NE(r.err.find("filterhost: used NLys=5 Sgma=50 Alph=120 Strt=100 Brtn=0 Tst1=0\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("filterhost: wrote "), std::string::npos);
    r = Exec({"-q", input, dir + "/b.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Quiet means nothing at all on standard error, not merely less. The output is still checked
    // below, since a silent failure would look the same.
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Exists(dir + "/b.png"));
    // --timing gives the three stages apart.
    r = Exec({"--timing", "-q", input, dir + "/c.png"});
    // The timings were asked for, so -q does not suppress them.
    for (const char* stage : {"read: ", "filter: ", "write: "}) EXPECT_NE(r.err.find(stage), std::string::npos) << stage;
}

TEST_F(Cli, PlainRunsUseTheLastUsedValuesAndDefaultsIgnoreThem) {
    RunResult r = Exec({"--set", "Alph=100", input, dir + "/a.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Kept to show later that the run with --defaults did not write the file again with other
    // contents.
    const std::string stored = ReadAll(registry);
    // A plain run takes the value kept, and says so.
    r = Exec({input, dir + "/b.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 100 can only come from the registry, since the default is 150. The space after it ends the
    // number, so a longer one does not match.
    EXPECT_NE(r.err.find("Alph=100 "), std::string::npos) << r.err;
    // With --defaults the registry is neither read nor written.
    r = Run({"--record", dir + "/rec.json", input, dir + "/c.png"}, {"--defaults"},
            {"XDG_CONFIG_HOME=" + dir + "/nowhere"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Back to the default although the registry still says 100, which shows that the file was not
    // read.
    EXPECT_NE(r.err.find("Alph=150 "), std::string::npos) << r.err;
    EXPECT_EQ(ReadDescriptor(dir + "/rec.json").Find(FourCC("Alph"))->f, 150.0);
    EXPECT_EQ(ReadAll(registry), stored);
    // The folder for settings was pointed at a name that does not exist; a registry written to the
    // default place would have created it.
    EXPECT_FALSE(Exists(dir + "/nowhere"));
}

TEST_F(Cli, StopSignalsAtEveryStageWriteNothingAndLeaveNoTemporaryFile) {
    // A picture big enough for a pass of several progress steps.
    cv::Mat photo = cv::imread(kSample, cv::IMREAD_COLOR);
    ASSERT_TRUE(cv::imwrite(dir + "/photo.png", photo));
    // An empty object to begin with, so a registry written in spite of the stop would show up as
    // changed contents and not only as a new file.
    std::ofstream(registry) << "{}";
    for (const char* stage : {"read", "filter", "write"}) {
        // Both signals are tried at each stage, six runs in all. Each leaves the folder as it was,
        // so the next can use the same files.
        for (int sig : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(stage) + " " + std::to_string(sig));
            const RunResult r =
                Run({"--record", dir + "/rec.json", dir + "/photo.png", dir + "/out.png"}, {"--registry", registry},
                    {"FILTERHOST_TEST_RAISE_AT=" + std::string(stage) + ":" + std::to_string(sig)}, {}, kTestHost);
            // The program catches the signal, cleans up and ends by itself with status 1. Had the
            // signal simply ended it, the status would be 128 plus its number: 130 for SIGINT, 143
            // for SIGTERM.
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
            // Staged files lie in this same folder under names beginning with a dot, so the exact
            // list also proves that the stop removed them.
            EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png", "photo.png", "registry.json"}));
            EXPECT_EQ(ReadAll(registry), "{}");
        }
    }
}

// Whether the file's text contains `what` before the deadline.
bool WaitForText(const std::string& path, const std::string& what, std::chrono::seconds limit) {
    // Looks again every 5 ms until the text is there or the time is up. The file is written by
    // another process, so a look may catch it half written; the next one reads it from the start.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadAll(path).find(what) != std::string::npos) return true;
        ::usleep(5000);
    }
    return false;
}

TEST_F(Cli, StopSignalsCloseTheOpenDialogAsCancel) {
    // The dialog runs its modal loop in filterhost's event loop; a stop
    // signal closes it as Cancel there, and the run ends as cancelled with
    // nothing written. The host makes its own application so that the
    // dialog opens on the offscreen platform (the test build's hook).
    cv::Mat photo = cv::imread(kSample, cv::IMREAD_COLOR);
    ASSERT_TRUE(cv::imwrite(dir + "/photo.png", photo));
    std::ofstream(registry) << "{}";
    // Written by the program's test hook as its dialogs open. It lies in `root`, so it does not
    // appear in the listing compared below.
    const std::string shown = root + "/shown.txt";
    runLimit = std::chrono::seconds(60);  // a dialog left open is reported well before the test's own limit
    struct Case {
        const char* name;
        int signal;
        const char* raiseAt;  // a stage where the run raises it; none: sent from outside while the dialog runs
        const char* rightClick = nullptr;  // a control whose right click opens a dialog on the main one
    } cases[] = {
        {"SIGTERM while the dialog is open", SIGTERM, nullptr},
        {"SIGINT while the dialog is open", SIGINT, nullptr},
        {"SIGTERM while the range dialog runs on the main one", SIGTERM, nullptr, "iValue"},
        {"SIGTERM just before the plug-in runs", SIGTERM, "plugin"},
        {"SIGINT as the dialog is shown, before its modal run", SIGINT, "show"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A line left from the case before would satisfy the wait at once, and the signal would be
        // sent before this run's dialog is open.
        std::remove(shown.c_str());
        std::vector<std::string> env = {"FILTERHOST_TEST_HOST_APPLICATION=1", "FILTERHOST_TEST_DIALOG=shown:" + shown};
        if (c.raiseAt) env.push_back("FILTERHOST_TEST_RAISE_AT=" + std::string(c.raiseAt) + ":" + std::to_string(c.signal));
        if (c.rightClick) env.push_back("FILTERHOST_TEST_RIGHT_CLICK=" + std::string(c.rightClick));
        std::function<void(pid_t)> whileRunning;
        // Left empty when the run raises the signal itself; Run then skips the callback and only
        // waits.
        if (!c.raiseAt)
            whileRunning = [&](pid_t pid) {
                // The main dialog's line, and the range dialog's after it.
                const std::string runs = c.rightClick ? "shown MyMainWindowTNQ\nshown " : "shown ";
                // With the range dialog the text looked for spans two lines and ends in the second
                // `shown `, so it matches only after another dialog has opened on top of the main
                // one. A signal sent earlier would test the simpler case again.
                if (WaitForText(shown, runs, std::chrono::seconds(60))) ::kill(pid, c.signal);
                else ADD_FAILURE() << "the dialogs never opened: " << ReadAll(shown);
            };
        // The callback captures this case's variables by reference; Run calls it before returning,
        // while they still exist.
        const RunResult r = Run({"--dialog", "--record", dir + "/rec.json", dir + "/photo.png", dir + "/out.png"},
                                {"--registry", registry}, env, {}, kTestHost, whileRunning);
        EXPECT_EQ(r.status, 1) << r.err;
        // The full wording matters: closing the dialog has to end the run as Cancel does, with
        // neither picture nor action file nor registry written.
        EXPECT_NE(r.err.find("cancelled; nothing written"), std::string::npos) << r.err;
        EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png", "photo.png", "registry.json"}));
        EXPECT_EQ(ReadAll(registry), "{}");
    }
}

TEST_F(Cli, ValuesPrintedAndReadUseTheDecimalPointWhateverTheLocale) {
    // The application the dialog runs in takes the user's locale for the
    // process; the values line must still read back as --set values.
    const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
    // Copied into a string, because the text setlocale returns may be overwritten by the next call
    // to it.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const char* locale = nullptr;
    // setlocale returns null for a locale that is not installed, so the loop is only a search for
    // one that exists; spellings of the same locale differ between systems.
    for (const char* name : commaLocales)
        if (std::setlocale(LC_NUMERIC, name)) {
            locale = name;
            break;
        }
    // The search changed the test process itself, and the tests after this one must not run with a
    // decimal comma.
    std::setlocale(LC_NUMERIC, before.c_str());
    if (!locale) GTEST_SKIP() << "no locale with a decimal comma is installed (scripts/setup.sh installs one)";
    const std::vector<std::string> env = {std::string("LC_ALL=") + locale, "FILTERHOST_TEST_HOST_APPLICATION=1",
                                          "FILTERHOST_TEST_DIALOG=ok"};
    RunResult r = Run({"--dialog", "--set", "Sgma=61.5", "--set", "Brtn=-2.25", input, dir + "/a.png"},
                      {"--registry", registry}, env, {}, kTestHost);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tag = "filterhost: used ";
    const auto at = r.err.find(tag);
    ASSERT_NE(at, std::string::npos) << r.err;
    // The values lie between the tag and the end of the line. The tag's length is taken off twice:
    // once to move the start, once because the line's end is counted from where the tag begins.
    const std::string line = r.err.substr(at + tag.size(), r.err.find('\n', at) - at - tag.size());
    // In the chosen locale plain formatting would print 61,5 and -2,25. Both numbers can be held
    // exactly in binary, so no rounding blurs the comparison.
    EXPECT_EQ(line, "NLys=5 Sgma=61.5 Alph=150 Strt=100 Brtn=-2.25 Tst1=1");
    // Every value printed is taken back as it is, in the same locale.
    std::vector<std::string> args;
    // The words are separated by blanks and each has the form KEY=VALUE, so six of them turn into
    // six --set pairs without further parsing.
    std::istringstream words(line);
    for (std::string w; words >> w;) args.insert(args.end(), {"--set", w});
    args.insert(args.end(), {input, dir + "/b.png"});
    r = Run(args, {"--registry", registry}, env, {}, kTestHost);
    EXPECT_EQ(r.status, 0) << r.err;
    // Printing, reading and printing again has to give the same line; a value misread at the comma
    // would change it.
    EXPECT_NE(r.err.find(tag + line + "\n"), std::string::npos) << r.err;
}

TEST_F(Cli, TheShippedProgramHasNoTestPath) {
    // The hooks live in the test build only: a user's environment that
    // names them changes nothing.
    const RunResult r = Run({input, dir + "/out.png"}, {"--registry", registry},
                            {"FILTERHOST_TEST_RAISE_AT=read:" + std::to_string(SIGTERM)});
    // The test build ends this same setting as cancelled with status 1; here the picture is read,
    // filtered and written as usual.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Exists(dir + "/out.png"));
    // Looks through the program's bytes for the prefix the hooks' variables share. This also finds
    // a hook that was built in but is not reached by the run above.
    EXPECT_EQ(ReadAll(kHost).find("FILTERHOST_TEST"), std::string::npos);
}

TEST_F(Cli, WriteErrorsFailTheRunAndWriteNothing) {
    // A file-size limit the action file (about 500 bytes) passes and the
    // picture does not, and one the picture passes and the action file does not.
    cv::Mat tiny(4, 4, CV_8UC1, cv::Scalar(90));
    ASSERT_TRUE(cv::imwrite(dir + "/tiny.png", tiny));
    // Measured with a real run instead of assumed. The lambda returns a value and so uses EXPECT;
    // the fatal check of the size follows outside.
    const size_t tinyOut = [&] {
        EXPECT_EQ(Exec({"-q", dir + "/tiny.png", dir + "/probe.pgm"}).status, 0);
        return ReadAll(dir + "/probe.pgm").size();
    }();
    std::remove((dir + "/probe.pgm").c_str());
    // The probing run stored its values here. The runs below use --defaults and must find no
    // registry, as the list at the end shows.
    std::remove(registry.c_str());
    ASSERT_LT(tinyOut, 300u);
    // The picture of the first case has 96 * 64 * 3 = 18432 sample bytes, far above 2000, while
    // the action file fits. At 300 it is the other way round: the small picture fits and the
    // action file does not.
    struct Case {
        std::string name, input, output;
        size_t limit;
    } cases[] = {
        {"picture", input, dir + "/out.pnm", 2000},
        {"action file", dir + "/tiny.png", dir + "/out.pgm", 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing past such a limit raises SIGXFSZ, which by default ends a process. Status 1
        // therefore shows that the program got the failure as a write error and could clean up and
        // report it.
        const RunResult r = Run({"--defaults", "--record", dir + "/rec.json", c.input, c.output}, {}, {},
                                {"prlimit", "--fsize=" + std::to_string(c.limit), "--"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(c.output));
        EXPECT_FALSE(Exists(dir + "/rec.json"));
        // Whichever file fails, the other one was fine and could have been put in place; neither
        // may be there.
        EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png", "tiny.png"}));
    }
}

// The output, the registry and the action file go in all or none: when the
// action file cannot be replaced (another user's file in a folder where only
// owners replace their files), the output and the registry stay as they were.
TEST_F(Cli, OutputRegistryAndActionFileGoInAllOrNone) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs filterhost as other users, which needs root";
    const uid_t user = 61001, other = 61002;
    // The folders and the input are opened for reading because filterhost runs as `user` below,
    // while the fixture created them for the user running the test.
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(input.c_str(), 0644), 0);
    const std::string mine = dir + "/mine", shared = dir + "/shared";
    ASSERT_EQ(::mkdir(mine.c_str(), 0755), 0);
    ASSERT_EQ(::chown(mine.c_str(), user, user), 0);
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    // Set with chmod because mkdir's mode is reduced by the umask. The leading 1 is the sticky
    // bit: everyone may create files here, but a file can be renamed or removed only by its owner,
    // the folder's owner or the administrator.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string action = shared + "/rec.json", out = mine + "/out.png", reg = mine + "/registry.json";
    std::ofstream(action) << "{ \"the other user's\": 1 }";
    ASSERT_EQ(::chown(action.c_str(), other, other), 0);
    // Anyone may write into the file, so checking its permissions finds nothing wrong; the trouble
    // comes only when it is to be replaced by a rename. That is late, when the other files may
    // already be in place and have to be put back.
    ASSERT_EQ(::chmod(action.c_str(), 0666), 0);
    auto names = [](const std::string& folder) {
        std::vector<std::string> n;
        for (const auto& e : std::filesystem::directory_iterator(folder)) n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    };
    // Runs filterhost with the rights of `user` alone: --clear-groups also drops the
    // administrator's extra groups, which could otherwise open more than the test means to allow.
    auto asUser = [&](const std::string& record) {
        return Run({"--registry", reg, "--record", record, input, out}, {}, {"HOME=" + mine},
                   {"setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                    "--clear-groups", "--"});
    };
    // Going back means two different things: on a first run the new files have to disappear, later
    // the earlier ones have to return.
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "replacing an earlier output and registry" : "a first run");
        if (earlier) {
            std::ofstream(out) << "the earlier picture";
            std::ofstream(reg) << "{}";
            ASSERT_EQ(::chown(out.c_str(), user, user), 0);
            ASSERT_EQ(::chown(reg.c_str(), user, user), 0);
        }
        const std::vector<std::string> before = names(mine);
        const RunResult r = asUser(action);
        EXPECT_EQ(r.status, 1) << r.err;
        // The sticky folder answers with EPERM, not with the EACCES of missing write permission.
        EXPECT_NE(r.err.find("cannot write '" + action + "': " + std::strerror(EPERM) + "; nothing written"),
                  std::string::npos)
            << r.err;
        // Also catches old files that were moved aside during the attempt and not brought back
        // under their names.
        EXPECT_EQ(names(mine), before);
        EXPECT_EQ(names(shared), std::vector<std::string>{"rec.json"});
        EXPECT_EQ(Exists(out), earlier);
        EXPECT_EQ(Exists(reg), earlier);
        if (earlier) {
            EXPECT_EQ(ReadAll(out), "the earlier picture");
            EXPECT_EQ(ReadAll(reg), "{}");
        }
        EXPECT_EQ(ReadAll(action), "{ \"the other user's\": 1 }");
        struct stat st {};
        ASSERT_EQ(::stat(action.c_str(), &st), 0);
        // The contents could be right in a file written anew, but that one would belong to `user`;
        // the owner shows that the original file is still there.
        EXPECT_EQ(st.st_uid, other);
    }
    // With an action file of its own the set goes in.
    const RunResult r = asUser(mine + "/rec.json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names(mine), (std::vector<std::string>{"out.png", "rec.json", "registry.json"}));
    // The earlier output was plain text that no decoder takes, so a readable picture proves that
    // this run replaced it.
    EXPECT_FALSE(cv::imread(out).empty());
}

TEST_F(Cli, RunningOutOfMemoryEndsWithAMessageNeverAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own reservations need more address space than the limits tried";
#endif
    // 24 megapixels under a ladder of address-space limits: each run either
    // writes its picture or says it ran out of memory and writes nothing.
    const std::string big = dir + "/big.jpg";
    {
        cv::Mat photo = cv::imread(kSample, cv::IMREAD_COLOR), large;
        // 6000 * 4000 * 3 = 72 million bytes for the decoded 8-bit picture alone, while the JPEG
        // stays small. The higher limits have to hold this and the program's own copies.
        cv::resize(photo, large, cv::Size(6000, 4000));
        ASSERT_TRUE(cv::imwrite(big, large));
    }
    int failed = 0, written = 0;
    // Which limit is enough depends on the system's libraries, so none is expected to fail or to
    // pass by itself. The steps are close together at the low end, where the failures are
    // expected.
    for (int mb : {260, 300, 340, 380, 440, 500, 600, 800, 1200}) {
        SCOPED_TRACE(std::to_string(mb) + " MB");
        const std::string out = dir + "/out.jpg";
        // By default glibc reserves address space for several allocation arenas, depending on
        // threads and processors. A single arena makes the limit bear on what the program really
        // allocates.
        const RunResult r = Run({"-q", "--defaults", big, out}, {}, {"MALLOC_ARENA_MAX=1"},
                                {"prlimit", "--as=" + std::to_string(int64_t(mb) << 20), "--"});
        // An uncaught std::bad_alloc aborts with 134 and a bad pointer gives 139; both end the
        // test here.
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.err;
        if (r.status == 1) {
            ++failed;
            EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
            EXPECT_FALSE(Exists(out));
        } else {
            ++written;
            EXPECT_TRUE(Exists(out));
        }
        std::remove(out.c_str());
        EXPECT_EQ(Entries(), (std::vector<std::string>{"big.jpg", "in.png"}));
    }
    // The ladder proves something only if it covers both sides: all failing or all passing would
    // mean that the limits no longer fit the program.
    EXPECT_GT(failed, 0);
    EXPECT_GT(written, 0);
}

TEST_F(Cli, TightAddressSpaceLimitsEndWithAMessageNeverAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own reservations need more address space than the limits tried";
#endif
    // Limits just above what the program's libraries need to load: where
    // the thread pool, the codecs' registries or the picture cannot be
    // allocated. A rung where the system's libraries could not even start
    // (the loader gives up, or a library's start-up code throws before
    // filterhost runs), or where the loader cannot map the plug-in's
    // libraries, says nothing about filterhost and is not counted.
    const std::string started = root + "/started";
    // `reached` counts the limits at which filterhost itself got going, `outOfMemory` those where
    // it then gave up. The check at the end needs both, or the loop could skip every limit and
    // still pass.
    int reached = 0, outOfMemory = 0;
    // 31 limits, 2 MB apart, so that the shortage strikes at many different allocations along the
    // start-up.
    for (int mb = 200; mb <= 260; mb += 2) {
        SCOPED_TRACE(std::to_string(mb) + " MB");
        std::remove(started.c_str());
        const std::string out = dir + "/out.png";
        const RunResult r = Run({"-q", "--defaults", input, out}, {}, {"MALLOC_ARENA_MAX=1", "FILTERHOST_TEST_STARTED=" + started},
                                {"prlimit", "--as=" + std::to_string(int64_t(mb) << 20), "--"}, kTestHost);
        // The file is made by the test build once filterhost is running. It is missing when the
        // system's loader or a library gave up first, and the status then says nothing about this
        // program.
        if (!Exists(started)) continue;
        // Both texts are required: a plug-in that fails to load for some reason other than the
        // tight address space still has to fail the test.
        if (r.status == 2 && r.err.find("cannot load plug-in") != std::string::npos &&
            r.err.find("failed to map segment") != std::string::npos)
            continue;
        ++reached;
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.err;
        if (r.status == 1) {
            ++outOfMemory;
            EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
            EXPECT_FALSE(Exists(out));
        }
        std::remove(out.c_str());
        EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png"}));
    }
    EXPECT_GT(reached, 0);
    EXPECT_GT(outOfMemory, 0);
}

// A Netpbm file: the header as given, then the samples (in the file's
// red-green-blue order) as 8-bit or big-endian 16-bit values.
void WriteNetpbm(const std::string& path, const std::string& header, const std::vector<int>& samples, bool wide) {
    std::string bytes = header;
    // A wide sample is written high byte first: 1000 is 0x03E8 and becomes 03 E8. A narrow one
    // gives its low byte only, so its value has to be within 0 to 255.
    for (int v : samples) {
        if (wide) bytes += char(v >> 8);
        bytes += char(v & 0xFF);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string PamHeader(int w, int h, int depth, int maxval, const std::string& type) {
    // Without a type the TUPLTYPE line is left out and the reader has to go by the depth. With
    // one, a comment line comes before it, so comments inside the header are tried as well.
    return "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH " + std::to_string(depth) +
           "\nMAXVAL " + std::to_string(maxval) + (type.empty() ? "" : "\n# the kind\nTUPLTYPE " + type) + "\nENDHDR\n";
}

TEST_F(Cli, NetpbmFilesOfEveryKindAreReadWithTheirSamplesScaled) {
    // 3 x 2 pixels; each case's samples and the picture the output must
    // hold (blue-green-red order, transparency last). Detail 100 keeps the
    // picture as it is.
    const std::vector<int> grey = {0, 40, 80, 120, 160, 200};
    const std::vector<int> alpha = {255, 200, 150, 100, 50, 0};
    std::vector<int> rgb, rgba, greyAlpha;
    // The three colours differ at every pixel, so swapped planes cannot go unnoticed: pixel 2 is
    // red 20, green 120, blue 230, with transparency 150.
    for (int i = 0; i < 6; ++i) {
        rgb.insert(rgb.end(), {10 * i, 100 + 10 * i, 250 - 10 * i});
        rgba.insert(rgba.end(), {10 * i, 100 + 10 * i, 250 - 10 * i, alpha[size_t(i)]});
        greyAlpha.insert(greyAlpha.end(), {grey[size_t(i)], alpha[size_t(i)]});
    }
    // Rounds to the nearest value. From 255 to 100, 40 becomes (4000 + 127) / 255 = 16; back again
    // it is (4080 + 50) / 100 = 41. The expected pictures are therefore made by scaling twice and
    // not from the original numbers.
    auto scaled = [](const std::vector<int>& v, int from, int to) {
        std::vector<int> out;
        for (int x : v) out.push_back((x * to + from / 2) / from);
        return out;
    };
    // The expected output picture: planes of the file's order into the
    // output's (grey with transparency is written as RGBA).
    auto expected = [](const std::vector<int>& v, int planes, bool wide) {
        // Two planes, grey and transparency, come out as four; the other kinds keep their number.
        const int outPlanes = planes == 2 ? 4 : planes;
        cv::Mat m(2, 3, CV_MAKETYPE(wide ? CV_16U : CV_8U, outPlanes));
        for (int i = 0; i < 6; ++i) {
            const int* px = &v[size_t(i * planes)];
            // Starts as plain grey, then the lines below adjust it by kind. From three planes on,
            // red and blue change places, because the file stores red first and OpenCV blue first.
            int o[4] = {px[0], 0, 0, 0};
            if (planes == 2) o[0] = o[1] = o[2] = px[0], o[3] = px[1];
            if (planes >= 3) o[0] = px[2], o[1] = px[1], o[2] = px[0];
            if (planes == 4) o[3] = px[3];
            for (int c = 0; c < outPlanes; ++c) {
                if (wide) m.ptr<uint16_t>(i / 3)[(i % 3) * outPlanes + c] = uint16_t(o[c]);
                else m.ptr<uint8_t>(i / 3)[(i % 3) * outPlanes + c] = uint8_t(o[c]);
            }
        }
        return m;
    };
    // 65535 is 257 * 255, so scaling up is exact: 200 becomes 51400.
    const std::vector<int> grey16 = scaled(grey, 255, 65535), rgba16 = scaled(rgba, 255, 65535);
    // `wide` tells how the samples are stored, and a maximum above 255 makes it so: up to 1000
    // takes two bytes a sample and is read as a 16-bit picture. Black and white has the maximum 1,
    // so its ones become 255.
    struct Case {
        const char* name;
        std::string header;
        std::vector<int> samples;
        bool wide;
        cv::Mat picture;
    } cases[] = {
        {"PAM grey", PamHeader(3, 2, 1, 255, "GRAYSCALE"), grey, false, expected(grey, 1, false)},
        {"PAM grey with transparency", PamHeader(3, 2, 2, 255, "GRAYSCALE_ALPHA"), greyAlpha, false,
         expected(greyAlpha, 2, false)},
        {"PAM colour", PamHeader(3, 2, 3, 255, "RGB"), rgb, false, expected(rgb, 3, false)},
        {"PAM colour with transparency", PamHeader(3, 2, 4, 255, "RGB_ALPHA"), rgba, false, expected(rgba, 4, false)},
        {"PAM colour by its depth alone", PamHeader(3, 2, 3, 255, ""), rgb, false, expected(rgb, 3, false)},
        {"PAM 16-bit colour with transparency", PamHeader(3, 2, 4, 65535, "RGB_ALPHA"), rgba16, true,
         expected(rgba16, 4, true)},
        {"PAM black and white", PamHeader(3, 2, 1, 1, "BLACKANDWHITE"), {0, 1, 0, 1, 1, 0}, false,
         expected({0, 255, 0, 255, 255, 0}, 1, false)},
        {"PAM grey up to 100", PamHeader(3, 2, 1, 100, "GRAYSCALE"), scaled(grey, 255, 100), false,
         expected(scaled(scaled(grey, 255, 100), 100, 255), 1, false)},
        {"PGM up to 100", "P5\n# a comment\n3 2\n100\n", scaled(grey, 255, 100), false,
         expected(scaled(scaled(grey, 255, 100), 100, 255), 1, false)},
        {"PPM up to 1000", "P6 3 2 1000\n", scaled(rgb, 255, 1000), true,
         expected(scaled(scaled(rgb, 255, 1000), 1000, 65535), 3, true)},
        {"PPM", "P6\n3 2\n255\n", rgb, false, expected(rgb, 3, false)},
        {"16-bit PGM", "P5\n3 2\n65535\n", grey16, true, expected(grey16, 1, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir + "/in.pnm", out = dir + "/out.png";
        WriteNetpbm(in, c.header, c.samples, c.wide);
        // 16-bit grey is not taken: turned into colour, whose planes the
        // output keeps (the first is compared).
        std::vector<std::string> args = {"--set", "Alph=100", in, out};
        // The mode is added for 16-bit grey alone; other rows must work without being told how to
        // read the file.
        const bool grey16Mode = c.wide && c.picture.channels() == 1;
        if (grey16Mode) args.insert(args.begin(), {"--mode", "rgb"});
        const RunResult r = Exec(args);
        EXPECT_EQ(r.status, 0) << r.err;
        cv::Mat back = cv::imread(out, cv::IMREAD_UNCHANGED);
        // Moves on to the next kind instead of ending the test, so one broken kind does not hide
        // the results of the others.
        if (r.status != 0 || back.empty()) continue;
        if (grey16Mode) cv::extractChannel(back, back, 0);
        EXPECT_EQ(back.type(), c.picture.type());
        EXPECT_EQ(back.size(), c.picture.size());
        // cv::norm throws when type or size differ, and the differences have already been
        // reported.
        if (back.type() != c.picture.type() || back.size() != c.picture.size()) continue;
        // 16 bits go through the host's 0..32768 scale and back.
        EXPECT_LE(cv::norm(back, c.picture, cv::NORM_INF), c.wide ? 2.0 : 0.0);
    }

    // Each file departs from a good one in a single way: 17 samples where 3 * 2 * 3 = 18 are
    // needed, or a 101 where the maximum is 100. The last one declares ten thousand million pixels
    // but brings six samples, so it has to be refused from its header.
    struct Refused {
        const char* name;
        std::string header;
        std::vector<int> samples;
        std::string message;
    } refused[] = {
        {"another tuple type", PamHeader(3, 2, 4, 255, "CMYK"), rgba, "is not an image this host reads: a PAM file of tuple type 'CMYK'"},
        {"five samples a pixel", PamHeader(3, 2, 5, 255, ""), std::vector<int>(30, 1), "with 5 samples a pixel"},
        {"a depth its tuple type does not have", PamHeader(3, 2, 4, 255, "RGB"), rgba, "is damaged (its tuple type RGB has 3"},
        {"cut short", PamHeader(3, 2, 3, 255, "RGB"), std::vector<int>(17, 1), "is damaged (its picture data is cut short)"},
        {"a sample above the maximum", PamHeader(3, 2, 1, 100, "GRAYSCALE"), {0, 1, 2, 101, 4, 5}, "above its maximum value 100"},
        {"no ENDHDR", "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n", grey, "is not an image this host reads"},
        {"too large", PamHeader(100000, 100000, 1, 255, ""), grey, "declares 100000x100000 pixels, more than the limit"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string in = dir + "/bad.pam", out = dir + "/out.png";
        // The runs above left an output of this name, which would make the check below fail for no
        // reason.
        std::remove(out.c_str());
        WriteNetpbm(in, c.header, c.samples, false);
        const RunResult r = Exec({in, out});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(out));
    }
}

// A minimal ICC profile header of the given colour space, no tags.
std::vector<uint8_t> IccProfile(const char* space) {
    // 128 bytes of header and a tag count of four bytes, which stays zero: the smallest form that
    // has all the fixed parts.
    std::vector<uint8_t> p(132, 0);
    // The size field is big-endian over the first four bytes, so a size of 132 fits into its last
    // byte.
    p[3] = 132;
    std::memcpy(&p[4], "none", 4);
    p[8] = 2, p[9] = 0x10;
    std::memcpy(&p[12], "mntr", 4);
    std::memcpy(&p[16], space, 4);
    std::memcpy(&p[20], "XYZ ", 4);
    // The signature every ICC profile carries at this offset; without it the bytes would not count
    // as a profile.
    std::memcpy(&p[36], "acsp", 4);
    const uint8_t d50[12] = {0x00, 0x00, 0xF6, 0xD6, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xD3, 0x2D};
    std::memcpy(&p[68], d50, 12);
    return p;
}

TEST_F(Cli, PhotosComeUprightAndKeepTheirMetadata) {
    // 40 wide, 20 high, a white block at the top left; the camera says the
    // picture is to be turned 90 degrees clockwise (orientation 6).
    cv::Mat m(20, 40, CV_8UC3, cv::Scalar(40, 40, 40));
    // The block marks one corner, so turning the picture the wrong way, mirroring it or not
    // turning it puts the white somewhere else.
    m(cv::Rect(0, 0, 8, 4)).setTo(cv::Scalar(255, 255, 255));
    const std::string photo = dir + "/photo.jpg";
    ASSERT_TRUE(cv::imwrite(photo, m, {cv::IMWRITE_JPEG_QUALITY, 100}));
    {
        Exiv2::XmpParser::initialize();
        auto image = Exiv2::ImageFactory::open(photo);
        image->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Testcam";
        // Exiv2 takes the value's type from the C++ type assigned, so the cast is what makes this
        // a SHORT. The next test shows that an orientation of another type is not applied.
        exif["Exif.Image.Orientation"] = uint16_t(6);
        exif["Exif.Photo.PixelXDimension"] = uint32_t(40);
        exif["Exif.Photo.PixelYDimension"] = uint32_t(20);
        image->setExifData(exif);
        Exiv2::XmpData xmp;
        xmp["Xmp.dc.title"] = "Fruit";
        image->setXmpData(xmp);
        std::vector<uint8_t> icc = IccProfile("RGB ");
        Exiv2::DataBuf buf(icc.data(), long(icc.size()));
        image->setIccProfile(buf, true);
        // Up to here the changes are in memory only; this puts EXIF, XMP and the profile into the
        // file.
        image->writeMetadata();
    }
    // `metadata` says whether the format can carry EXIF and XMP, `icc` whether the profile should
    // go along. A PNM file can hold neither, and for it the run is still expected to succeed
    // without a warning.
    struct Case {
        const char* output;
        bool metadata, icc;
        std::vector<std::string> extra;
    } cases[] = {
        {"out.jpg", true, true, {}},
        {"out.png", true, true, {}},
        {"out.tif", true, true, {}},
        {"out.pnm", false, false, {}},
        {"grey.jpg", true, false, {"--mode", "gray"}},  // an RGB profile does not describe grey
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string out = dir + "/" + c.output;
        std::vector<std::string> args = c.extra;
        args.insert(args.end(), {"--set", "Alph=100", photo, out});
        const RunResult r = Exec(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("without the input's metadata"), std::string::npos) << r.err;
        // OpenCV would otherwise turn the picture by the orientation it finds and could hide
        // pixels stored the wrong way. Read as grey, every format gives one byte a pixel for the
        // checks below.
        cv::Mat result = cv::imread(out, cv::IMREAD_GRAYSCALE | cv::IMREAD_IGNORE_ORIENTATION);
        ASSERT_EQ(result.cols, 20);
        ASSERT_EQ(result.rows, 40);
        // Turned clockwise, the block is at the top right.
        EXPECT_GT(result.at<uint8_t>(2, 18), 200);
        EXPECT_LT(result.at<uint8_t>(2, 1), 100);
        EXPECT_LT(result.at<uint8_t>(37, 18), 100);
        if (!c.metadata) continue;
        auto image = Exiv2::ImageFactory::open(out);
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        auto make = exif.findKey(Exiv2::ExifKey("Exif.Image.Make"));
        ASSERT_NE(make, exif.end());
        EXPECT_EQ(make->toString(), "Testcam");
        auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        ASSERT_NE(orientation, exif.end());
        // The pixels are now upright, so the tag has to say 1. Left at 6, it would make a viewer
        // turn the picture a second time.
        EXPECT_EQ(orientation->toLong(), 1);
        auto width = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
        ASSERT_NE(width, exif.end());
        // The width stored in the metadata follows the turn, from 40 to 20.
        EXPECT_EQ(width->toLong(), 20);
        auto title = image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.title"));
        ASSERT_NE(title, image->xmpData().end());
        // The title is a text with alternatives by language, and its printed form may carry the
        // language in front, so the word is searched for and not compared.
        EXPECT_NE(title->toString().find("Fruit"), std::string::npos);
        EXPECT_EQ(image->iccProfileDefined(), c.icc);
    }
}

TEST_F(Cli, OnlyAnOrientationOfOneShortFromOneToEightIsApplied) {
    // 40 wide, 20 high; an orientation the tag's definition allows turns it
    // upright (6: 90 degrees clockwise), any other form leaves it as stored.
    cv::Mat m(20, 40, CV_8UC3, cv::Scalar(40, 40, 40));
    const std::string photo = dir + "/photo.jpg";
    struct Case {
        const char* name;
        Exiv2::TypeId type;
        const char* values;
        bool turned;
    } cases[] = {
        {"one SHORT 6", Exiv2::unsignedShort, "6", true},
        {"two SHORTs", Exiv2::unsignedShort, "6 6", false},
        {"a LONG 6", Exiv2::unsignedLong, "6", false},
        {"a SHORT 9", Exiv2::unsignedShort, "9", false},
        {"a SHORT 0", Exiv2::unsignedShort, "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh for each case, which also removes the metadata the case before had put
        // in.
        ASSERT_TRUE(cv::imwrite(photo, m));
        {
            auto image = Exiv2::ImageFactory::open(photo);
            image->readMetadata();
            Exiv2::ExifData exif;
            // The value is made from a type and a text, so the rows can ask for forms a plain
            // assignment would not give, such as two numbers or a LONG.
            Exiv2::Value::AutoPtr value = Exiv2::Value::create(c.type);
            value->read(c.values);
            exif.add(Exiv2::ExifKey("Exif.Image.Orientation"), value.get());
            image->setExifData(exif);
            image->writeMetadata();
            // The file says what the case says.
            auto check = Exiv2::ImageFactory::open(photo);
            // The file is opened again and not trusted to hold what was asked for: had the library
            // corrected the odd entry while writing, the case would test something else than its
            // name says.
            check->readMetadata();
            auto o = check->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
            ASSERT_NE(o, check->exifData().end());
            ASSERT_EQ(o->typeId(), c.type);
            ASSERT_EQ(o->toString(), c.values);
        }
        const std::string out = dir + "/out.png";
        const RunResult r = Exec({"--set", "Alph=100", photo, out});
        ASSERT_EQ(r.status, 0) << r.err;
        // The orientation is ignored here too, so that the sides are those of the stored pixels.
        const cv::Mat result = cv::imread(out, cv::IMREAD_UNCHANGED | cv::IMREAD_IGNORE_ORIENTATION);
        EXPECT_EQ(result.cols, c.turned ? 20 : 40);
        EXPECT_EQ(result.rows, c.turned ? 40 : 20);
    }
}

// An EXIF entry as a file stores it: its tag, type, count and value bytes
// (little-endian), in the picture's folder (IFD 0) or the photo's.
struct ExifEntry {
    // The type is TIFF's number: 2 is text, 3 SHORT, 4 LONG, 5 a fraction of two LONGs.
    uint16_t tag, type;
    // Counts values, not bytes, and is not checked against `value`: this freedom is what lets the
    // tests write entries that contradict themselves.
    uint32_t count;
    std::string value;
    bool photo = false;
};

using filebytes::Le16;
using filebytes::Le32;

// A folder of entries at `offset`, its values longer than four bytes after
// it; `next` is appended to it (a folder it points to, placed right after).
std::string ExifFolder(std::vector<ExifEntry> entries, uint32_t offset, const std::string& next = {}) {
    // TIFF wants the entries of a folder in rising order of their tags. The list is taken by
    // value, so the caller's order stays as it was.
    std::sort(entries.begin(), entries.end(), [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; });
    // Where the longer values begin: two bytes for the number of entries, twelve for each and four
    // for the link to a next folder. At offset 8 with two entries that is 8 + 2 + 24 + 4 = 38.
    const uint32_t end = offset + 2 + uint32_t(entries.size()) * 12 + 4;
    std::string dir = Le16(uint16_t(entries.size())), data;
    for (const ExifEntry& e : entries) {
        dir += Le16(e.tag) + Le16(e.type) + Le32(e.count);
        // Up to four bytes are stored in the entry itself, filled up with zeros; anything longer
        // goes behind the folder, with its position in the entry's place.
        if (e.value.size() <= 4) {
            dir += e.value + std::string(4 - e.value.size(), '\0');
        } else {
            dir += Le32(end + uint32_t(data.size()));
            // A value of odd length gets a zero byte so that the next one starts at an even
            // offset, as TIFF asks.
            data += e.value + (e.value.size() % 2 ? std::string(1, '\0') : std::string());
        }
    }
    // The zero says that no further folder follows in the chain; `next` is reached through an
    // entry that points to it instead.
    return dir + Le32(0) + data + next;
}

// A JPEG file with an EXIF segment of these entries (Make "Testcam" among them).
void WriteJpegWithExif(const std::string& from, const std::string& to, std::vector<ExifEntry> entries) {
    // The length is given because the closing zero belongs to the value: seven letters and the
    // zero make the count of 8.
    entries.push_back({0x010f, 2, 8, std::string("Testcam\0", 8)});
    std::vector<ExifEntry> ifd0, photo;
    for (const ExifEntry& e : entries) (e.photo ? photo : ifd0).push_back(e);
    std::string tiff;
    if (photo.empty()) {
        // The folder starts at 8, right behind the TIFF header, and all offsets count from the
        // start of that header and not of the file.
        tiff = ExifFolder(ifd0, 8);
    } else {
        // The photo's folder follows the picture's, which points to it.
        ifd0.push_back({0x8769, 4, 1, Le32(0)});
        // Built once only for its length, which tells where the photo's folder will begin. The
        // pointer is a fixed four bytes, so putting in its real value does not move anything.
        const std::string probe = ExifFolder(ifd0, 8);
        // The pointer is still the last entry here, as ExifFolder sorts a copy of its own.
        ifd0.back().value = Le32(8 + uint32_t(probe.size()));
        tiff = ExifFolder(ifd0, 8, ExifFolder(photo, 8 + uint32_t(probe.size())));
    }
    // The EXIF mark, then the TIFF header: II for little-endian, 42 (the asterisk) and the first
    // folder's offset. The zeros inside need explicit lengths, or the text would end at the first
    // one.
    const std::string app1 = std::string("Exif\0\0", 6) + "II*" + std::string(1, '\0') + Le32(8) + tiff;
    const std::string jpeg = ReadAll(from);
    // The segment's length counts itself but not the marker. JPEG writes it high byte first,
    // although the EXIF data inside is little-endian.
    const uint16_t length = uint16_t(app1.size() + 2);
    // The segment goes directly behind the two bytes that open the file, before everything else
    // the encoder wrote.
    std::ofstream(to, std::ios::binary) << jpeg.substr(0, 2) << "\xFF\xE1" << char(length >> 8) << char(length & 0xFF)
                                        << app1 << jpeg.substr(2);
}

// EXIF entries that describe the input's own picture data, or that are
// malformed, are not carried into the output: it reads back, and what is
// well-formed (the camera's make, the orientation applied) goes along.
TEST_F(Cli, StructureAndMalformedExifEntriesStayBehind) {
    const std::string base = dir + "/base.jpg";
    {
        cv::Mat m(20, 40, CV_8UC3, cv::Scalar(40, 90, 160));
        ASSERT_TRUE(cv::imwrite(base, m));
    }
    // Given with their lengths, since as plain literals they would end at the first zero and be
    // empty.
    const std::string twoShorts("\0\0\0\0", 4), threeShorts("\0\0\0\0\0\0", 6);
    // Each row adds one entry to a file that is otherwise in order. Some are malformed, with no
    // values, too many or of a wrong type; others are well-formed but describe the input's own
    // samples, which would be untrue of the output.
    struct Case {
        std::string name;
        ExifEntry entry;
    } cases[] = {
        {"MinSampleValue without values", {0x0118, 3, 0, ""}},
        {"MaxSampleValue without values", {0x0119, 3, 0, ""}},
        {"MinSampleValue for two samples of three", {0x0118, 3, 2, twoShorts}},
        {"MaxSampleValue of the input's samples", {0x0119, 3, 3, threeShorts}},
        {"BitsPerSample of the input", {0x0102, 3, 3, std::string("\x08\0\x08\0\x08\0", 6)}},
        {"ResolutionUnit without values", {0x0128, 3, 0, ""}},
        {"Orientation of two values", {0x0112, 3, 2, std::string("\x06\0\x06\0", 4)}},
        {"XResolution as text", {0x011a, 2, 4, std::string("abc\0", 4)}},
        {"WhitePoint of three values", {0x013e, 5, 3, std::string(24, '\1')}},
        {"ExposureTime without values", {0x829a, 5, 0, "", true}},
        {"DateTimeOriginal as a number", {0x9003, 3, 1, std::string("\x07\0", 2), true}},
    };
    // The entry of that tag in that folder of the output, if any.
    auto find = [](const Exiv2::ExifData& exif, const ExifEntry& e) {
        // The folder is compared as well as the tag: tag numbers are given out per folder, so the
        // number alone does not say which entry is meant.
        return std::find_if(exif.begin(), exif.end(), [&](const Exiv2::Exifdatum& d) {
            return d.tag() == e.tag && d.groupName() == (e.photo ? "Photo" : "Image");
        });
    };
    for (const Case& c : cases) {
        const std::string photo = dir + "/photo.jpg";
        WriteJpegWithExif(base, photo, {c.entry});
        for (const char* ext : {".jpg", ".png", ".tif"}) {
            SCOPED_TRACE(c.name + " into " + ext);
            const std::string out = dir + "/out" + ext;
            const RunResult r = Exec({"-q", "--set", "Alph=100", photo, out});
            ASSERT_EQ(r.status, 0) << r.err;
            const cv::Mat back = cv::imread(out, cv::IMREAD_UNCHANGED);
            // The size is still 40 x 20, so the orientation with two values was not applied
            // either.
            ASSERT_EQ(back.size(), cv::Size(40, 20));
            fh::Document doc;
            std::string error;
            // The host has to be able to read its own output, even though the metadata went
            // through an input that was partly broken.
            EXPECT_TRUE(fh::LoadDocument(out, fh::ModeOption::Auto, &doc, &error)) << error;
            auto image = Exiv2::ImageFactory::open(out);
            image->readMetadata();
            const Exiv2::ExifData& exif = image->exifData();
            const auto make = exif.findKey(Exiv2::ExifKey("Exif.Image.Make"));
            ASSERT_NE(make, exif.end());
            EXPECT_EQ(make->toString(), "Testcam");
            if (std::string(ext) == ".tif") {
                // The TIFF file's own structure is the output's.
                const auto bits = find(exif, {0x0102, 3, 0, ""});
                ASSERT_NE(bits, exif.end());
                EXPECT_EQ(bits->count(), 3);
                EXPECT_EQ(bits->toString(), "8 8 8");
                // In a TIFF file BitsPerSample is a necessary part, so for this one entry being
                // present is right; it was checked above to be the output's own.
                if (c.entry.tag == 0x0102) continue;
            }
            // The entry left out must not take the others with it, so the camera's make was looked
            // for first.
            EXPECT_EQ(find(exif, c.entry), exif.end());
        }
    }
}

TEST_F(Cli, TerminalShowsReadingFilteringAndWritingAndNeverGoesBack) {
    // On a terminal (a pseudo-terminal made by `script`): the stages in
    // order, the bar's percentages never falling, ending at 100.
    cv::Mat photo = cv::imread(kSample, cv::IMREAD_COLOR);
    ASSERT_TRUE(cv::imwrite(dir + "/photo.png", photo));
    // The options make `script` quiet, flush as it goes and return the exit status of the command,
    // so the check below sees filterhost's own status. Its usual record goes to /dev/null; what
    // the terminal shows is caught in tty.txt.
    const std::string command = "script -qfec \"'" + kHost + "' --defaults '" + dir + "/photo.png' '" + dir +
                                "/out.png'\" /dev/null > '" + root + "/tty.txt' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string text = ReadAll(root + "/tty.txt");
    // The bar is redrawn on one line with carriage returns. As line ends they keep each state on a
    // line of its own when a failure prints the text.
    std::replace(text.begin(), text.end(), '\r', '\n');
    // The first place of each, so the comparison below is about when a stage began, however often
    // its line was redrawn.
    const size_t reading = text.find("filterhost: reading "), filtering = text.find("filterhost: filtering ["),
                 writing = text.find("filterhost: writing ");
    ASSERT_NE(reading, std::string::npos) << text;
    ASSERT_NE(filtering, std::string::npos) << text;
    ASSERT_NE(writing, std::string::npos) << text;
    EXPECT_LT(reading, filtering);
    EXPECT_LT(filtering, writing);
    std::vector<int> shown;
    // The percentage stands right behind the bar's closing bracket. atoi skips blanks and stops at
    // the first character that is no digit, so the number need not be cut out.
    for (size_t at = text.find("] "); at != std::string::npos; at = text.find("] ", at + 1))
        shown.push_back(std::atoi(text.c_str() + at + 2));
    // Without a bar an empty list would count as sorted, and back() must not be called on it.
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << text;
    EXPECT_EQ(shown.back(), 100);
}

TEST(Samples16, HostScaleConversions) {
    // 16-bit samples run from 0 to 32768 in the host; the file's full scale maps onto it.
    EXPECT_EQ(fh::HostFrom16(0), 0);
    // Both ends have to be met exactly: full white must neither fall short of 32768 nor come back
    // as less than 65535.
    EXPECT_EQ(fh::HostFrom16(65535), 32768);
    EXPECT_EQ(fh::HostTo16(32768), 65535);
    // The host has 32769 steps for 65536 file values, so neighbours share one and may come back
    // one off. The counter is 32 bits wide because a 16-bit one would wrap after 65475 and the
    // loop would not end.
    for (uint32_t v = 0; v <= 65535; v += 97) EXPECT_NEAR(fh::HostTo16(fh::HostFrom16(uint16_t(v))), v, 1);
}

}  // namespace

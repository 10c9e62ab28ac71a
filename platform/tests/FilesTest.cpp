// Reading input files: only regular files, never blocking, never more than
// the cap.
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives each test a folder of its own, named by dir_, so that the files, links and FIFOs of one
// test cannot meet those of another.
class ReadRegular : public ::testing::Test {
protected:
    void SetUp() override {
        // The template is a writable array because mkdtemp puts the final name in place of the
        // X's.
        char tmpl[] = "/tmp/tonquil-files-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { RemoveItem(dir_.c_str()); }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }
    std::string dir_;
};

TEST_F(ReadRegular, AcceptsRegularFilesUpToTheCapAndRefusesTheRest) {
    // Nobody opens this FIFO for writing, so an ordinary blocking open for reading would wait for
    // ever and hang the test.
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The device behind this link never reports an end, so it must be refused by its kind and not
    // by reading it out.
    const std::string zeroLink = dir_ + "/zero";
    ASSERT_EQ(::symlink("/dev/zero", zeroLink.c_str()), 0);
    const std::string textLink = dir_ + "/text-link";
    // The text is 7 bytes long, so the caps of 7 and 6 below stand on either side of the limit.
    const std::string text = Write("text", "abc\ndef");
    ASSERT_EQ(::symlink(text.c_str(), textLink.c_str()), 0);
    struct Case {
        const char* name;
        std::string path;
        size_t cap;
        bool ok;
        int code;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"regular file", text, 64, true, 0, "abc\ndef", ""},
        {"exactly the cap", text, 7, true, 0, "abc\ndef", ""},
        {"a link to a regular file", textLink, 64, true, 0, "abc\ndef", ""},
        {"empty file", Write("empty", ""), 64, true, 0, "", ""},
        {"one byte over the cap", text, 6, false, EFBIG, "", "larger than 6 bytes, the most read"},
        {"over a cap in KiB", Write("big", std::string(5000, 'x')), 4096, false, EFBIG, "",
         "larger than 4 KiB, the most read"},
        {"missing", dir_ + "/missing", 64, false, ENOENT, "", "No such file or directory"},
        {"FIFO without a writer", fifo, 64, false, EINVAL, "", "not a regular file"},
        {"link to /dev/zero", zeroLink, 64, false, EINVAL, "", "not a regular file"},
        {"character device", "/dev/null", 64, false, EINVAL, "", "not a regular file"},
        {"folder", dir_, 64, false, EINVAL, "", "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outputs start with values that no case expects: a refused read has to empty the
        // bytes, and a successful one has to set the code to 0.
        std::string bytes = "stale", reason;
        int code = -1;
        EXPECT_EQ(ReadRegularFile(c.path, c.cap, &bytes, &reason, &code), c.ok);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(bytes, c.bytes);
        if (!c.ok) {
            EXPECT_EQ(reason, c.reason);
        }
    }
}

TEST_F(ReadRegular, StreamOverTheBytes) {
    // The last text is given its length of 3, since a string made from the bare literal would end
    // at the zero byte.
    for (const std::string& text : {std::string(), std::string("line\n"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(text.size());
        FILE* f = OpenBytesAsStream(text);
        ASSERT_NE(f, nullptr);
        std::string back;
        // The variable is an int so that a byte of 0xFF stays distinct from EOF.
        for (int c; (c = std::fgetc(f)) != EOF;) back += char(c);
        std::fclose(f);
        EXPECT_EQ(back, text);
    }
}

}  // namespace

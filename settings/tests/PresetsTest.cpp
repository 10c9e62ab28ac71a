// The preset-name lists and the names read out of preset files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "settings/Presets.h"

namespace fs = std::filesystem;

namespace {

// Fills a list as the settings code would: the names and the array with malloc.
void FillList(char*** names, int32_t* count, std::initializer_list<const char*> items) {
    *names = static_cast<char**>(std::malloc(sizeof(char*) * items.size()));
    int32_t i = 0;
    // strdup allocates with malloc, which matches the std::free that FreePresetsList calls on each
    // name.
    for (const char* s : items) (*names)[i++] = ::strdup(s);
    *count = i;
}

// The lists are globals, so every test gets them newly filled and hands them back empty; otherwise
// one test's names would show up in the next.
class PresetLists : public ::testing::Test {
protected:
    void SetUp() override {
        FillList(&PresetsListBasic, &PresetsListBasicCount, {"Natural", "Strong"});
        FillList(&PresetsListUser, &PresetsListUserCount, {"Portrait", "Night Sky"});
        FillList(&PresetsListPaper, &PresetsListPaperCount, {"Matte"});
    }
    // This also works after a test that has emptied the lists itself, because freeing leaves a
    // null array and a count of 0.
    void TearDown() override { FreeFilesLists(); }
};

// "Portrai" and "Portraits" miss "Portrait" by one character each way, so a prefix match would
// fail here. "Matte" and "Natural" do exist in a list; their false results come from the list id
// alone.
TEST_F(PresetLists, FileIsPresentIgnoresCaseInTheBasicAndUserListsOnly) {
    struct Case {
        const char* name;
        uint8_t list;
        bool present;
    } cases[] = {
        {"portrait", kPresetsListUser, true},   {"NIGHT SKY", kPresetsListUser, true},
        {"Portrai", kPresetsListUser, false},   {"Portraits", kPresetsListUser, false},
        {"strong", kPresetsListBasic, true},    {"Portrait", kPresetsListBasic, false},
        {"Matte", kPresetsListPaper, false},    {"Natural", 1, false},
        {"Natural", 255, false},                {nullptr, kPresetsListBasic, false},
    };
    for (const Case& c : cases) {
        // The null name needs a substitute, as a string cannot be built from it. to_string prints
        // the id as a number, where a uint8_t sent to a stream would appear as a character.
        SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " in list " + std::to_string(c.list));
        EXPECT_EQ(FileIsPresent(c.name, c.list), c.present);
    }
}

TEST_F(PresetLists, FreeingEmptiesEachListAndOnlyThatOne) {
    FreePresetsList(kPresetsListUser);
    EXPECT_EQ(PresetsListUser, nullptr);
    EXPECT_EQ(PresetsListUserCount, 0);
    EXPECT_FALSE(FileIsPresent("Portrait", kPresetsListUser));
    EXPECT_TRUE(FileIsPresent("Natural", kPresetsListBasic));
    FreePresetsList(kPresetsListUser);  // an empty list again
    FreePresetsList(3);                 // no such list
    // The counts still match what SetUp filled in, so neither the repeated call nor the unknown id
    // touched another list.
    EXPECT_EQ(PresetsListBasicCount, 2);
    EXPECT_EQ(PresetsListPaperCount, 1);

    // The user list is already empty at this point, and the call has to pass over it and still
    // release the other two.
    FreeFilesLists();
    for (char** names : {PresetsListBasic, PresetsListUser, PresetsListPaper}) EXPECT_EQ(names, nullptr);
    for (int32_t count : {PresetsListBasicCount, PresetsListUserCount, PresetsListPaperCount}) EXPECT_EQ(count, 0);
    EXPECT_FALSE(FileIsPresent("Natural", kPresetsListBasic));
}

// A folder of its own for each test, removed afterwards.
class PresetFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char pattern[] = "/tmp/settings-presets-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        // With an error code remove_all reports a failure instead of throwing, so cleaning up
        // cannot break off the test program.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // The counter gives each call a new file (p0.tnqpset, p1.tnqpset and so on), so the cases of
    // one test do not overwrite each other.
    std::string Write(const std::string& bytes) {
        const fs::path p = folder / ("p" + std::to_string(files++) + "." kPresetExtension);
        // Binary mode keeps the line ends exactly as the case spells them.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    fs::path folder;
    int files = 0;
};

TEST_F(PresetFiles, NamesComeFromTheFirstEightBytesOfEachLine) {
    const std::string header = kPresetFileHeader "\n";
    // At 1009 bytes this is far beyond kPresetLineSize (256), so the rest of the line has to be
    // skipped and not taken for further names.
    const std::string longLine = "Landscap" + std::string(1000, 'x') + "\n";
    // The line end counts towards the 8 bytes: "Seven77" with its line feed is just long enough,
    // "short!" with its own has 7 and is skipped. With a carriage return "Seven77" has 9 bytes and
    // the first 8 end in it. The NUL case passes its length, 17, because the literal would
    // otherwise end at the NUL.
    struct Case {
        const char* what;
        std::string bytes;
        std::string names;
    } cases[] = {
        {"two names", header + "Portrait\nLandscap\n", "PortraitLandscap"},
        {"header in upper case with more text", ";SET OF PRESETS V.1.0 (c) 2019\nPortrait\n", "Portrait"},
        {"another header", ";Set of Presets v.2.0\nPortrait\n", ""},
        {"no header line", "Portrait\nLandscap\n", ""},
        {"empty file", "", ""},
        {"header without line end", kPresetFileHeader, ""},
        {"short lines add nothing", header + "abc\n\nshort!\nPortrait\n", "Portrait"},
        {"seven characters bring the line feed", header + "Seven77\nPortrait\n", "Seven77\nPortrait"},
        {"longer lines give their first 8 bytes", header + "Portraits and more\n", "Portrait"},
        {"carriage returns", header + "Portrait\r\nSeven77\r\n", "PortraitSeven77\r"},
        {"a last line without line end is not read", header + "Portrait\nLandscap", "Portrait"},
        {"a line longer than the buffer is cut, not split", header + longLine + "Portrait\n",
         "LandscapPortrait"},
        {"a line ended by a NUL byte brings no NUL", header + std::string("Seven77\0Portrait\n", 17),
         "Portrait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char names[64] = "";
        // True even for files without the header: false is kept for names left out for want of
        // room, and 64 bytes hold the longest result here, 16 characters.
        EXPECT_TRUE(CheckPresetFileAndAdd(names, sizeof names, Write(c.bytes).c_str()));
        EXPECT_EQ(std::string(names), c.names);
    }
    char names[64] = "Old";
    EXPECT_TRUE(CheckPresetFileAndAdd(names, sizeof names, (folder / "missing.tnqpset").c_str()));
    EXPECT_STREQ(names, "Old");
    // What is no regular file is not read (a FIFO would block, a device
    // would not end).
    const fs::path fifo = folder / "fifo." kPresetExtension;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = folder / "zero." kPresetExtension;
    // The link puts an endless device behind an ordinary preset file name.
    fs::create_symlink("/dev/zero", zero);
    for (const fs::path& p : {fifo, zero}) {
        EXPECT_TRUE(CheckPresetFileAndAdd(names, sizeof names, p.c_str())) << p;
        EXPECT_STREQ(names, "Old");
    }
}

TEST_F(PresetFiles, NamesStopAtTheBufferAndAreNeverCut) {
    const std::string path = Write(kPresetFileHeader "\nPortrait\nLandscap\nNightSky\n");
    // A name needs 9 free bytes, 8 and the NUL. With 25 bytes, 9 are left after two names and the
    // third fits; with 24 only 8 are left. Starting from "Old" in 20 bytes, the text grows from 3
    // to 11 to 19 and one byte remains.
    struct Case {
        const char* what;
        std::string before;
        size_t size;
        std::string after;
        bool allFit;
    } cases[] = {
        {"all fit exactly", "", 25, "PortraitLandscapNightSky", true},
        {"one byte short for the last", "", 24, "PortraitLandscap", false},
        {"appended after what is there", "Old", 20, "OldPortraitLandscap", false},
        {"no room at all", "", 8, "", false},
        {"a one-byte buffer", "", 1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer of `size` bytes lies in a larger one whose rest must stay as it was.
        std::vector<char> block(c.size + 16, '#');
        // One byte more than the text, so that its NUL is copied and the append position can be
        // found.
        std::memcpy(block.data(), c.before.c_str(), c.before.size() + 1);
        EXPECT_EQ(CheckPresetFileAndAdd(block.data(), c.size, path.c_str()), c.allFit);
        // The rest of the block is filled with '#', so a missing NUL would show as extra
        // characters at the end.
        EXPECT_EQ(std::string(block.data()), c.after);
        EXPECT_EQ(std::string(block.begin() + c.size, block.end()), std::string(16, '#'));
    }
    // A text without its NUL inside the buffer is left alone.
    char full[8];
    std::memset(full, 'z', sizeof full);
    // strnlen finds no NUL and returns 8, the full size, so no name is read and nothing is
    // written. The header is checked before that, so false is returned only because the path leads
    // to a valid preset file.
    EXPECT_FALSE(CheckPresetFileAndAdd(full, sizeof full, path.c_str()));
    EXPECT_EQ(std::string(full, sizeof full), std::string(8, 'z'));
}

}  // namespace

/*
 * Checks the rich-text reader from three sides: the plain text that small documents give, the
 * exact division into styled runs, and the refusal of other input. The last test reads a whole
 * agreement from the source tree, which takes the path through the file reader as well.
 */
#include "platform/RichText.h"

#include <gtest/gtest.h>

namespace {

// A refused document is reported but does not stop the test, so the remaining cases of a table
// still run.
std::string Plain(const std::string& rtf) {
    RichTextDocument doc;
    EXPECT_TRUE(ParseRichText(rtf, &doc)) << rtf;
    return doc.PlainText();
}

TEST(RichText, TextOfDocuments) {
    const std::pair<const char*, const char*> cases[] = {
        {"{\\rtf1 Hello}", "Hello"},
        {"{\\rtf1\\ansi Line one\\par Line two\\line three}", "Line one\nLine two\nthree"},
        {"{\\rtf1 a\\\nb}", "a\nb"},
        {"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss Helvetica;}{\\colortbl;\\red255\\green0\\blue0;}\\f0 Text}",
         "Text"},
        {"{\\rtf1{\\*\\generator Some Writer;}{\\info{\\title T}}Body}", "Body"},
        {"{\\rtf1 caf\\'e9 \\'93q\\'94 \\'80}", "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC"},
        {"{\\rtf1 \\u8364?x \\u-4064?}", "\xE2\x82\xACx \xEF\x80\xA0"},
        {"{\\rtf1\\uc2 \\u233\\'65\\'65!}", "\xC3\xA9!"},
        {"{\\rtf1\\uc0 \\u233 x}", "\xC3\xA9x"},
        {"{\\rtf1 \\u55357?\\u56832?}", "\xF0\x9F\x98\x80"},
        // \u takes a 16-bit unit; others are no character.
        {"{\\rtf1 \\u32767?\\u-32768?\\u32768?}", "\xE7\xBF\xBF\xE8\x80\x80\xE8\x80\x80"},
        {"{\\rtf1 \\u1114112?x}", "\xEF\xBF\xBDx"},
        {"{\\rtf1 \\u65536?\\u-32769?\\u99999999999?}", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"{\\rtf1 \\{braces\\} and \\\\ slash}", "{braces} and \\ slash"},
        {"{\\rtf1 a\\tab b\\~c\\-d}", "a\tb\xC2\xA0" "cd"},
        {"{\\rtf1 {\\b bold} plain}", "bold plain"},
        {"{\\rtf1 x\r\ny}", "xy"},
        {"{\\rtf1 \\emdash\\endash\\bullet}", "\xE2\x80\x94\xE2\x80\x93\xE2\x80\xA2"},
        {"{\\rtf1 \\pict\\wmetafile8 0123abcd} after", ""},
        {"{\\rtf1 {\\pict\\wmetafile8 0123abcd} after}", " after"},
        {"{\\rtf1 unterminated \\'4", "unterminated "},
    };
    for (const auto& c : cases) EXPECT_EQ(Plain(c.first), c.second) << c.first;
}

TEST(RichText, Runs) {
    RichTextDocument doc;
    ASSERT_TRUE(ParseRichText("{\\rtf1 plain {\\b bold \\i both\\i0 } \\ul under\\ulnone  \\b1 b\\plain p}", &doc));
    struct Expect {
        const char* text;
        bool b, i, u;
    };
    const Expect expect[] = {{"plain ", false, false, false}, {"bold ", true, false, false},
                             {"both", true, true, false},     {" ", false, false, false},
                             {"under", false, false, true},   {" ", false, false, false},
                             {"b", true, false, false},       {"p", false, false, false}};
    // The test has to stop on a different count, because the loop indexes the expected runs by the
    // same number.
    ASSERT_EQ(doc.runs.size(), sizeof expect / sizeof expect[0]);
    for (size_t k = 0; k < doc.runs.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(doc.runs[k].text, expect[k].text);
        EXPECT_EQ(doc.runs[k].bold, expect[k].b);
        EXPECT_EQ(doc.runs[k].italic, expect[k].i);
        EXPECT_EQ(doc.runs[k].underline, expect[k].u);
    }
}

TEST(RichText, RefusesOtherText) {
    RichTextDocument doc;
    EXPECT_FALSE(ParseRichText("plain text", &doc));
    EXPECT_FALSE(ParseRichText("", &doc));
    EXPECT_TRUE(doc.runs.empty());
    EXPECT_FALSE(ReadRichTextFile("/nonexistent/file.rtf", &doc));
}

// The installer's agreement as the product ships it.
TEST(RichText, InstallerAgreement) {
    RichTextDocument doc;
    ASSERT_TRUE(ReadRichTextFile(TONQUIL_SOURCE_DIR "/installer/resources/license.rtf", &doc));
    std::string text = doc.PlainText();
    EXPECT_EQ(text.rfind("Tonquil End User License Agreement\n", 0), 0u) << text;
    // The literal is split because the a of "as" is a hexadecimal digit and would be taken into
    // the escape before it.
    EXPECT_NE(text.find("\xE2\x80\x9C" "as is\xE2\x80\x9D"), std::string::npos);
    EXPECT_NE(text.find("\xC2\xA9 2026 Kestrova"), std::string::npos);
    // A font name in the text would mean that the font table was not skipped, and a backslash that
    // a control word was left unread.
    EXPECT_EQ(text.find("Helvetica"), std::string::npos);
    EXPECT_EQ(text.find('\\'), std::string::npos);
    ASSERT_FALSE(doc.runs.empty());
    EXPECT_TRUE(doc.runs[0].bold);
}

}  // namespace

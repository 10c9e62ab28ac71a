// A small reader of rich text (RTF): the text of a document with its bold,
// italic and underline runs. It follows groups, paragraph and line breaks,
// tabs, hexadecimal escapes (code page 1252) and Unicode escapes with their
// fallback characters, and skips the font, colour and style tables, the
// document information, pictures and every ignorable destination.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct RichTextRun {
    std::string text;   // UTF-8; paragraphs end with "\n"
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

struct RichTextDocument {
    std::vector<RichTextRun> runs;
    std::string PlainText() const;
};

// False (and an empty document) when the text is not rich text.
bool ParseRichText(const std::string& rtf, RichTextDocument* doc);
// The largest rich-text file ReadRichTextFile reads.
constexpr size_t kRichTextFileMaxBytes = size_t(16) << 20;
// False when the file cannot be read (not a regular file of at most
// kRichTextFileMaxBytes, platform/Files.h) or is not rich text.
bool ReadRichTextFile(const std::string& path, RichTextDocument* doc);

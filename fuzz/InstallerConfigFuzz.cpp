// The installer's configuration text and its agreement reader: every value
// fits its buffer, holds no comment, line end or surrounding spaces, the
// needed size is a count of bytes, and the agreement's text is well-formed
// UTF-8.
#include <cstring>
#include <string>

#include "FuzzScratch.h"
#include "FuzzSupport.h"
#include "installer/Installer.h"
#include "installer/InstallerAlerts.h"
#include "installer/InstallerLog.h"
#include "platform/RichText.h"

namespace {

void CheckValue(const char* value, size_t size) {
    const size_t n = strnlen(value, size);
    FUZZ_CHECK(n < size);
    for (size_t i = 0; i < n; ++i) FUZZ_CHECK(value[i] != ';' && value[i] != '\n' && value[i] != '\r');
    if (n) FUZZ_CHECK(value[0] != ' ' && value[n - 1] != ' ');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetInstallerAlertSink([](const AlertRequest&) { return kAlertFirstButton; });
    SetInstallerLogSink([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetInstallerGlobals();
    std::snprintf(gScriptsPath, sizeof gScriptsPath, "%s/", fuzzscratch::Folder().c_str());
    fuzzscratch::WriteNamed("config.txt", data, size);
    ReadConfigFile();
    CheckValue(gVersionText, sizeof gVersionText);
    CheckValue(gCopyrightText, sizeof gCopyrightText);
    CheckValue(gIntroText, sizeof gIntroText);
    CheckValue(gCopyIntroText, sizeof gCopyIntroText);
    CheckValue(gSubfolder, sizeof gSubfolder);
    CheckValue(gCongratulationText, sizeof gCongratulationText);
    FUZZ_CHECK(gNeededSize >= 0);   // a count of bytes, never wrapped

    // One line split in place: both parts lie inside the line.
    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.substr(0, std::min<size_t>(line.find('\0'), 1022));
    std::string buffer = line + '\n';
    char* key = nullptr;
    char* value = nullptr;
    SplitConfigLine(&buffer[0], &key, &value);
    FUZZ_CHECK((key == nullptr) == (value == nullptr));
    if (key) {
        FUZZ_CHECK(key >= buffer.data() && key < buffer.data() + buffer.size());
        FUZZ_CHECK(value >= buffer.data() && value <= buffer.data() + buffer.size());
        FUZZ_CHECK(!std::strchr(key, '='));
        CheckValue(value, buffer.size() + 1);
    }

    // The agreement, as rich text.
    RichTextDocument doc;
    const std::string rtf(reinterpret_cast<const char*>(data), size);
    if (ParseRichText(rtf, &doc)) {
        for (const RichTextRun& run : doc.runs) FUZZ_CHECK(fuzz::IsUtf8(run.text));
        FUZZ_CHECK(fuzz::IsUtf8(doc.PlainText()));
    } else {
        FUZZ_CHECK(doc.runs.empty());
    }
    return 0;
}

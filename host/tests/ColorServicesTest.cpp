// The host's colour picker and colour conversions as our host answers them:
// a scripted user who picks a colour (in RGB or another space) or cancels.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/ColorServices.h"
#include "host/Pixmap.h"
#include "host/tests/PreviewFixture.h"

namespace {

// Each test works on a fresh 2 by 2 RGB document, scripts the simulated user through
// b.host.chooseColorAnswer or makes the service itself fail through b.host.onColorServices, then
// calls one colour helper. The helpers change the caller's colour in place, so a test checks both
// the return value and the colour left behind. The host's log shows separately which prompt, space
// and start components reached the picker.
class ColorServices : public ::testing::Test {
protected:
    void SetUp() override {
        b.host.document = fh::MakeDocument(plugInModeRGBColor, 2, 2, false);
        b.Bind();
    }
    static fh::ColorChoice Pick(int16_t space, int16_t c0, int16_t c1, int16_t c2, int16_t c3 = 0) {
        fh::ColorChoice c;
        c.space = space;
        c.components[0] = c0, c.components[1] = c1, c.components[2] = c2, c.components[3] = c3;
        return c;
    }
    static fh::ColorChoice Cancel() {
        fh::ColorChoice c;
        c.cancel = true;
        return c;
    }
    // The latest matching entry wins, since the log holds every call so far. With no match the
    // result is an empty string, which fails the comparison.
    std::string LastPick() {
        std::string last;
        for (const std::string& l : b.host.log())
            if (l.rfind("chooseColor", 0) == 0) last = l;
        return last;
    }
    BoundHost b;
};

TEST_F(ColorServices, InkPickerChosenAndCancelled) {
    struct Case {
        const char* name;
        std::optional<fh::ColorChoice> answer;
        bool chosen;
        int16_t r, g, b;
    } cases[] = {
        {"an RGB colour", Pick(plugIncolorServicesRGBSpace, 10, 20, 30), true, 10, 20, 30},
        {"a colour picked as inks comes back in RGB", Pick(plugIncolorServicesCMYKSpace, 255, 0, 0, 255), true, 255, 0,
         0},
        {"cancelled", Cancel(), false, 1, 2, 3},
        // No scripted user, and no window a user could reach here: cancelled.
        {"no one to pick", std::nullopt, false, 1, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.host.chooseColorAnswer = c.answer;
        // These are both the start colour sent to the picker and the values a cancelled call must
        // leave, so they are set afresh for each case.
        int16_t r = 1, g = 2, bl = 3;
        EXPECT_EQ(PSDColorPicker(r, g, bl), c.chosen);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(bl, c.b);
        EXPECT_EQ(LastPick(), "chooseColor prompt=\"Select Ink Color\" space=0 start=1,2,3,255");
    }
    // With colour services switched off the picker reports false, just as for a cancel, and the
    // start value survives.
    b.host.options.colorServices = false;
    b.Bind();
    int16_t r = 4, g = 5, bl = 6;
    EXPECT_FALSE(PSDColorPicker(r, g, bl));
    EXPECT_EQ(r, 4);
}

TEST_F(ColorServices, PickAColorInTheSpaceItWasPickedIn) {
    // The picker works in bytes, so it is started with the high byte of each channel: 0x1234 gives
    // 0x12, which is 18 in the log.
    RGBColor color{0x1234, 0x5678, 0x9ABC};
    b.host.chooseColorAnswer = Pick(plugIncolorServicesCMYKSpace, 255, 0, 0, 255);
    EXPECT_EQ(PickAColor(color), noErr);
    EXPECT_EQ(LastPick(), "chooseColor prompt=\"\" space=0 start=18,86,154,0");
    // A byte goes back into the high half with the low half zero: 255 becomes 0xFF00, not 0xFFFF.
    EXPECT_EQ(color.red, 0xFF00);  // converted from the inks to RGB
    EXPECT_EQ(color.green, 0);
    EXPECT_EQ(color.blue, 0);

    b.host.chooseColorAnswer = Pick(plugIncolorServicesGraySpace, 128, 0, 0);
    EXPECT_EQ(PickAColor(color), noErr);
    EXPECT_EQ(color.red, 0x8000);
    EXPECT_EQ(color.blue, 0x8000);

    // The conversion to RGB fails: the error, the colour as it was.
    b.host.onColorServices = [](ColorServicesInfo* info) {
        // Only the conversion request fails; choosing still succeeds, so the error must come from
        // the second step.
        return info->selector == plugIncolorServicesConvertColor ? OSErr(-50) : OSErr(noErr);
    };
    EXPECT_EQ(PickAColor(color), -50);
    EXPECT_EQ(color.red, 0x8000);
    b.host.onColorServices = nullptr;
    b.host.chooseColorAnswer = Cancel();
    EXPECT_EQ(PickAColor(color), userCanceledErr);
    EXPECT_EQ(color.green, 0x8000);
}

TEST_F(ColorServices, RGBColorToTheDocumentsMode) {
    struct Case {
        const char* name;
        int16_t mode;
        // The conversion is done in place on four bytes. Inks count downwards, 255 being no ink,
        // so red is 255, 0, 0, 255: no cyan, full magenta and yellow, no black. Grey uses the
        // first byte and clears the rest.
        uint8_t in[4], out[4];
    } cases[] = {
        {"RGB stays", plugInModeRGBColor, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"red as inks", plugInModeCMYKColor, {255, 0, 0, 0}, {255, 0, 0, 255}},
        {"white as grey", plugInModeGrayScale, {255, 255, 255, 0}, {255, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t color[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        EXPECT_TRUE(ConvertRGBColorToMode(c.mode, color));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(color[i], c.out[i]) << i;
    }
    // Every request fails now, and the first byte must still be 9.
    b.host.onColorServices = [](ColorServicesInfo*) { return OSErr(-50); };
    uint8_t color[4] = {9, 9, 9, 9};
    EXPECT_FALSE(ConvertRGBColorToMode(plugInModeCMYKColor, color));
    EXPECT_EQ(color[0], 9);
}

}  // namespace

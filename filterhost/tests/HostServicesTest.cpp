// Our host's colour picker window and the object values of its descriptors,
// as a plug-in reaches them through the colour services and the suites.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QWidget>

#include <string>

#include "filterhost/Host.h"

namespace {

// Fixture for calls made the way a plug-in makes them, through the host's record. Each test gets
// its own host, so hooks and descriptors left by one test can't reach another.
class HostServices : public ::testing::Test {
protected:
    void SetUp() override {
        // The document goes in before ResetRecord, the order to keep when a test swaps in another
        // one.
        host.document = fh::MakeDocument(plugInModeRGBColor, 2, 2, false);
        host.ResetRecord();
    }
    // Drops AcquireSuite's error code. The pointer starts null, so callers must check it before
    // they use the suite.
    const void* Acquire(const char* name, int32_t version) {
        const void* s = nullptr;
        host.record().sSPBasic->AcquireSuite(name, version, &s);
        return s;
    }
    fh::Host host;
};

TEST_F(HostServices, ColorPickerWindowPicksOrCancels) {
    fh::HostScope scope(host);
    struct Case {
        const char* name;
        bool accept;
        int16_t resultSpace;
        OSErr result;
        // Expected components after the call. Inks run backwards, 255 being none: pure red is 255,
        // 0, 0, 255, with full magenta and yellow and no cyan or black. A cancelled pick must
        // leave the 40, 50, 60, 255 that went in.
        int16_t c0, c1, c2, c3;
        int16_t space;  // reported back
    } cases[] = {
        {"picked, in RGB", true, plugIncolorServicesRGBSpace, noErr, 255, 0, 0, 0, plugIncolorServicesRGBSpace},
        {"picked, in the space it was picked in", true, plugIncolorServicesChosenSpace, noErr, 255, 0, 0, 0,
         plugIncolorServicesRGBSpace},
        {"picked, as inks", true, plugIncolorServicesCMYKSpace, noErr, 255, 0, 0, 255, plugIncolorServicesCMYKSpace},
        {"cancelled", false, plugIncolorServicesRGBSpace, userCanceledErr, 40, 50, 60, 255,
         plugIncolorServicesRGBSpace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh in each round, so a window that never showed leaves an empty title and an invalid
        // colour, and the comparisons below fail.
        QString title;
        QColor start;
        // Captures this round's locals by reference, so it may run only during the colorServices
        // call below.
        host.onColorPickerShown = [&](QWidget* w) {
            auto* picker = qobject_cast<QColorDialog*>(w);
            // A failure here leaves only the lambda; the test itself goes on.
            ASSERT_NE(picker, nullptr);
            title = picker->windowTitle();
            // Read before the colour is changed, as this is the start colour the host passed in.
            start = picker->currentColor();
            // Set even when the case cancels, which shows that a rejected pick is dropped.
            picker->setCurrentColor(QColor(255, 0, 0));
            if (c.accept)
                picker->accept();
            else
                picker->reject();
        };
        ColorServicesInfo info{};
        info.infoSize = sizeof info;
        info.selector = plugIncolorServicesChooseColor;
        info.sourceSpace = plugIncolorServicesRGBSpace;
        info.resultSpace = c.resultSpace;
        info.colorComponents[0] = 40, info.colorComponents[1] = 50, info.colorComponents[2] = 60;
        info.colorComponents[3] = 255;
        info.pickerPrompt = "Select Ink Color";
        EXPECT_EQ(host.record().colorServices(&info), c.result);
        EXPECT_EQ(title, QStringLiteral("Select Ink Color"));
        EXPECT_EQ(start, QColor(40, 50, 60));
        EXPECT_EQ(info.colorComponents[0], c.c0);
        EXPECT_EQ(info.colorComponents[1], c.c1);
        EXPECT_EQ(info.colorComponents[2], c.c2);
        EXPECT_EQ(info.colorComponents[3], c.c3);
        // A request for the chosen space must come back as a concrete one, here RGB.
        EXPECT_EQ(info.resultSpace, c.space);
    }
}

TEST_F(HostServices, DescriptorObjects) {
    fh::HostScope scope(host);
    const auto* d = static_cast<const PSActionDescriptorProcs*>(Acquire(kPSActionDescriptorSuite, 2));
    ASSERT_NE(d, nullptr);
    PIActionDescriptor outer = nullptr, inner = nullptr;
    ASSERT_EQ(d->Make(&outer), kSPNoError);
    ASSERT_EQ(d->Make(&inner), kSPNoError);
    d->PutInteger(inner, FourCC("VrsM"), 12);
    d->PutBoolean(outer, FourCC("flag"), 1);
    ASSERT_EQ(d->PutObject(outer, FourCC("HstV"), FourCC("HstV"), inner), kSPNoError);
    d->PutInteger(inner, FourCC("VrsM"), 99);  // the object is a copy
    d->Free(inner);

    uint32_t count = 0;
    d->GetCount(outer, &count);
    // The object counts as one entry beside the flag; its own key is not added.
    EXPECT_EQ(count, 2u);
    DescriptorKeyID key = 0;
    // Indexes start at 0 and follow the order of insertion: the flag is 0, the object 1.
    ASSERT_EQ(d->GetKey(outer, 1, &key), kSPNoError);
    EXPECT_EQ(key, FourCC("HstV"));
    DescriptorTypeID type = 0;
    d->GetType(outer, FourCC("HstV"), &type);
    EXPECT_EQ(type, typeObject);
    Boolean has = 0;
    d->HasKey(outer, FourCC("HstV"), &has);
    EXPECT_TRUE(has);

    DescriptorClassID cls = 0;
    PIActionDescriptor got = nullptr;
    ASSERT_EQ(d->GetObject(outer, FourCC("HstV"), &cls, &got), kSPNoError);
    EXPECT_EQ(cls, FourCC("HstV"));
    int32_t v = 0;
    EXPECT_EQ(d->GetInteger(got, FourCC("VrsM"), &v), kSPNoError);
    EXPECT_EQ(v, 12);
    // GetObject hands out a descriptor the caller must free; the live count at the end would show
    // one left over.
    d->Free(got);
    EXPECT_EQ(d->GetObject(outer, FourCC("flag"), &cls, &got), errWrongDataType);
    EXPECT_EQ(d->GetObject(outer, FourCC("none"), &cls, &got), errMissingParameter);
    // A plain value in its place replaces the object.
    d->PutInteger(outer, FourCC("HstV"), 3);
    EXPECT_EQ(d->GetObject(outer, FourCC("HstV"), &cls, &got), errWrongDataType);
    d->GetCount(outer, &count);
    // Still two, since the integer took over the existing key.
    EXPECT_EQ(count, 2u);
    d->Free(outer);
    EXPECT_EQ(host.liveDescriptors(), 0u);

    // Key names: four characters are themselves, others a number of the host's.
    const auto* control = static_cast<const PSBasicActionControlProcs*>(Acquire(kPSBasicActionControlSuite, 3));
    ASSERT_NE(control, nullptr);
    DescriptorTypeID a = 0, b = 0, c = 0;
    EXPECT_EQ(control->StringIDToTypeID("limited", &a), kSPNoError);
    EXPECT_EQ(control->StringIDToTypeID("limited", &b), kSPNoError);
    EXPECT_EQ(control->StringIDToTypeID("Nm  ", &c), kSPNoError);
    EXPECT_EQ(a, b);
    EXPECT_EQ(c, FourCC("Nm  "));
    // Four printable characters give at least 0x20202020, so a number below this bound can't clash
    // with a character code.
    EXPECT_LT(a, 0x01000000u);  // no four printable characters
    EXPECT_NE(control->StringIDToTypeID("", &a), kSPNoError);
}

}  // namespace

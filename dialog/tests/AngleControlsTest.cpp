// The light-direction picker and the rotary angle control on the real
// widgets: values both ways, pointing, gestures and their actions, the
// fields and steppers, rendering, and the picture the picker wears.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include "dialog/App.h"

#include <cmath>
#include <cstring>
#include <string>

#include "DialogTestSupport.h"
#include "dialog/Blick.h"
#include "dialog/ImgButton.h"
#include "dialog/MainDialog.h"
#include "dialog/Rotor.h"
#include "settings/Paths.h"

using dialogtest::ActionCounter;
using dialogtest::WaitFor;

namespace {

// Types the text into the field (an empty text empties it) and ends with the key.
void Type(QLineEdit* f, const QString& text, Qt::Key key = Qt::Key_Return) {
    f->setFocus();
    f->selectAll();
    if (text.isEmpty())
        QTest::keyClick(f, Qt::Key_Backspace);
    else
        QTest::keyClicks(f, text);
    QTest::keyClick(f, key);
}

// The texture is process-wide: every test leaves it as the bundle has it.
struct TextureGuard {
    ~TextureGuard() { MyBlickTNQ::InitPicture(pluginBundle); }
};

// A picker wired to its fields, steppers and companions as a dialog
// resource wires them: a bitmap of 100 x 100 (centre 50, 50).
struct PickerFixture : ::testing::Test {
    void SetUp() override {
        parent.resize(300, 160);
        picker = new MyBlickTNQ(QRect(10, 10, 114, 114), &parent);
        fieldA = new MyBlickTextFieldTNQ(&parent);
        fieldB = new MyBlickTextFieldTNQ(&parent);
        stepA = new MyBlickStepperTNQ(&parent);
        stepB = new MyBlickStepperTNQ(&parent);
        fieldA->setGeometry(140, 10, 60, 22);
        fieldB->setGeometry(140, 40, 60, 22);
        stepA->setGeometry(205, 10, 13, 22);
        stepB->setGeometry(205, 40, 13, 22);
        for (MyBlickTextFieldTNQ* f : {fieldA, fieldB}) f->setOwner(picker);
        for (MyBlickStepperTNQ* s : {stepA, stepB}) {
            s->setTarget(picker);
            s->setAction("SteppersChanged");
        }
        picker->setAlphaBlickE(fieldA);
        picker->setBetaBlickE(fieldB);
        picker->setAlphaBlickS(stepA);
        picker->setBetaBlickS(stepB);
        picker->Alpha = &alphaOutlet;
        picker->Beta = &betaOutlet;
        picker->awakeFromNib();
        picker->setTarget(&counter);
        picker->setAction("act");
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    // A Qt position of the picker for a bitmap point (bx, by), by counted
    // upward from the bitmap's bottom edge.
    QPoint At(int bx, int by) const { return QPoint(7 + bx, picker->height() - (7 + by)); }

    QObject alphaOutlet, betaOutlet;
    ActionCounter counter;
    QWidget parent;
    MyBlickTNQ* picker = nullptr;
    MyBlickTextFieldTNQ *fieldA = nullptr, *fieldB = nullptr;
    MyBlickStepperTNQ *stepA = nullptr, *stepB = nullptr;
};

TEST_F(PickerFixture, CrossHairPointsAndAnglesBothWays) {
    picker->SetCrossHair(1);
    struct Case {
        const char* name;
        float x, y, azimuth, elevation;
    } cases[] = {
        {"corner", 100, 100, -45, 0},
        {"top edge", 0, -100, 90, 0},
        {"half right", 50, 0, 0, 60},
        {"centre", 0, 0, 0, 90},
        {"left edge", -100, 0, -180, 0},
        {"inside", -30, 40, -126.869898f, 66.421822f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        picker->SetCrossHairValues(c.x, c.y);
        EXPECT_NEAR(picker->AlphaValue(), c.azimuth, 2e-3);
        EXPECT_NEAR(picker->iBetaValue(), c.elevation, 0.05);
        float x = 1, y = 1;
        picker->GetCrossHairValues(x, y);
        EXPECT_NEAR(x, c.x, 0.02);
        EXPECT_NEAR(y, c.y, 0.02);
        // The fields and steppers show the point in cross-hair mode.
        EXPECT_EQ(fieldA->text(), picker->StringValue(x));
        EXPECT_EQ(fieldB->text(), picker->StringValue(y));
        EXPECT_NEAR(stepA->floatValue(), x, 1e-4);
    }
    // Azimuth -45 at elevation 0 is the corner.
    picker->SetValues(-45, 0);
    float x = 0, y = 0;
    picker->GetCrossHairValues(x, y);
    EXPECT_NEAR(x, 100, 2e-3);
    EXPECT_NEAR(y, 100, 2e-3);
    // The centre comes back as zeros, never as small negatives.
    picker->SetValues(0, 90);
    EXPECT_EQ(fieldA->text(), "0.00");
    EXPECT_EQ(fieldB->text(), "0.00");
    // A coordinate a hair below zero is written as zero.
    picker->SetValues(180.0f, 89.999f);
    picker->GetCrossHairValues(x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_FALSE(std::signbit(x));
    EXPECT_FALSE(std::signbit(y));
    EXPECT_EQ(counter.count, 0);  // setting values sends nothing
}

TEST_F(PickerFixture, PointingLimitsAndNegativeZero) {
    struct Case {
        const char* name;
        float bx, by;  // bitmap point, y upward
        float azimuth, elevation;
    } cases[] = {
        {"centre", 50, 50, 0, 90},
        {"left of the centre", 20, 50, -180, 53.130f},
        {"far left, clamped", -300, 50, -180, 0},
        {"above", 50, 90, 90, 36.870f},
        {"far above, clamped", 50, 900, 90, 0},
        {"below", 50, 0, -90, 0},
        {"right on the rim", 100, 50, 0, 0},
        {"lower right", 80, 20, -45, 31.947f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        picker->MoveBlick(c.bx + 7, c.by + 7);
        EXPECT_NEAR(picker->AlphaValue(), c.azimuth, 2e-3);
        EXPECT_NEAR(picker->iBetaValue(), c.elevation, 2e-3);
        EXPECT_GE(picker->AlphaValue(), -180.0f);
        EXPECT_LT(picker->AlphaValue(), 180.0f);
        // Not dragging: the first outlet follows; the second never does here.
        EXPECT_FLOAT_EQ(CompanionFloatValue(&alphaOutlet), picker->AlphaValue());
        EXPECT_EQ(fieldA->text(), picker->StringValue(picker->AlphaValue()));
    }
    EXPECT_FLOAT_EQ(CompanionFloatValue(&betaOutlet), 0.0f);
    picker->MoveBlick(57, 57);
    EXPECT_EQ(fieldA->text(), "0.00");  // the centre's -0 is shown as 0
    picker->SetValues(-0.0f, -0.0f);
    EXPECT_FALSE(std::signbit(picker->AlphaValue()));
    EXPECT_FALSE(std::signbit(picker->iBetaValue()));
    EXPECT_EQ(fieldA->text(), "0.00");
    EXPECT_EQ(fieldB->text(), "0.00");
    EXPECT_EQ(counter.count, 0);
}

TEST_F(PickerFixture, DragActsOnceOnReleaseAndTheOutletFollowsThen) {
    picker->SetValues(0, 90);
    SetCompanionFloatValue(&alphaOutlet, 12345);
    QTest::mousePress(picker, Qt::LeftButton, {}, At(50, 50));
    EXPECT_EQ(picker->isScrolled, 1);
    QTest::mouseMove(picker, At(50, 90));  // straight above: 90
    EXPECT_NEAR(picker->AlphaValue(), 90, 1e-3);
    EXPECT_EQ(fieldA->text(), "90.00");
    EXPECT_NEAR(stepA->floatValue(), 90, 1e-3);
    EXPECT_FLOAT_EQ(CompanionFloatValue(&alphaOutlet), 12345);  // not during the drag
    EXPECT_EQ(counter.count, 0);
    QTest::mouseMove(picker, At(10, 50));
    QTest::mouseRelease(picker, Qt::LeftButton, {}, At(10, 50));
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.lastSender, picker);
    EXPECT_NEAR(picker->AlphaValue(), -180, 1e-3);
    EXPECT_NEAR(CompanionFloatValue(&alphaOutlet), -180, 1e-3);
    EXPECT_EQ(picker->isScrolled, 0);
    // A disabled picker takes no gesture.
    picker->SetEnable(0);
    EXPECT_FALSE(fieldA->isEnabled());
    QTest::mouseClick(picker, Qt::LeftButton, {}, At(90, 50));
    EXPECT_EQ(counter.count, 1);
    EXPECT_NEAR(picker->AlphaValue(), -180, 1e-3);
}

TEST_F(PickerFixture, FieldsApplyRestoreAndStaySilentOnTheSameValue) {
    picker->SetValues(10, 20);
    Type(fieldA, "33.5");
    EXPECT_FLOAT_EQ(picker->AlphaValue(), 33.5f);
    EXPECT_FLOAT_EQ(stepA->floatValue(), 33.5f);
    EXPECT_EQ(counter.count, 1);
    Type(fieldA, "33.5");  // the same value: nothing
    EXPECT_EQ(counter.count, 1);
    Type(fieldB, "45");
    EXPECT_FLOAT_EQ(picker->iBetaValue(), 45.0f);
    EXPECT_EQ(counter.count, 2);
    Type(fieldB, "77", Qt::Key_Escape);  // dropped: the value's text again
    EXPECT_EQ(fieldB->text(), "45.00");
    EXPECT_FLOAT_EQ(picker->iBetaValue(), 45.0f);
    fieldB->clearFocus();  // leaving the field applies the same value: silent
    EXPECT_EQ(counter.count, 2);
    // Leaving a field that shows a rounded value keeps the value whole.
    picker->MoveBlick(20 + 7, 50 + 7);
    ASSERT_EQ(fieldB->text(), "53.13");
    fieldB->setFocus();
    fieldB->clearFocus();
    EXPECT_NEAR(picker->iBetaValue(), 53.130102, 1e-4);
    EXPECT_EQ(counter.count, 2);
    // In cross-hair mode a field edits its coordinate of the point.
    picker->SetCrossHair(1);
    picker->SetCrossHairValues(0, 0);
    Type(fieldA, "50");
    float x = 0, y = 0;
    picker->GetCrossHairValues(x, y);
    EXPECT_NEAR(x, 50, 0.02);
    EXPECT_NEAR(y, 0, 0.02);
    EXPECT_NEAR(picker->iBetaValue(), 60, 0.01);
    EXPECT_EQ(counter.count, 3);
    Type(fieldB, "9", Qt::Key_Escape);
    EXPECT_EQ(fieldB->text(), "0.00");
    // Text that is no number is refused with the beep and shows the value again.
    picker->SetCrossHair(0);
    picker->SetValues(10, 20);
    for (const char* bad : {"abc", "", "7x", "1,5"}) {
        SCOPED_TRACE(bad);
        const int beeps = TNQBeepCount();
        Type(fieldA, bad);
        EXPECT_FLOAT_EQ(picker->AlphaValue(), 10.0f);
        EXPECT_EQ(fieldA->text(), "10.00");
        EXPECT_EQ(TNQBeepCount(), beeps + 1);
    }
    EXPECT_EQ(counter.count, 3);
}

TEST_F(PickerFixture, HeldStepperSendsOnceOnRelease) {
    picker->SetValues(5, 20);
    const QPoint up(stepA->width() / 2, 3);
    QTest::mousePress(stepA, Qt::LeftButton, {}, up);
    ASSERT_TRUE(WaitFor([&] { return picker->AlphaValue() >= 7.0f; }));
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(fieldA->text(), picker->StringValue(picker->AlphaValue()));
    EXPECT_FLOAT_EQ(CompanionFloatValue(&alphaOutlet), picker->AlphaValue());
    QTest::mouseRelease(stepA, Qt::LeftButton, {}, up);
    EXPECT_EQ(counter.count, 1);
    // The second stepper moves the elevation.
    QTest::mouseClick(stepB, Qt::LeftButton, {}, QPoint(stepB->width() / 2, stepB->height() - 3));
    EXPECT_FLOAT_EQ(picker->iBetaValue(), 19.0f);
    EXPECT_EQ(fieldB->text(), "19.00");
    EXPECT_EQ(counter.count, 2);
}

TEST(PickerRendering, SphereBackgroundRimAndDisabledGreys) {
    TextureGuard restore;
    delete[] _MacBlickByte;
    _MacBlickByte = nullptr;
    MyBlickTNQ picker(QRect(0, 0, 114, 114));
    picker.SetBackgroundColor(10, 20, 30);
    picker.SetValues(0, 90);  // light from the viewer
    QImage img = picker.Render();
    ASSERT_EQ(img.size(), QSize(100, 100));
    EXPECT_EQ(QColor(img.pixel(50, 50)), QColor(255, 255, 255));  // the highlight
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(10, 20, 30));        // outside the sphere
    // Light from the right: the left half is dark, at the grey floor of 50.
    picker.SetValues(0, 0);
    img = picker.Render();
    EXPECT_EQ(QColor(img.pixel(30, 50)), QColor(50, 50, 50));
    EXPECT_GT(qRed(img.pixel(95, 50)), 190);  // lit from the right
    picker.SetEnable(0);
    img = picker.Render();
    EXPECT_EQ(QColor(img.pixel(30, 50)), QColor(89, 89, 89));  // halved toward 128
    // Cross-hair mode draws the marker in black (grey when disabled).
    picker.SetEnable(1);
    picker.SetCrossHair(1);
    picker.SetCrossHairValues(0, 0);
    img = picker.Render();
    EXPECT_EQ(QColor(img.pixel(50, 50)), QColor(0, 0, 0));
    EXPECT_EQ(QColor(img.pixel(53, 50)), QColor(0, 0, 0));
}

TEST(PickerRendering, TextureAndItsGreyWhenDisabled) {
    TextureGuard restore;
    ASSERT_TRUE(MyBlickTNQ::InitPicture(pluginBundle));
    // A texture of one colour shows through where the light does not reach.
    for (int i = 0; i < kBlickPictureBytes; i += 3) {
        _MacBlickByte[i] = 200;
        _MacBlickByte[i + 1] = 100;
        _MacBlickByte[i + 2] = 40;
    }
    MyBlickTNQ picker(QRect(0, 0, 114, 114));
    picker.SetValues(0, 0);
    QImage img = picker.Render();
    EXPECT_EQ(QColor(img.pixel(30, 50)), QColor(200, 100, 40));
    picker.SetEnable(0);
    img = picker.Render();
    EXPECT_EQ(QColor(img.pixel(30, 50)), QColor(100, 100, 100));  // its green channel
}

TEST(PickerFrame, FramesWithoutASphereDrawNothingAndTakeNoClicks) {
    struct Case {
        const char* name;
        int w, h;
        bool sphere;
    } cases[] = {{"negative", 10, 10, false}, {"zero", 14, 14, false}, {"one pixel", 15, 40, false},
                 {"even", 16, 16, true},      {"odd", 17, 23, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        parent.resize(60, 60);
        auto* picker = new MyBlickTNQ(QRect(0, 0, c.w, c.h), &parent);
        ActionCounter counter;
        picker->setTarget(&counter);
        picker->setAction("act");
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        EXPECT_EQ(picker->HasSphere(), c.sphere);
        const QImage img = picker->Render();
        EXPECT_EQ(img.isNull(), !c.sphere);
        if (c.sphere) {
            EXPECT_EQ(img.size(), QSize(c.w - 14, c.h - 14));
        }
        picker->grab();  // painting reads and writes nothing outside the bitmap
        QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(c.w / 2, c.h / 2));
        EXPECT_EQ(counter.count, c.sphere ? 1 : 0);
        EXPECT_TRUE(std::isfinite(picker->AlphaValue()));
        EXPECT_TRUE(std::isfinite(picker->iBetaValue()));
    }
}

// A bundle folder holding only a picture named blick.png.
struct PictureBundle {
    QTemporaryDir dir;
    PlatformBundle bundle;
    explicit PictureBundle(const QImage& picture) {
        QDir(dir.path()).mkpath("Contents/Resources");
        bundle.path = dir.path().toStdString();
        bundle.identifier = "com.example.picture";
        if (!picture.isNull()) picture.save(dir.filePath("Contents/Resources/blick.png"), "PNG");
    }
};

TEST(PickerPicture, InitPictureTakesOnlyAWholePicture) {
    TextureGuard restore;
    // The bundle's own picture: 72 x 72 RGB, copied pixel for pixel.
    const QImage real = LoadBundleImage(pluginBundle, "blick");
    ASSERT_EQ(real.size(), QSize(72, 72));
    EXPECT_FALSE(real.hasAlphaChannel());
    ASSERT_TRUE(MyBlickTNQ::InitPicture(pluginBundle));
    ASSERT_NE(_MacBlickByte, nullptr);
    for (int y : {0, 35, 71})
        for (int x : {0, 36, 71}) {
            const uint8_t* t = _MacBlickByte + (size_t(y) * 72 + size_t(x)) * 3;
            EXPECT_EQ(QColor(t[0], t[1], t[2]), QColor(real.pixel(x, y))) << x << "," << y;
        }

    QImage deep(80, 72, QImage::Format_RGBX64);
    deep.fill(QColor(10, 200, 30));
    struct Case {
        const char* name;
        QImage picture;
        bool loads;
    } cases[] = {
        {"smaller than the picture", QImage(64, 64, QImage::Format_RGB888), false},
        {"one row short", QImage(72, 71, QImage::Format_RGB888), false},
        {"missing", QImage(), false},
        {"16-bit samples, larger", deep, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.picture.isNull() && c.picture.format() == QImage::Format_RGB888) c.picture.fill(Qt::red);
        PictureBundle b(c.picture);
        ASSERT_TRUE(MyBlickTNQ::InitPicture(pluginBundle));  // a texture to be replaced
        EXPECT_EQ(MyBlickTNQ::InitPicture(&b.bundle), c.loads);
        EXPECT_EQ(_MacBlickByte != nullptr, c.loads);
        if (c.loads) {
            EXPECT_EQ(_MacBlickByte[0], 10);
            EXPECT_EQ(_MacBlickByte[1], 200);
            EXPECT_EQ(_MacBlickByte[kBlickPictureBytes - 1], 30);
        }
        // Without a texture the plain sphere is drawn: its dark side is grey.
        MyBlickTNQ picker(QRect(0, 0, 114, 114));
        picker.SetValues(0, 0);
        EXPECT_EQ(QColor(picker.Render().pixel(30, 50)), c.loads ? QColor(10, 200, 30) : QColor(50, 50, 50));
    }
    // Setting up the main dialog loads the bundle's picture.
    delete[] _MacBlickByte;
    _MacBlickByte = nullptr;
    {
        dialogmainTNQ dialog;
        ASSERT_NE(_MacBlickByte, nullptr);
        EXPECT_EQ(std::memcmp(_MacBlickByte, real.convertToFormat(QImage::Format_RGB888).constBits(), 72 * 3), 0);
    }
}

// ---------------------------------------------------------------- dial

struct DialFixture : ::testing::Test {
    void SetUp() override {
        dial = new MyRotorTNQ(QRect(0, 0, 200, 200), &parent);
        parent.resize(220, 220);
        dial->awakeFromNib();
        dial->Alpha = &companion;
        dial->setTarget(&counter);
        dial->setAction("act");
        dial->setDefaultValue(45);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    // The Qt position at `degrees` on a circle of radius 80 (0 at the top, clockwise).
    static QPoint On(double degrees) {
        const double a = degrees * 3.14159265358979 / 180.0;
        return QPoint(100 + int(std::lround(80 * std::sin(a))), 100 - int(std::lround(80 * std::cos(a))));
    }
    void Drag(std::initializer_list<double> path) {
        auto it = path.begin();
        QTest::mousePress(dial, Qt::LeftButton, {}, On(*it));
        for (++it; it != path.end(); ++it) QTest::mouseMove(dial, On(*it));
        QTest::mouseRelease(dial, Qt::LeftButton, {}, On(*(path.end() - 1)));
    }
    QObject companion;
    ActionCounter counter;
    QWidget parent;
    MyRotorTNQ* dial = nullptr;
};

TEST_F(DialFixture, DragsCountWholeTurns) {
    struct Case {
        const char* name;
        float start;
        std::initializer_list<double> path;
        float expect;
    } cases[] = {
        {"clockwise across the top", 350, {350, 355, 10}, 370},
        {"counter-clockwise across the top", 10, {10, 5, 350}, -10},
        {"within the turn", 100, {100, 180, 270}, 270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dial->SetValue(c.start);
        Drag(c.path);
        EXPECT_NEAR(dial->iValue(), c.expect, 0.75);
        EXPECT_EQ(dial->iText()->text(), dial->StringValue(dial->iValue()));
    }
    // From 370 one more full clockwise turn back to 10 makes 730.
    dial->SetValue(350);
    Drag({350, 10});
    Drag({10, 90, 180, 270, 350, 10});
    EXPECT_NEAR(dial->iValue(), 730, 0.75);
    EXPECT_NEAR(dial->AlphaW(), 10, 0.75);
    EXPECT_NEAR(dial->iStepper()->floatValue(), dial->AlphaW(), 1e-4);
}

TEST_F(DialFixture, AnglesAroundTheCentre) {
    struct Case {
        const char* name;
        float x, y;  // dial coordinates, y upward
        float angle;
    } cases[] = {
        {"right, level", 180, 100, 90}, {"centre", 100, 100, 90},        {"left, level", 20, 100, 270},
        {"top", 100, 190, 0},           {"bottom", 100, 5, 180},          {"upper left", 50, 150, 315},
        {"far right, clamped", 900, 100, 90}, {"far below, clamped", 100, -500, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dial->SetValue(200);  // no turn is crossed
        dial->MoveBlick(c.x, c.y);
        EXPECT_FLOAT_EQ(dial->iValue(), c.angle);
        EXPECT_FLOAT_EQ(CompanionFloatValue(&companion), c.angle);
        EXPECT_EQ(dial->iText()->text(), FormatValue2(c.angle));
    }
}

TEST_F(DialFixture, DragActsAfterTheDelayAndDoubleClickResetsOnce) {
    dial->SetValue(0);
    SetCompanionFloatValue(&companion, -1);
    QTest::mousePress(dial, Qt::LeftButton, {}, On(0));
    QTest::mouseMove(dial, On(90));
    EXPECT_FLOAT_EQ(dial->iValue(), 90);
    EXPECT_FLOAT_EQ(CompanionFloatValue(&companion), -1);  // not during the drag
    QTest::mouseRelease(dial, Qt::LeftButton, {}, On(90));
    EXPECT_FLOAT_EQ(CompanionFloatValue(&companion), 90);
    EXPECT_EQ(counter.count, 0);
    ASSERT_TRUE(WaitFor([&] { return counter.count > 0; }));
    EXPECT_EQ(counter.count, 1);
    // A double click: one action, with the default.
    QTest::mouseClick(dial, Qt::LeftButton, {}, On(180));
    QTest::mouseDClick(dial, Qt::LeftButton, {}, On(180));
    EXPECT_EQ(counter.count, 2);
    EXPECT_FLOAT_EQ(dial->iValue(), 45);
    EXPECT_EQ(dial->iText()->text(), "45.00");
    ASSERT_TRUE(WaitFor([&] { return !dial->HasPending(); }));
    EXPECT_EQ(counter.count, 2);
    // Disabled: clicks and drags do nothing.
    dial->SetEnable(0);
    Drag({45, 200});
    QTest::mouseDClick(dial, Qt::LeftButton, {}, On(10));
    EXPECT_FLOAT_EQ(dial->iValue(), 45);
    EXPECT_FALSE(dial->iText()->isEnabled());
    EXPECT_FALSE(dial->HasPending());
    EXPECT_EQ(counter.count, 2);
}

TEST_F(DialFixture, TypedTurnsAndTheWrappingStepper) {
    MyRotorTextFieldTNQ* field = dial->iText();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "725");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FLOAT_EQ(dial->iValue(), 725);
    EXPECT_EQ(dial->Digree(), 2);
    EXPECT_FLOAT_EQ(dial->iStepper()->floatValue(), 5);
    EXPECT_EQ(field->text(), "725");  // kept as typed
    EXPECT_EQ(counter.count, 1);
    // One step down: the total becomes the stepper's own value.
    MyRotorStepperTNQ* st = dial->iStepper();
    const QPoint up(st->width() / 2, 3), down(st->width() / 2, st->height() - 3);
    QTest::mouseClick(st, Qt::LeftButton, {}, down);
    EXPECT_FLOAT_EQ(dial->iValue(), 4);
    EXPECT_EQ(field->text(), "4.00");
    EXPECT_EQ(counter.count, 1);
    ASSERT_TRUE(WaitFor([&] { return counter.count > 1; }));
    EXPECT_EQ(counter.count, 2);
    // 359 up to 360, and up again wraps to 0; a Control-click steps too.
    dial->SetValue(359);
    QTest::mouseClick(st, Qt::LeftButton, {}, up);
    EXPECT_FLOAT_EQ(dial->iValue(), 360);
    QTest::mouseClick(st, Qt::LeftButton, Qt::ControlModifier, up);
    EXPECT_FLOAT_EQ(dial->iValue(), 0);
    ASSERT_TRUE(WaitFor([&] { return counter.count > 2; }));
    EXPECT_EQ(counter.count, 3);  // the burst sent once
    // Escape shows the value again.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "99");
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), "0.00");
    EXPECT_FLOAT_EQ(dial->iValue(), 0);
    // Leaving the field with the shown (rounded) angle changes nothing.
    dial->MoveBlick(130, 170);
    const float angle = dial->iValue();
    ASSERT_NE(angle, std::round(angle * 100) / 100);
    field->setFocus();
    field->clearFocus();
    EXPECT_EQ(dial->iValue(), angle);
    EXPECT_EQ(counter.count, 3);
    // Text that is no number is refused with the beep and shows the angle again.
    dial->SetValue(30);
    for (const char* bad : {"abc", "", "7x"}) {
        SCOPED_TRACE(bad);
        const int beeps = TNQBeepCount();
        Type(field, bad);
        EXPECT_FLOAT_EQ(dial->iValue(), 30.0f);
        EXPECT_EQ(field->text(), "30.00");
        EXPECT_EQ(TNQBeepCount(), beeps + 1);
    }
    EXPECT_EQ(counter.count, 3);
}

}  // namespace

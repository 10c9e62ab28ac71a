// Image button, check box and banner.
#include "dialog/ImgButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>

#include <cstdio>

#include "dialog/App.h"
#include "platform/Files.h"
#include "settings/Paths.h"

// Draws three kinds of widget from PNG pictures in a bundle's resources: an image button with
// optional frame animation, a check box and a tiled banner. In the image button, mouse and timer
// handlers only change state fields, and CurrentImage turns those fields into the one picture that
// paintEvent centres. A timer steps the frames of type 3 while the pointer is over the button,
// then runs the fade frames after it leaves. Button and check box report a click through
// TNQSendAction, after their own state has changed. A picture that can't be loaded comes back as a
// null QImage, which the painting code skips.
QImage LoadBundleImage(BundleRef bundle, const char* name) {
    if (!bundle || !name || !*name) return QImage();
    const QString path =
        QString::fromStdString(bundle->path) + QStringLiteral("/Contents/Resources/") + QString::fromUtf8(name) + ".png";
    if (!QFile::exists(path)) return QImage();
    QImage img(path);
    return img;
}

// ---------------------------------------------------------------- image button

MyImgButtonTNQ::MyImgButtonTNQ(QWidget* parent) : QWidget(parent) {
    // This push button has no parent and is never shown; it only holds the checked and down flags.
    // It must be checkable, since Qt ignores setChecked on a button that is not.
    iButton = std::make_unique<QPushButton>();
    iButton->setCheckable(true);
    setMouseTracking(true);
    awakeFromNib();
}

MyImgButtonTNQ::~MyImgButtonTNQ() { StopTimer(); }

void MyImgButtonTNQ::awakeFromNib() {
    // iState is 1 at rest, 0 while the pointer is over the button or an animation runs, and 2
    // while a type 2 button is pressed.
    iState = 1;
    iColorChanged = false;
    iNFrames = iNFramesFade = 0;
    isFaded_ = 0;
    curFrame = curFrameFade = 0;
    iAnimateShort = false;
    iOnlyImg_ = false;
    iJustCheck = false;
    iFrames.clear();
    iFramesFade.clear();
}

// A null name or a failed load leaves the slot's earlier picture in place, so a call can replace
// just part of a set.
static void LoadInto(BundleRef bundle, const char* name, QImage& slot) {
    if (!name) return;
    QImage img = LoadBundleImage(bundle, name);
    if (!img.isNull()) slot = img;
}

void MyImgButtonTNQ::SetImages(BundleRef bundle, const char* pas, const char* act, const char* down, const char* dis) {
    LoadInto(bundle, pas, iImgPas);
    LoadInto(bundle, act, iImgAct);
    LoadInto(bundle, down, iImgDown);
    LoadInto(bundle, dis, iImgDissable);
}

void MyImgButtonTNQ::SetImages2(BundleRef bundle, const char* pas, const char* act, const char* down, const char* dis) {
    LoadInto(bundle, pas, iImgPas2);
    LoadInto(bundle, act, iImgAct2);
    LoadInto(bundle, down, iImgDown2);
    LoadInto(bundle, dis, iImgDissable2);
}

// Loads all n frames or none. With n = 5 and one file that fails to load, four frames remain, so
// the list is emptied and 0 returned. Fewer names than n ends the same way, while names beyond n
// are ignored.
static int LoadFrames(BundleRef bundle, int n, const QStringList& names, std::vector<QImage>& frames) {
    frames.clear();
    if (n < 1 || names.isEmpty() || !bundle) return 0;
    for (int i = 0; i < n && i < names.size(); ++i) {
        QImage img = LoadBundleImage(bundle, names[i].toUtf8().constData());
        if (!img.isNull()) frames.push_back(img);
    }
    if (int(frames.size()) != n) {
        frames.clear();
        return 0;
    }
    return n;
}

void MyImgButtonTNQ::SetImagesArray(BundleRef bundle, int n, const QStringList& names) {
    releaseFrames();
    // The count must match the vector's size, because CurrentImage uses it as the modulus for its
    // index.
    iNFrames = LoadFrames(bundle, n, names, iFrames);
}

void MyImgButtonTNQ::SetImagesArrayFade(BundleRef bundle, int n, const QStringList& names) {
    releaseFramesFade();
    iNFramesFade = LoadFrames(bundle, n, names, iFramesFade);
}

void MyImgButtonTNQ::releaseFrames() {
    iFrames.clear();
    iNFrames = 0;
}

void MyImgButtonTNQ::releaseFramesFade() {
    iFramesFade.clear();
    iNFramesFade = 0;
}

// Hides QWidget's setEnabled and leaves Qt's own flag alone, so mouse events still arrive and each
// handler has to test isEnable. Type 3 keeps its iState, so a running animation can finish.
void MyImgButtonTNQ::setEnabled(bool flag) {
    isEnable = flag ? 1 : 0;
    shownEnabled_ = isEnable;
    if (iType >= 0 && iType <= 2) iState = 1;
    repaint();
}

int MyImgButtonTNQ::state() const { return iButton->isChecked() ? 1 : 0; }

// Sets both flags, as state() reads the checked one and highlighted() the down one.
void MyImgButtonTNQ::setState(int s) {
    iButton->setChecked(s != 0);
    iButton->setDown(s != 0);
}

bool MyImgButtonTNQ::highlighted() const { return iButton->isDown(); }

bool MyImgButtonTNQ::sendAction(const char* selector, QObject* target) {
    if (!selector) return false;
    return TNQSendAction(selector, target, this);
}

bool MyImgButtonTNQ::sendAction() { return sendAction(_action.isEmpty() ? nullptr : _action.constData(), _target); }

// Switching off moves the text into iToolTip and leaves an empty tip, which Qt does not show.
// Switching on before anything was saved keeps the current tip.
void MyImgButtonTNQ::AllowToolTip(bool on) {
    if (!on) {
        iToolTip = toolTip();
        iToolTipSaved = true;
        setToolTip(QString());
    } else if (iToolTipSaved) {
        setToolTip(iToolTip);
    }
}

void MyImgButtonTNQ::StartTimer() {
    StopTimer();
    iTimer = new QTimer(this);
    // At 50 ms a tick, ten frames take half a second.
    iTimer->setInterval(50);
    connect(iTimer, &QTimer::timeout, this, &MyImgButtonTNQ::timerEvent);
    iTimer->start();
}

void MyImgButtonTNQ::StopTimer() {
    if (!iTimer) return;
    iTimer->stop();
    // timerEvent calls this from the timer's own timeout signal, so the timer may only be deleted
    // later. The null pointer then tells other methods that no timer runs.
    iTimer->deleteLater();
    iTimer = nullptr;
}

void MyImgButtonTNQ::launchAnimation() {
    if (!isEnable) return;
    curFrameFade = 0;
    isFaded_ = 0;
    if (iState != 0) {
        StartTimer();
        iState = 0;
    }
}

void MyImgButtonTNQ::killAnimation() {
    if (iType == 3) {
        curFrameFade = -1;
        isFaded_ = 1;
    } else {
        iState = 1;
    }
    // A short animation stops its timer on the last frame, so the fade needs a new one.
    if (iAnimateShort && iState == 0 && !iTimer) StartTimer();
}

// One animation step. isFaded_ is 0 while the entry frames play, 1 once the pointer has left, and
// 2 while fade frames show. Any iState other than 0 ends the animation at the next tick.
void MyImgButtonTNQ::timerEvent() {
    if (iState != 0) {
        StopTimer();
        repaint();
        return;
    }
    if (isFaded_ == 0) {
        curFrame += 1;
        if (curFrame >= iNFrames) {
            if (iAnimateShort) {
                // A short animation holds its last frame; the other kind starts again from frame
                // 0. The max keeps the index at 0 when there are no frames.
                curFrame = std::max(0, iNFrames - 1);
                StopTimer();
            } else {
                curFrame = 0;
            }
        }
    } else {
        if (curFrame >= iNFrames - 1) {
            isFaded_ = 2;
            // The fade index was set to -1 on leaving, so this first step shows fade frame 0.
            curFrameFade += 1;
        } else if (!iAnimateShort) {
            // Plays the entry frames to the last one before the fade begins; isFaded_ stays 1, so
            // CurrentImage still takes them from iFrames.
            curFrame += 1;
        } else {
            // A short animation cut off early fades out from the frame that
            // mirrors how far it got, and then runs the fade to its end.
            if (isFaded_ != 2) {
                const int t = std::max(0, iNFrames - curFrame + 2);
                // With 10 frames in each list and curFrame at 4, t is 8, so the fade shows frames
                // 8 and 9 and ends. At curFrame 1, t would be 11 and is limited to 9.
                curFrameFade = std::min(t, std::max(0, iNFramesFade - 1));
                isFaded_ = 2;
            } else {
                curFrameFade += 1;
            }
        }
        if (curFrameFade >= iNFramesFade) {
            iState = 1;
            curFrameFade = 0;
            curFrame = 0;
            StopTimer();
        }
    }
    repaint();
}

void MyImgButtonTNQ::mouseEntered() {
    if (!isEnable) return;
    SystemLogLine("MyImgButton mouseEntered>>>");
    if (iType == 3) {
        curFrameFade = 0;
        isFaded_ = 0;
        // Coming back during a fade keeps curFrame and the running timer, so the entry frames go
        // on from where they stopped.
        if (iState != 0) {
            curFrame = 0;
            StartTimer();
        }
    }
    iState = 0;
    repaint();
    if (!_actionEnter.isEmpty()) TNQSendAction(_actionEnter.constData(), _target, this);
}

void MyImgButtonTNQ::mouseExited() {
    if (!isEnable) return;
    // iState stays 0 here so that the timer can play the fade; timerEvent sets it to 1 at the end.
    // If a click has already made it 1, the first tick just stops the timer.
    if (iType == 3) {
        curFrameFade = -1;
        isFaded_ = 1;
        if (!iTimer) StartTimer();
    } else {
        iState = 1;
    }
    repaint();
    if (!_actionExit.isEmpty()) TNQSendAction(_actionExit.constData(), _target, this);
}

void MyImgButtonTNQ::enterEvent(QEnterEvent*) { mouseEntered(); }
void MyImgButtonTNQ::leaveEvent(QEvent*) { mouseExited(); }

void MyImgButtonTNQ::mousePressEvent(QMouseEvent* e) {
    if (!isEnable || (e->button() != Qt::LeftButton)) return;
    switch (iType) {
        case 0:
        case 3:
            iButton->setDown(true);
            repaint();
            break;
        case 2:
            iState = 2;
            repaint();
            break;
        default:
            break;
    }
}

void MyImgButtonTNQ::mouseReleaseEvent(QMouseEvent* e) {
    if (!isEnable || (e->button() != Qt::LeftButton)) return;
    switch (iType) {
        case 0:
            iButton->setDown(false);
            break;
        case 1: {
            const bool on = !iButton->isChecked();
            iButton->setChecked(on);
            iButton->setDown(on);
            break;
        }
        case 2:
            iState = 0;
            break;
        case 3:
            iState = 1;
            break;
        default:
            break;
    }
    update();
    // The button ignores the mouse while its action runs (a modal dialog),
    // drawn as it is; afterwards it is enabled again and drawn anew.
    isEnable = 0;
    // The action may delete the button, so no member may be touched afterwards until this pointer
    // has been tested.
    QPointer<MyImgButtonTNQ> self(this);
    sendAction();
    if (!self) return;
    isEnable = shownEnabled_ = 1;
    update();
}

// The order of the tests matters: a type 1 button with iJustCheck is settled first and so never
// shows a disabled picture. The second set of pictures is used only where it was loaded.
// shownEnabled_ is tested rather than isEnable, which is 0 while an action runs.
QImage MyImgButtonTNQ::CurrentImage() const {
    const bool on = iButton->isChecked();
    if (iJustCheck && iType == 1) {
        if (iState == 0) return on ? iImgDown : iImgAct;
        if (iState == 1) return on ? iImgDown : iImgPas;
        return iImgDown;
    }
    if (!shownEnabled_) {
        if (iType == 1 && !iImgDissable2.isNull() && on) return iImgDissable2;
        return iImgDissable;
    }
    if (iType == 3) {
        if (iState == 2) return iImgDown;
        if (iState == 0) {
            if (isFaded_ == 2 && iNFramesFade > 0) {
                // In C++, -1 % n is negative and would become a huge index as size_t, so a
                // negative fade index counts as 0.
                const int i = curFrameFade < 0 ? 0 : curFrameFade;
                return iFramesFade[size_t(i % iNFramesFade)];
            }
            // Loading a new array doesn't reset curFrame, so the modulus keeps it in range: 7 with
            // 5 frames gives frame 2.
            if (isFaded_ != 2 && iNFrames > 0) return iFrames[size_t(curFrame % iNFrames)];
            return iImgPas;
        }
        return iImgPas;
    }
    if (iState == 0) {
        if (iType == 1 && !iImgAct2.isNull()) return on ? iImgAct2 : iImgAct;
        if (iType == 2 && iJustCheck && !iImgAct2.isNull()) return iImgAct2;
        return iImgAct;
    }
    if (iState == 1) {
        if (iType == 1 && !iImgPas2.isNull()) return on ? iImgPas2 : iImgPas;
        if (iType == 2 && iJustCheck && !iImgPas2.isNull()) return iImgPas2;
        return iImgPas;
    }
    if (iType == 2) return (iJustCheck && !iImgDown2.isNull()) ? iImgDown2 : iImgDown;
    return QImage();
}

void MyImgButtonTNQ::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if ((iType == 0 || iType == 1) && !iJustCheck && !iOnlyImg_) {
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = rect();
        opt.state |= iButton->isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
    }
    const QImage img = CurrentImage();
    if (img.isNull()) return;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setOpacity(1.0);
    // The size is in points, so an image with pixel ratio 2 and 40 pixels across takes 20.
    const QSize sz = img.deviceIndependentSize().toSize();
    const int x = int((width() - sz.width()) * 0.5);
    // Top-down here: the platform's one-point lift is one point less from the top.
    int y = int((height() - sz.height()) * 0.5);
    // A 20-point image in a 30-point button starts at 5, or at 4 after this lift.
    if (iType != 2 && !iJustCheck) y -= 1;
    p.drawImage(QRect(QPoint(x, y), sz), img);
}

MyImgButtonTNQ* CreateImgControl(int x, int y, int width, int height, QWidget* parent, int type, bool enabled) {
    auto* b = new MyImgButtonTNQ(parent);
    b->setGeometry(x, y, width, height);
    // The type is not set yet at this point, but iState is already 1 from the constructor, so the
    // order does no harm. A parent owns the new button; without one it stays hidden and belongs to
    // the caller.
    b->setEnabled(enabled);
    b->setType(type);
    if (parent) b->show();
    return b;
}

// ---------------------------------------------------------------- check box

MyCheckBoxTNQ::MyCheckBoxTNQ(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
}

QSize MyCheckBoxTNQ::sizeHint() const { return QSize(90, 22); }

void MyCheckBoxTNQ::setMyCaption(const QString& caption) {
    caption_ = caption;
    hasCaption_ = true;
    captionFont_ = font();
    // One point smaller but never under 8: 13 gives 12 and 8.5 gives 8. A font sized in pixels
    // reports -1 and also gets 8.
    captionFont_.setPointSizeF(std::max(8.0, font().pointSizeF() - 1.0));
    bezel_ = Push;
    update();
}

void MyCheckBoxTNQ::setCustomBorder(int border) {
    customBorder = border;
    repaint();
}

void MyCheckBoxTNQ::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    if (bezel_ == Push) {
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = rect();
        opt.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
        if (!text().isEmpty() && !hasCaption_) {
            p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
            p.drawText(rect(), Qt::AlignCenter, text());
        }
    } else {
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = rect();
        opt.text = text();
        opt.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
        if (isDown()) opt.state |= QStyle::State_Sunken;
        style()->drawControl(QStyle::CE_CheckBox, &opt, &p, this);
    }
    if (!isHidden() && bezel_ == Push && hasCaption_) {
        // The caption across the width, shifted as asked; grey while disabled.
        const QRect r = rect().translated(int(AligmentCorrect), 0);
        p.setFont(captionFont_);
        p.setPen(isEnabled() ? Qt::black : Qt::gray);
        p.drawText(r, Qt::AlignCenter, caption_);
    }
    if (bezel_ == Push && hasFocus()) {
        // Where the keyboard is (the check box's own drawing shows it).
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
    if (customBorder != 0) {
        p.save();
        p.setPen(QPen(customBorder == 2 ? Qt::blue : Qt::red, 1));
        // The half-pixel inset centres the one-pixel line on whole pixels, inside the area.
        p.drawRect(QRectF(e->rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        p.restore();
    }
}

void MyCheckBoxTNQ::mousePressEvent(QMouseEvent* e) {
    if (!isEnabled() || e->button() != Qt::LeftButton) return;
    setDown(true);
    repaint();
}

void MyCheckBoxTNQ::mouseMoveEvent(QMouseEvent*) {
    // No tracking: the button stays highlighted until the release.
}

void MyCheckBoxTNQ::mouseReleaseEvent(QMouseEvent* e) {
    if (!isEnabled() || e->button() != Qt::LeftButton) return;
    Activate();
}

// Mouse and space bar both end here. The new state is set and painted at once, before the action
// runs, so the action reads the new value and the box looks right even if the action blocks.
void MyCheckBoxTNQ::Activate() {
    setChecked(!isChecked());
    setDown(false);
    repaint();
    if (isEnabled()) TNQSendAction(_action.isEmpty() ? nullptr : _action.constData(), _target, this);
}

void MyCheckBoxTNQ::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space && isEnabled()) {
        e->accept();
        if (!e->isAutoRepeat()) {
            setDown(true);
            repaint();
        }
        return;
    }
    // Return, Escape and the rest go on to the window.
    QWidget::keyPressEvent(e);
}

void MyCheckBoxTNQ::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space && isEnabled()) {
        e->accept();
        // A held key also sends repeated releases, which must not toggle. isDown() drops a release
        // whose press went to another widget.
        if (!e->isAutoRepeat() && isDown()) Activate();
        return;
    }
    QWidget::keyReleaseEvent(e);
}

// ---------------------------------------------------------------- banner

TileableImgTNQ::TileableImgTNQ(QWidget* parent) : QWidget(parent) { Initialize(); }

void TileableImgTNQ::Initialize() { setTile(LoadBundleImage(pluginBundle, "banner_middle")); }

void TileableImgTNQ::setTile(const QImage& img) {
    iImg = img;
    if (img.isNull()) {
        iImgWidth = iImgHeight = 0;
    } else {
        const QSize s = img.deviceIndependentSize().toSize();
        iImgWidth = s.width();
        iImgHeight = s.height();
    }
    update();
}

void TileableImgTNQ::paintEvent(QPaintEvent*) {
    // A zero width would also keep the loop below from ever advancing.
    if (iImg.isNull() || iImgWidth <= 0 || iImgHeight <= 0) return;
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const int W = width();
    // Top-down: the platform's bottom edge.
    const int y = height() - iImgHeight;
    // Source rectangles are in image pixels and targets in points. For a 100-point tile of 200
    // pixels, sx is 2; in a width of 250 the last piece is 50 points wide and takes 100 pixels, so
    // it is cut rather than squeezed.
    const double sx = double(iImg.width()) / iImgWidth;
    for (int x = 0; x < W; x += iImgWidth) {
        const int w = (x + iImgWidth < W) ? iImgWidth : W - x;
        p.drawImage(QRect(x, y, w, iImgHeight), iImg, QRect(0, 0, int(w * sx), iImg.height()));
    }
}

// A list of one-line entries under a title bar, 17 points a line, with a
// vertical scroller and a gradient selection band. The whole list is drawn
// once into a picture and the visible part of it is shown, so scrolling only
// redraws. A click or an arrow key selects a line and sends the action.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QScrollBar>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QPushButton;

// The icons of folder entries (a line that begins with a tab) and of the
// ".." entry; while they are null no icon is drawn.
extern QImage _FolderIconImg;
extern QImage _BackIconImg;

// The list's scroller: a position from 0 (top) to 1 (bottom) and the share
// of the whole that the knob shows, kept as numbers; the bar shows them.
class MyListScrollerTNQ : public QScrollBar {
    Q_OBJECT
public:
    explicit MyListScrollerTNQ(QWidget* parent = nullptr);

    double doubleValue() const { return value_; }
    void setDoubleValue(double v);
    double knobProportion() const { return knob_; }
    void setKnobProportion(double p);
    // Sets both at once.
    void setDoubleValue(double v, double knob);

    // The part the last user action hit.
    enum Part { NoPart, DecrementPage, IncrementPage, DecrementLine, IncrementLine, Knob };
    Part hitPart() const { return hit_; }

signals:
    // The user hit a part of the scroller (ScrollerChanged of the list).
    void partHit();

protected:
    void wheelEvent(QWheelEvent* e) override;

private:
    void Show();
    void Action(int action);

    double value_ = 0;
    double knob_ = 0;
    Part hit_ = NoPart;
    bool showing_ = false;
};

class MyListTNQ : public QWidget {
    Q_OBJECT
public:
    // The height of a line and of the title bar.
    static constexpr int kLineHeight = 17;

    // The list with its parts laid out for `frame` (its geometry in the parent).
    explicit MyListTNQ(const QRect& frame, QWidget* parent = nullptr);
    ~MyListTNQ() override;

    // Takes a copy of the lines (null entries count as empty lines) and builds
    // the pictures; scrolls to the top and keeps the selection.
    void CreateImage(int32_t count, const char* const* lines);
    void SetTitle(const QString& title);
    QString Title() const;
    // Selects a line (negative: none) and redraws; sends nothing.
    void SetSelected(int32_t line);
    int32_t iSelected() const { return iSelected_; }
    // Whether the list reacts to the mouse, the keys and the scroller.
    void setEnabled(bool on) { isEnable = on; }
    bool isEnabled() const { return isEnable; }
    // Fits the parts to the current height and rebuilds the pictures (which
    // scrolls to the top).
    void Resizing();

    void setTarget(QObject* t) { _target = t; }
    QObject* target() const { return _target; }
    void setAction(const char* sel) { _action = sel ? QByteArray(sel) : QByteArray(); }
    const char* action() const { return _action.isEmpty() ? nullptr : _action.constData(); }
    // When enabled and a selector is given, invokes it on the target with the
    // list as sender and returns the result; else false.
    bool sendAction(const char* selector, QObject* target);
    bool sendAction();

    int32_t iClipWidth() const { return iClipWidth_; }
    int32_t iClipHeight() const { return iClipHeight_; }
    int32_t iScrollWidth() const { return iScrollWidth_; }
    int32_t iScrollHeight() const { return iScrollHeight_; }
    float iOffset() const { return iOffset_; }
    int32_t iCount() const { return iCount_; }
    // The pixel row of the list picture at the top of the list area.
    int32_t ScrollOffset() const;
    // The lines as taken by CreateImage.
    const std::vector<std::string>& Lines() const { return iLines_; }
    // The list picture and the selection band (its height is one line).
    const QImage& ScrollImage() const { return iScrollImage_; }
    const QImage& SelectImage() const { return iSelectImage_; }
    // What the list area shows now: the visible part of the list with the
    // selection band blended over it.
    QImage ListAreaImage() const;
    // The list area in the widget.
    QRect ListArea() const { return QRect(0, kLineHeight, iClipWidth_, iClipHeight_); }

    MyListScrollerTNQ* iScroller = nullptr;
    QPushButton* iHeader = nullptr;

public slots:
    void ScrollerChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void drawSelection(QImage& area, int32_t off) const;
    void LimitOffset();
    void ScrollBy(double pixels);

    QPointer<QObject> _target;
    QByteArray _action;
    bool isEnable = true;
    int32_t iClipWidth_ = 0;
    int32_t iClipHeight_ = 0;
    int32_t iScrollWidth_ = 0;
    int32_t iScrollHeight_ = 0;
    float iOffset_ = 0;
    int32_t iCount_ = 0;
    int32_t iSelected_ = -1;
    std::vector<std::string> iLines_;
    QImage iScrollImage_;
    QImage iSelectImage_;
};

// A progress bar that fades from its old look to its new value: the old
// rendering lies over the bar and fades out linearly in half a second.
#pragma once

#include <QObject>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPropertyAnimation;
class QGraphicsOpacityEffect;

class ProgressFade : public QObject {
    Q_OBJECT
public:
    explicit ProgressFade(QProgressBar* bar);
    ~ProgressFade() override;

    // Stops a running fade and sets the value at once.
    void SetValueNow(int value);
    // Stops a running fade, sets the value and fades in the new look.
    void SetValueFaded(int value);
    bool fading() const;

private:
    void Stop();

    QPointer<QProgressBar> bar_;
    QPointer<QLabel> cover_;
    QGraphicsOpacityEffect* effect_ = nullptr;
    QPropertyAnimation* animation_ = nullptr;
};

/*
 * Changes a progress bar's value by fading from the old look to the new one. A label laid over the
 * bar holds a picture of the old state, and its opacity runs from 1 to 0 while the bar below
 * already has the new value. Both setters call Stop first, so a new value cuts a running fade
 * short.
 */
#include "installer/ProgressFade.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>

ProgressFade::ProgressFade(QProgressBar* bar) : bar_(bar) {
    if (!bar) return;
    cover_ = new QLabel(bar);
    cover_->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover_->hide();
    effect_ = new QGraphicsOpacityEffect(cover_);
    cover_->setGraphicsEffect(effect_);
    animation_ = new QPropertyAnimation(effect_, "opacity", this);
    animation_->setDuration(500);
    animation_->setEasingCurve(QEasingCurve::Linear);
    animation_->setStartValue(1.0);
    animation_->setEndValue(0.0);
    connect(animation_, &QPropertyAnimation::finished, this, [this]() {
        if (cover_) cover_->hide();
    });
}

ProgressFade::~ProgressFade() = default;

bool ProgressFade::fading() const { return animation_ && animation_->state() == QAbstractAnimation::Running; }

void ProgressFade::Stop() {
    if (animation_) animation_->stop();
    if (cover_) cover_->hide();
}

void ProgressFade::SetValueNow(int value) {
    Stop();
    if (bar_) bar_->setValue(value);
}

void ProgressFade::SetValueFaded(int value) {
    Stop();
    if (!bar_) return;
    if (!bar_->isVisible() || !cover_) {
        bar_->setValue(value);
        return;
    }
    // The picture is taken after Stop has hidden the cover and before setValue, or it would show
    // the wrong state.
    cover_->setPixmap(bar_->grab());
    cover_->setGeometry(bar_->rect());
    effect_->setOpacity(1.0);
    cover_->show();
    cover_->raise();
    bar_->setValue(value);
    animation_->start();
}

/*
 * Builds the stepper as two stacked arrow buttons and routes them, and the arrow keys of the edit
 * it watches, through one stepping path. The range, increment and position live in the widget. The
 * edit only supplies the number a step starts from and receives the result as text.
 */
#include "updown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zj8 {

UpDown::UpDown(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    // The buttons take no focus, so the caret stays in the edit. Auto-repeat makes a held button
    // emit clicked again and again, and each click is one step.
    for (QToolButton* b : {up_, down_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, &UpDown::stepUp);
    connect(down_, &QToolButton::clicked, this, &UpDown::stepDown);
}

void UpDown::setAssociate(QLineEdit* edit) {
    // The event filter moves with the associate, so an edit that is replaced no longer has its
    // arrow keys taken.
    if (associate_)
        associate_->removeEventFilter(this);
    associate_ = edit;
    if (associate_)
        associate_->installEventFilter(this);
}

void UpDown::setRange(int min, int max) {
    min_ = min;
    // A max below min collapses the range to min: setRange(10, 5) gives 10..10. The position is
    // pulled into the new limits without the edit being rewritten.
    max_ = std::max(min, max);
    position_ = clamp(position_);
}

int UpDown::clamp(int value) const {
    return std::clamp(value, min_, max_);
}

void UpDown::setPosition(int position) {
    position = clamp(position);
    // An equal position returns before the edit is written, so any other text typed into it stays.
    if (position == position_)
        return;
    position_ = position;
    if (associate_)
        associate_->setText(QString::number(position_));
}

void UpDown::step(int direction) {
    int from = position_;
    if (associate_) {
        bool ok = false;
        // Typed digits take precedence over the stored position. With increment 5, an edit showing
        // "40" steps up to 45. Text that is not a number falls back to position_.
        const int shown = associate_->text().toInt(&ok);
        if (ok)
            from = clamp(shown);
    }
    position_ = clamp(from + direction * increment_);
    if (associate_)
        associate_->setText(QString::number(position_));
}

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
    // A disabled stepper lets the keys through. Returning true for Up and Down keeps them from
    // ever reaching the edit.
    if (watched == associate_ && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            step(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zj8

#pragma once

#include <QEvent>
#include <QMouseEvent>
#include <QObject>

#include <functional>
#include <utility>

namespace zj8 {

// Runs an action at every left click into a control, and, when asked, at every left double
// click too; the control still sees the event.
class ClickFilter final : public QObject {
public:
    enum class DoubleClicks { Ignored, Count };

    ClickFilter(QObject* control, std::function<void()> action, DoubleClicks doubleClicks)
        : QObject(control), action_(std::move(action)), doubleClicks_(doubleClicks)
    {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto type = event->type();
        const bool click =
            type == QEvent::MouseButtonRelease ||
            (doubleClicks_ == DoubleClicks::Count && type == QEvent::MouseButtonDblClick);
        if (click && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            action_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
    DoubleClicks doubleClicks_;
};

} // namespace zj8

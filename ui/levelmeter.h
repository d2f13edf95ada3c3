#pragma once

#include <QWidget>

namespace zj8 {

// Horizontal level bar: green, then yellow, then red towards the maximum.
class LevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit LevelMeter(QWidget* parent = nullptr);

    int maximum() const { return maximum_; }
    void setMaximum(int maximum);
    int position() const { return position_; }
    // Clamped to 0..maximum.
    void setPosition(int position);

    QSize sizeHint() const override { return {200, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int maximum_ = 100;
    int position_ = 0;
};

} // namespace zj8

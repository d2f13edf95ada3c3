#pragma once

#include <QColor>
#include <QWidget>

namespace zj8 {

// A round indicator lamp that is lit or dark.
class Lamp : public QWidget {
    Q_OBJECT
public:
    explicit Lamp(QWidget* parent = nullptr);

    bool isLit() const { return lit_; }
    void setLit(bool lit);
    void toggle() { setLit(!lit_); }
    void setColour(const QColor& colour);

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool lit_ = false;
    QColor colour_{0xff, 0x30, 0x20};
};

} // namespace zj8

#pragma once

#include <QColor>
#include <QWidget>

namespace zj8 {

// A square filled with one colour, framed in black.
class ColourSquare : public QWidget {
    Q_OBJECT

  public:
    explicit ColourSquare(const QColor& colour, QWidget* parent = nullptr);

    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor colour_;
};

} // namespace zj8

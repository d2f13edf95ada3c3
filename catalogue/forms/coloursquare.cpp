/*
 * Paints a flat colour swatch with a one-pixel black frame; setColour repaints only when the
 * colour really changes.
 */
#include "coloursquare.h"

#include <QPainter>

namespace zj8 {

ColourSquare::ColourSquare(const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour)
{
}

void ColourSquare::setColour(const QColor& colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

void ColourSquare::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(colour_);
    // Shrunk by one pixel so the right and bottom frame lines fall inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace zj8

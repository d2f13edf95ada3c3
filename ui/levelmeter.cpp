/*
 * Draws a horizontal segmented level meter whose lit cell count follows position over maximum;
 * setMaximum and setPosition keep position within 0..maximum and repaint.
 */
#include "levelmeter.h"

#include <QPainter>

#include <algorithm>

namespace zj8 {

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LevelMeter::setMaximum(int maximum)
{
    maximum_ = std::max(1, maximum);
    setPosition(position_);
    update();
}

void LevelMeter::setPosition(int position)
{
    position = std::clamp(position, 0, maximum_);
    if (position == position_)
        return;
    position_ = position;
    update();
}

void LevelMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, QColor(0x10, 0x10, 0x10));

    // Segmented like a hardware meter: fixed-width cells, lit up to the position.
    const int cell = 6;
    const int gap = 2;
    // At 200 pixels wide, (200-4+2)/8 gives 24 cells; a position of 50 of 100 lights 12 of them,
    // computed in long long so position*cells cannot overflow.
    const int cells = std::max(1, (r.width() - 4 + gap) / (cell + gap));
    const int lit = static_cast<int>(static_cast<long long>(position_) * cells / maximum_);
    for (int i = 0; i < cells; ++i) {
        const int x = 2 + i * (cell + gap);
        // With 24 cells, cells 22-23 are red and 17-21 yellow.
        QColor c = i * 10 >= cells * 9 ? QColor(0xe0, 0x30, 0x20)
                   : i * 10 >= cells * 7 ? QColor(0xe8, 0xc8, 0x20)
                                         : QColor(0x30, 0xd0, 0x40);
        if (i >= lit)
            c = c.darker(420);
        p.fillRect(QRect(x, 3, cell, r.height() - 6), c);
    }
}

} // namespace zj8

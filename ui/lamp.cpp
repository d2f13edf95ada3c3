/*
 * Paints a round indicator lamp; setLit and setColour store its state and schedule a repaint,
 * setLit only when the state changes.
 */
#include "lamp.h"

#include <QPainter>
#include <QRadialGradient>

namespace zj8 {

Lamp::Lamp(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void Lamp::setLit(bool lit)
{
    if (lit == lit_)
        return;
    lit_ = lit;
    update();
}

void Lamp::setColour(const QColor& colour)
{
    colour_ = colour;
    update();
}

void Lamp::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The diameter is the shorter side less 2, keeping the 1-pixel outline inside; a 20x16 widget
    // gets d=14 at (3,1).
    const int d = std::min(width(), height()) - 2;
    const QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    const QColor face = lit_ ? colour_ : colour_.darker(400);
    QRadialGradient g(r.center() - QPointF(d / 5.0, d / 5.0), d / 1.5);
    g.setColorAt(0, lit_ ? face.lighter(170) : face.lighter(130));
    g.setColorAt(1, face);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    p.setBrush(g);
    p.drawEllipse(r);
}

} // namespace zj8

#pragma once

// Controls of the main window, made at their place on the design-size layout.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace zj8 {

// The flag that a plain Qt control carries for the window (the controls' Tag), kept as
// its dynamic property "Tag"; 0 until set.
inline int tagOf(const QObject* control)
{
    return control->property("Tag").toInt();
}
inline void setTagOf(QObject* control, int tag)
{
    control->setProperty("Tag", tag);
}

// Labels are named only when a test or the layout looks them up.
inline QLabel* label(QWidget* parent, const QString& text, const QRect& geometry,
                     const QString& name = QString())
{
    auto* l = new QLabel(text, parent);
    if (!name.isEmpty())
        l->setObjectName(name);
    l->setGeometry(geometry);
    return l;
}

// Buttons take the focus from the keyboard's tab only, never from a click.
inline QPushButton* button(QWidget* parent, const QString& name, const QString& text,
                           const QRect& geometry)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

inline QCheckBox* checkBox(QWidget* parent, const QString& name, const QString& text,
                           const QRect& geometry)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    c->setGeometry(geometry);
    return c;
}

inline QGroupBox* groupBox(QWidget* parent, const QString& name, const QString& title,
                           const QRect& geometry)
{
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(name);
    g->setGeometry(geometry);
    return g;
}

inline QToolButton* pictureButton(QWidget* parent, const QString& name,
                                  QStyle::StandardPixmap picture, const QRect& geometry)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(parent->style()->standardIcon(picture));
    b->setIconSize(QSize(24, 24));
    b->setGeometry(geometry);
    return b;
}

} // namespace zj8

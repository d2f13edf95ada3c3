#pragma once

// Controls of the main window, made at their place on the design-size layout.

#include "controltag.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>

namespace zj8 {

// Labels are named only when a test or the layout looks them up.
inline QLabel* label(QWidget* parent, const QString& text, const QRect& geometry,
                     const QString& name = QString()) {
    auto* l = new QLabel(text, parent);
    if (!name.isEmpty())
        l->setObjectName(name);
    l->setGeometry(geometry);
    return l;
}

// Buttons take the focus from the keyboard's tab only, never from a click.
inline QPushButton* button(QWidget* parent, const QString& name, const QString& text,
                           const QRect& geometry) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

inline QCheckBox* checkBox(QWidget* parent, const QString& name, const QString& text,
                           const QRect& geometry) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    c->setGeometry(geometry);
    return c;
}

inline QGroupBox* groupBox(QWidget* parent, const QString& name, const QString& title,
                           const QRect& geometry) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(name);
    g->setGeometry(geometry);
    return g;
}

// A page of a tab control, named and titled.
inline QWidget* page(QTabWidget* tabs, const QString& name, const QString& title) {
    auto* w = new QWidget;
    w->setObjectName(name);
    tabs->addTab(w, title);
    return w;
}

inline void setPixelFont(QWidget* w, int px, bool bold = false, const QString& family = QString()) {
    QFont f = w->font();
    if (!family.isEmpty())
        f.setFamily(family);
    f.setPixelSize(px);
    f.setBold(bold);
    w->setFont(f);
}

inline QToolButton* pictureButton(QWidget* parent, const QString& name,
                                  QStyle::StandardPixmap picture, const QRect& geometry) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(parent->style()->standardIcon(picture));
    b->setIconSize(QSize(24, 24));
    b->setGeometry(geometry);
    return b;
}

} // namespace zj8

#pragma once

#include <QObject>
#include <QVariant>

namespace zj8 {

// The flag that a plain Qt control carries for its panel (the controls' Tag), kept as its
// dynamic property "Tag"; 0 until set.
inline int tagOf(const QObject* control) {
    return control->property("Tag").toInt();
}
inline void setTagOf(QObject* control, int tag) {
    control->setProperty("Tag", tag);
}

} // namespace zj8

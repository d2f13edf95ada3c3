#pragma once

#include <QLineEdit>
#include <QSpinBox>

namespace zj8 {

// A spin box whose text can be set and read as text, as the settings hold it.
// editTextChanged fires whenever the shown text changes, by program or by typing,
// and not when the same text is set again.
class SpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr) : QSpinBox(parent)
    {
        connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::editTextChanged);
    }

    void setText(const QString& text) { lineEdit()->setText(text); }
    QString text() const { return lineEdit()->text(); }

signals:
    void editTextChanged(const QString& text);
};

} // namespace zj8

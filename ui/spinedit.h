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
    explicit SpinEdit(QWidget* parent = nullptr) : QSpinBox(parent) {
        // The spin box sets its own text (arrows, the bound put in on leaving) with the
        // editor's signals blocked; its textChanged covers those.
        connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::textShown);
        connect(this, &QSpinBox::textChanged, this, &SpinEdit::textShown);
    }

    void setText(const QString& text) { lineEdit()->setText(text); }
    QString text() const { return lineEdit()->text(); }

  signals:
    void editTextChanged(const QString& text);

  private:
    void textShown() {
        const QString shown = text();
        if (shown == last_)
            return;
        last_ = shown;
        emit editTextChanged(shown);
    }

    QString last_;
};

} // namespace zj8

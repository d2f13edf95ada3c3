#pragma once

#include <QFocusEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>

#include <algorithm>
#include <functional>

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

    // Free text: anything may be typed or set and stays as it is, also when the box shows;
    // only a whole number outside the range becomes the nearer bound when the box loses
    // the focus. The arrows step within the range.
    void setFreeText(bool on) { freeText_ = on; }
    // Digits as typed: only a whole number can be typed, its digits grouped or not by the
    // locale's group separator, and it stays as typed, also outside the range. The arrows
    // step within the range.
    void setDigitsAsTyped() {
        freeText_ = true;
        digitsAsTyped_ = true;
    }
    // The digits of the whole number shown, without group separators.
    QString digits() const {
        QString plain = text();
        plain.remove(locale().groupSeparator());
        return plain;
    }

  signals:
    void editTextChanged(const QString& text);

  protected:
    QValidator::State validate(QString& input, int& pos) const override {
        if (digitsAsTyped_ && !digitsOrGroups(input))
            return QValidator::Invalid;
        const QValidator::State state = QSpinBox::validate(input, pos);
        if (!freeText_ || state != QValidator::Invalid)
            return state;
        return QValidator::Intermediate;
    }
    void showEvent(QShowEvent* event) override {
        keepingText([&] { QSpinBox::showEvent(event); });
    }
    // The window losing activation, a new locale or style: the spin box reads its text anew.
    void changeEvent(QEvent* event) override {
        keepingText([&] { QSpinBox::changeEvent(event); });
    }
    void focusOutEvent(QFocusEvent* event) override {
        if (!freeText_) {
            QSpinBox::focusOutEvent(event);
            return;
        }
        bool number = false;
        const int typed = text().toInt(&number);
        keepingText([&] { QSpinBox::focusOutEvent(event); });
        if (number && !digitsAsTyped_ && (typed < minimum() || typed > maximum()))
            setText(QString::number(std::clamp(typed, minimum(), maximum())));
        // Separators out of place could be read more than one way: the box shows the
        // number it is read as.
        if (digitsAsTyped_ && !wellGrouped(text()))
            setText(digits());
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Enter would put the spin box's own idea of the text in place of what was typed.
        if (freeText_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
            keepingText([&] { QSpinBox::keyPressEvent(event); });
        else
            QSpinBox::keyPressEvent(event);
    }

  private:
    // Digits, maybe with group separators between them, as typing passes through.
    bool digitsOrGroups(const QString& input) const {
        const QStringList groups = input.split(locale().groupSeparator());
        for (qsizetype i = 0; i < groups.size(); ++i) {
            const QString& group = groups.at(i);
            // Only the group being typed after a separator may be empty yet.
            if (group.isEmpty() && groups.size() > 1 && i != groups.size() - 1)
                return false;
            if (!std::all_of(group.cbegin(), group.cend(), [](QChar c) { return c.isDigit(); }))
                return false;
        }
        return true;
    }
    // Plain digits, or groups of three after a first group of one to three.
    bool wellGrouped(const QString& input) const {
        const QStringList groups = input.split(locale().groupSeparator());
        if (groups.size() == 1)
            return true;
        if (groups.constFirst().isEmpty() || groups.constFirst().size() > 3)
            return false;
        return std::all_of(groups.cbegin() + 1, groups.cend(),
                           [](const QString& group) { return group.size() == 3; });
    }

    // Runs a step of the spin box's own that may rewrite the text; in free-text mode the
    // text is put back as it was, and nothing in between is reported.
    void keepingText(const std::function<void()>& step) {
        if (!freeText_) {
            step();
            return;
        }
        const QString kept = text();
        holding_ = true;
        step();
        if (text() != kept)
            setText(kept);
        holding_ = false;
    }

    void textShown() {
        if (holding_)
            return;
        const QString shown = text();
        if (shown == last_)
            return;
        last_ = shown;
        emit editTextChanged(shown);
    }

    bool freeText_ = false;
    bool digitsAsTyped_ = false;
    bool holding_ = false;
    QString last_;
};

} // namespace zj8

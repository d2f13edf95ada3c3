/*
 * Binds three Qt editors to one field of the dataset behind a DataSource: a line edit, a
 * plain-text edit, and a combo box whose items come from a second data source. Each control
 * re-reads its field whenever the source signals a dataset, record, scroll or state change. User
 * input is written back by putting the dataset into edit mode and assigning the field. Two flags
 * keep the directions apart: writing_ stops a refresh during the control's own write, and showing_
 * stops a change made from code being taken as user input.
 */
#include "datacontrols.h"

namespace zj8 {

namespace {

// Drops every connection from the old source to the control, stores the new source and ties its
// four change signals to refresh. It then refreshes once, so the control shows the new value at
// once, or the no-field state when source is null. Because slot is a QPointer, a destroyed source
// reads as null and is not disconnected.
template <typename Control>
void bind(Control* control, QPointer<DataSource>& slot, DataSource* source, void (Control::*refresh)())
{
    if (slot)
        QObject::disconnect(slot, nullptr, control, nullptr);
    slot = source;
    if (source) {
        QObject::connect(source, &DataSource::datasetChanged, control, refresh);
        QObject::connect(source, &DataSource::recordChanged, control, refresh);
        QObject::connect(source, &DataSource::scrolled, control, refresh);
        QObject::connect(source, &DataSource::stateChanged, control, refresh);
    }
    (control->*refresh)();
}

QString applyCase(const QString& text, CharCase charCase)
{
    switch (charCase) {
    case CharCase::Upper:
        return text.toUpper();
    case CharCase::Lower:
        return text.toLower();
    case CharCase::Normal:
        break;
    }
    return text;
}

// Typed values that the field refuses leave the row as it was; the control shows it again.
template <typename F> bool write(Dataset& dataset, F&& assign)
{
    try {
        if (!dataset.isEditing())
            dataset.edit();
        assign();
        return true;
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
        return false;
    }
}

} // namespace

// -------------------------------------------------------------------------- DataEdit

DataEdit::DataEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, &DataEdit::edited);
    refresh();
}

void DataEdit::setDataSource(DataSource* source)
{
    bind(this, source_, source, &DataEdit::refresh);
}

void DataEdit::setDataField(const QString& fieldName)
{
    fieldName_ = fieldName;
    refresh();
}

void DataEdit::refresh()
{
    // A write can make the source signal back into refresh; skipping it keeps the text being
    // typed.
    if (writing_)
        return;
    Field* f = field();
    // Read-only when there is no field or the field is read-only or calculated. The length limit
    // follows only a positive field size, otherwise the earlier limit stays.
    setReadOnly(!f || f->isReadOnly() || f->isCalculated());
    if (f && f->size() > 0)
        setMaxLength(f->size());
    const QString value = f ? f->asString() : QString();
    // setText only on a real difference, so refreshes that change nothing leave the cursor where
    // it is.
    if (text() != value)
        setText(value);
}

// Connected to textEdited, which Qt emits for user edits but not for setText, so the case change
// below does not re-enter. Example: with CharCase::Upper, typing b into aXc gives abXc, which is
// shown as ABXC with the caret kept in place.
void DataEdit::edited(const QString& typed)
{
    Field* f = field();
    if (!f)
        return;
    const QString text = applyCase(typed, charCase_);
    if (text != typed) {
        const int cursor = cursorPosition();
        setText(text);
        setCursorPosition(cursor);
    }
    writing_ = true;
    const bool ok = write(*dataset(), [&] { f->setAsString(text); });
    writing_ = false;
    // On refusal the field's stored value is shown again.
    if (!ok)
        refresh();
}

// -------------------------------------------------------------------------- DataMemo

DataMemo::DataMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, &DataMemo::edited);
    refresh();
}

void DataMemo::setDataSource(DataSource* source)
{
    bind(this, source_, source, &DataMemo::refresh);
}

void DataMemo::setDataField(const QString& fieldName)
{
    fieldName_ = fieldName;
    refresh();
}

void DataMemo::refresh()
{
    if (writing_)
        return;
    Field* f = field();
    setReadOnly(!f || f->isReadOnly() || f->isCalculated());
    const QString value = f ? f->asString() : QString();
    if (toPlainText() != value) {
        // setPlainText emits textChanged, which is connected to edited; showing_ makes edited
        // ignore it.
        showing_ = true;
        setPlainText(value);
        showing_ = false;
    }
}

void DataMemo::edited()
{
    Field* f = field();
    if (showing_ || !f)
        return;
    writing_ = true;
    const bool ok = write(*dataset(), [&] { f->setAsString(toPlainText()); });
    writing_ = false;
    if (!ok)
        refresh();
}

// ------------------------------------------------------------------------ DataLookup

DataLookup::DataLookup(QWidget* parent) : QComboBox(parent)
{
    // activated fires only on a user choice, not on setCurrentIndex, so showValue never writes
    // back.
    connect(this, &QComboBox::activated, this, &DataLookup::chosen);
}

void DataLookup::setDataSource(DataSource* source)
{
    bind(this, source_, source, &DataLookup::showValue);
}

void DataLookup::setDataField(const QString& fieldName)
{
    fieldName_ = fieldName;
    showValue();
}

// The item list is rebuilt on dataset or record changes of the list source, not on scrolls or
// state changes.
void DataLookup::setListSource(DataSource* source)
{
    if (list_)
        disconnect(list_, nullptr, this, nullptr);
    list_ = source;
    if (list_) {
        connect(list_, &DataSource::datasetChanged, this, &DataLookup::rebuild);
        connect(list_, &DataSource::recordChanged, this, &DataLookup::rebuild);
    }
    rebuild();
}

void DataLookup::setKeyField(const QString& fieldName)
{
    keyField_ = fieldName;
    rebuild();
}

void DataLookup::setListField(const QString& fieldName)
{
    listField_ = fieldName;
    rebuild();
}

// Fills one item per record of the list dataset, counting from 1, with listField_ as text and
// keyField_ as item data. If the dataset is inactive or either field is missing, the combo stays
// empty. showing_ is held across the refill, and the bound value is selected once at the end.
void DataLookup::rebuild()
{
    showing_ = true;
    clear();
    Dataset* d = list_ ? list_->dataset() : nullptr;
    const Field* key = d && d->isActive() ? d->findField(keyField_) : nullptr;
    const Field* shown = d && d->isActive() ? d->findField(listField_) : nullptr;
    if (key && shown) {
        for (int r = 1; r <= d->recordCount(); ++r)
            addItem(d->valueAt(r, *shown).toString(), d->valueAt(r, *key));
    }
    showing_ = false;
    showValue();
}

void DataLookup::showValue()
{
    if (showing_)
        return;
    showing_ = true;
    const Field* f = field();
    setEnabled(f != nullptr);
    // findData gives -1 when no item carries the field's value, so a null value, no field or no
    // match all leave nothing selected.
    setCurrentIndex(f && !f->isNull() ? findData(f->value()) : -1);
    showing_ = false;
}

void DataLookup::chosen(int index)
{
    Field* f = field();
    if (showing_ || !f || index < 0)
        return;
    const QVariant key = itemData(index);
    // Writes the chosen item's key; on refusal the field's stored value is selected again.
    if (!write(*dataset(), [&] { f->setValue(key); }))
        showValue();
}

} // namespace zj8

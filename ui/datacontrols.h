#pragma once

#include "dataset/dataset.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

namespace zj8 {

// Where a data-aware control reads and writes: a field of a data source's dataset.
class FieldLink {
public:
    DataSource* dataSource() const { return source_; }
    const QString& fieldName() const { return fieldName_; }
    Dataset* dataset() const { return source_ ? source_->dataset() : nullptr; }
    Field* field() const
    {
        Dataset* d = dataset();
        return d && d->isActive() ? d->findField(fieldName_) : nullptr;
    }

protected:
    QPointer<DataSource> source_;
    QString fieldName_;
};

enum class CharCase { Normal, Upper, Lower };

// A one-line edit of a field. Typing puts the dataset into edit state and writes the
// field; moving to another row shows that row's value. The field's size limits the text.
class DataEdit : public QLineEdit, public FieldLink {
    Q_OBJECT

public:
    explicit DataEdit(QWidget* parent = nullptr);
    void setDataSource(DataSource* source);
    void setDataField(const QString& fieldName);
    void setCharCase(CharCase charCase) { charCase_ = charCase; }
    CharCase charCase() const { return charCase_; }

private:
    void refresh();
    void edited(const QString& text);

    CharCase charCase_ = CharCase::Normal;
    bool writing_ = false;
};

// A multi-line edit of a text field.
class DataMemo : public QPlainTextEdit, public FieldLink {
    Q_OBJECT

public:
    explicit DataMemo(QWidget* parent = nullptr);
    void setDataSource(DataSource* source);
    void setDataField(const QString& fieldName);

private:
    void refresh();
    void edited();

    bool writing_ = false;
    bool showing_ = false;
};

// A pick list for a field: the rows of a list data source, shown by one field and
// stored by another ("key").
class DataLookup : public QComboBox, public FieldLink {
    Q_OBJECT

public:
    explicit DataLookup(QWidget* parent = nullptr);
    void setDataSource(DataSource* source);
    void setDataField(const QString& fieldName);
    void setListSource(DataSource* source);
    void setKeyField(const QString& fieldName);
    void setListField(const QString& fieldName);

private:
    void rebuild();
    void showValue();
    void chosen(int index);

    QPointer<DataSource> list_;
    QString keyField_;
    QString listField_;
    bool showing_ = false;
};

} // namespace zj8

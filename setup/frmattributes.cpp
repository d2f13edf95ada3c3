/*
 * A Qt dialog that shows one attribute set as a two-column name/value table, with the help text of
 * the selected row below it. UpdateList reads each attribute's value, type, default and pick
 * values from WriterProps and records, per row, whether the value cell offers a pick list and
 * whether it takes typed text. ValueDelegate reads that record to build each cell's editor. Every
 * keystroke and pick is written back to WriterProps at once, with no separate apply step.
 */
#include "frmattributes.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <memory>

namespace zj8 {

// Empty text gives an empty list rather than one empty item. Otherwise empty parts are kept, so
// "a,,b" gives three items.
void Split(QChar delimiter, const QString& text, QStringList& list)
{
    list.clear();
    if (!text.isEmpty())
        list = text.split(delimiter, Qt::KeepEmptyParts);
}

namespace {

QString fromStd(const std::string& s)
{
    return QString::fromStdString(s);
}

// Value cells: a pick list or a plain text box, each reporting every change of its text
// to the editor at once (each keystroke, each pick).
class ValueDelegate final : public QStyledItemDelegate {
public:
    explicit ValueDelegate(TFRmAttributes* form) : QStyledItemDelegate(form), form_(form) {}

    // Rows without a pick list get a line edit; the others get a combo box that takes typed text
    // unless readOnly. The lambdas capture row and column when the editor is created, so they
    // always address the row it was opened on.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        const int row = index.row();
        const int column = index.column();
        const auto& prop = form_->itemProp(row);
        if (prop.pickList.isEmpty()) {
            auto* edit = new QLineEdit(parent);
            edit->setFrame(false);
            // Unlike textChanged, textEdited is not emitted when setEditorData fills the box, so
            // opening a cell writes nothing back.
            connect(edit, &QLineEdit::textEdited, form_, [this, row, column](const QString& t) {
                form_->propsEditorListSetEditText(column, row, t);
            });
            return edit;
        }
        auto* combo = new QComboBox(parent);
        combo->setEditable(!prop.readOnly);
        combo->addItems(prop.pickList);
        if (combo->isEditable()) {
            connect(combo->lineEdit(), &QLineEdit::textEdited, form_,
                    [this, row, column](const QString& t) {
                        form_->propsEditorListSetEditText(column, row, t);
                    });
        }
        // activated fires on every user pick, including a pick of the item already shown.
        connect(combo, &QComboBox::activated, form_, [this, combo, row, column](int i) {
            form_->propsEditorListSetEditText(column, row, combo->itemText(i));
        });
        Q_UNUSED(option);
        return combo;
    }

    // An editable combo shows the stored text even when it is not in the list. A fixed combo
    // selects the matching item, or no item when the value is not listed.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        const QString text = index.data(Qt::EditRole).toString();
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            const int i = combo->findText(text);
            if (combo->isEditable())
                combo->setEditText(text);
            else if (i >= 0)
                combo->setCurrentIndex(i);
            else
                combo->setCurrentIndex(-1);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    // Only the table item is updated here; the attribute set already received each change through
    // the signals.
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            model->setData(index, combo->currentText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    // The dialog owns this delegate as its parent, so the pointer stays valid for the delegate's
    // whole life.
    TFRmAttributes* form_;
};

} // namespace

TFRmAttributes::TFRmAttributes(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FRmAttributes"));
    setWindowTitle(QStringLiteral("Attributes"));
    setFixedSize(323, 451);

    propsEditorList = new QTableWidget(0, 2, this);
    propsEditorList->setObjectName(QStringLiteral("propsEditorList"));
    propsEditorList->setGeometry(8, 8, 306, 340);
    propsEditorList->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    propsEditorList->verticalHeader()->hide();
    propsEditorList->horizontalHeader()->setStretchLastSection(true);
    propsEditorList->setColumnWidth(0, 130);
    propsEditorList->setSelectionMode(QAbstractItemView::SingleSelection);
    // AllEditTriggers opens a cell's editor on any click or key press.
    propsEditorList->setEditTriggers(QAbstractItemView::AllEditTriggers);
    propsEditorList->setItemDelegateForColumn(1, new ValueDelegate(this));
    connect(propsEditorList, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) { propsEditorListSelectCell(column, row); });

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 354, 307, 89);
    Memo1->setReadOnly(true);
}

// Rows outside itemProps_ get a static empty entry, which means a plain line edit.
const TFRmAttributes::ItemProp& TFRmAttributes::itemProp(int row) const
{
    static const ItemProp none;
    return row >= 0 && row < static_cast<int>(itemProps_.size()) ? itemProps_[row] : none;
}

// Appends one row per attribute in the set's index order. itemProps_ therefore lines up with the
// table rows only if both start empty. A value that is not set shows the default instead.
void TFRmAttributes::UpdateList()
{
    if (!WriterProps)
        return;
    const int n = WriterProps->AttributesInfoGetCount();
    for (int i = 0; i < n; ++i) {
        const std::string name = WriterProps->AttributesInfoGetByIndex(i);
        QString value = fromStd(WriterProps->AttributesHave(name).value);
        const QString type = fromStd(WriterProps->AttributesInfoGet(name, eMIT_Type));
        const QString def = fromStd(WriterProps->AttributesInfoGet(name, eMIT_Default));
        const QString values = fromStd(WriterProps->AttributesInfoGet(name, eMIT_Values));
        if (value.isEmpty())
            value = def;

        const int row = propsEditorList->rowCount();
        propsEditorList->insertRow(row);
        auto* nameItem = new QTableWidgetItem(fromStd(name));
        nameItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        propsEditorList->setItem(row, 0, nameItem);
        propsEditorList->setItem(row, 1, new QTableWidgetItem(value));

        ItemProp prop;
        // option_fixed becomes readOnly, so its combo box takes no typed text.
        if ((type == QLatin1String("option") || type == QLatin1String("option_fixed")) &&
            !value.isEmpty()) {
            Split(QLatin1Char(','), values, prop.pickList);
            prop.readOnly = type == QLatin1String("option_fixed");
        } else if (type == QLatin1String("bool")) {
            prop.pickList = {QStringLiteral("true"), QStringLiteral("false")};
        }
        itemProps_.push_back(std::move(prop));
    }
}

void TFRmAttributes::propsEditorListSelectCell(int, int row)
{
    const QTableWidgetItem* nameItem = row >= 0 ? propsEditorList->item(row, 0) : nullptr;
    if (!nameItem || !WriterProps)
        return;
    Memo1->setPlainText(
        fromStd(WriterProps->AttributesInfoGet(nameItem->text().toStdString(), eMIT_Help)));
}

// The cell text goes to the attribute named in column 0 of the same row, so a prefixed name such
// as video::g reaches the encoder set.
void TFRmAttributes::propsEditorListSetEditText(int, int row, const QString& text)
{
    const QTableWidgetItem* nameItem = propsEditorList->item(row, 0);
    if (!nameItem || !WriterProps)
        return;
    WriterProps->AttributesStringSet(nameItem->text().toStdString(), text.toStdString());
}

// Runs the dialog modally and destroys it on return. The set is shared, so edits made in the
// dialog remain in it afterwards.
void showAttributesEditor(QWidget* owner, const QString& caption,
                          std::shared_ptr<IMAttributes> set)
{
    auto editor = std::make_unique<TFRmAttributes>(owner);
    editor->setWindowTitle(caption);
    editor->WriterProps = std::move(set);
    editor->UpdateList();
    editor->exec();
}

} // namespace zj8

#pragma once

#include "engine/interfaces.h"

#include <QDialog>
#include <QStringList>

#include <memory>
#include <vector>

class QPlainTextEdit;
class QTableWidget;

namespace zj8 {

// Clears `list` and fills it with the parts of `text` between `delimiter`s; blanks stay
// inside the parts.
void Split(QChar delimiter, const QString& text, QStringList& list);

// Modal name and value editor over one engine attribute set. Every edit goes to the
// engine at once; there is nothing to confirm or undo.
//
// Callers: set the caption, set WriterProps, call UpdateList once, exec(), delete.
class TFRmAttributes : public QDialog {
    Q_OBJECT
public:
    explicit TFRmAttributes(QWidget* parent = nullptr);

    std::shared_ptr<IMAttributes> WriterProps;

    // Appends one row per attribute of WriterProps, in the engine's order.
    void UpdateList();

    // Choices of a value cell; an empty pick list is a plain text cell.
    struct ItemProp {
        QStringList pickList;
        bool readOnly = false; // only the pick list's entries can be chosen
    };
    const ItemProp& itemProp(int row) const;

    void propsEditorListSelectCell(int column, int row);
    void propsEditorListSetEditText(int column, int row, const QString& text);

    QTableWidget* propsEditorList;
    QPlainTextEdit* Memo1;

private:
    std::vector<ItemProp> itemProps_;
};

// One opening of the editor: a fresh editor owned by `owner`, captioned and filled from
// `set`, shown modally and freed when it closes. A null set gives an empty grid.
void showAttributesEditor(QWidget* owner, const QString& caption,
                          std::shared_ptr<IMAttributes> set);

} // namespace zj8

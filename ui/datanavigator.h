#pragma once

#include "dataset/dataset.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QToolButton;

namespace zj8 {

class Prompts;

enum class NavButton { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };

// A row of buttons that move through and edit a data source's dataset. Each button is a
// child named after its action ("first", "prior", "next", "last", "insert", "delete",
// "edit", "post", "cancel", "refresh"). Failures are reported through the prompts.
class DataNavigator : public QWidget {
    Q_OBJECT

public:
    explicit DataNavigator(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return source_; }
    void setVisibleButtons(const QList<NavButton>& buttons);
    void setHint(NavButton button, const QString& hint);
    // With prompts, failures are shown to the operator; with confirmDelete, a delete
    // asks first.
    void setPrompts(Prompts* prompts) { prompts_ = prompts; }
    void setConfirmDelete(bool confirm) { confirmDelete_ = confirm; }
    QToolButton* button(NavButton button) const { return buttons_.value(button); }

    // Runs a button's action as a click would.
    void click(NavButton button);

signals:
    // After any button's action.
    void clicked(zj8::NavButton button);

private:
    void updateButtons();
    void act(NavButton button);

    QPointer<DataSource> source_;
    QHash<NavButton, QToolButton*> buttons_;
    Prompts* prompts_ = nullptr;
    bool confirmDelete_ = false;
};

} // namespace zj8

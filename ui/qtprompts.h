#pragma once

#include "prompts.h"

#include <QPointer>
#include <QWidget>

namespace zj8 {

// A file filter in the station's form ("description|pattern", pairs joined by '|') as
// Qt's file dialogs take it ("description (pattern)", entries joined by ";;"). A filter
// without '|' is taken to be in Qt's form already.
QString qtFileFilter(const QString& filter);

// The operator's prompts: real Qt dialogs owned by a parent window.
class QtPrompts final : public Prompts {
public:
    explicit QtPrompts(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    void inform(const QString& text) override;
    Answer confirm(const QString& text, Buttons buttons, Icon icon) override;
    void warning(const QString& text) override;
    std::optional<QString> openFile(const QString& title, const QString& startDir,
                                    const QString& filter) override;
    std::optional<QString> saveFile(const QString& title, const QString& startDir,
                                    const QString& filter, const QString& defaultSuffix) override;
    std::optional<QString> chooseFolder(const QString& title, const QString& startDir) override;
    std::optional<QColor> chooseColour(const QColor& initial) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace zj8

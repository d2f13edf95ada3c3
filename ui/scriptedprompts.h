#pragma once

#include "prompts.h"

#include <QList>

#include <deque>

namespace zj8 {

// Prompts answered from a script, for tests: every question is recorded, and answered
// from the queue of its kind. A question with no scripted answer is recorded as
// unanswered and gets Cancel (No for a Yes/No box) or no choice.
class ScriptedPrompts final : public Prompts {
public:
    enum class Kind { Inform, Confirm, Warning, OpenFile, SaveFile, Folder, Colour };

    struct Asked {
        Kind kind = Kind::Inform;
        QString text; // message text, or the title of a choice
        Buttons buttons = Buttons::Ok;
        Icon icon = Icon::None;
        QString startDir;
        QString filter;
        QString defaultSuffix;
        bool answered = true;
    };

    void answer(Answer a) { answers_.push_back(a); }
    void choosePath(std::optional<QString> path) { paths_.push_back(std::move(path)); }
    void chooseColour(std::optional<QColor> colour) { colours_.push_back(colour); }

    const QList<Asked>& asked() const { return asked_; }
    QList<Asked> asked(Kind kind) const;
    int unanswered() const;
    void clear();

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
    std::optional<QString> nextPath(Asked asked);

    std::deque<Answer> answers_;
    std::deque<std::optional<QString>> paths_;
    std::deque<std::optional<QColor>> colours_;
    QList<Asked> asked_;
};

} // namespace zj8

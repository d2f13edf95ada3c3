/*
 * Records each Prompts call as an Asked entry in asked_, in call order, and answers it from queues
 * filled beforehand by answer, choosePath and chooseColour. Confirm boxes with more than OK
 * consume answers_; the open, save and folder choices share one paths_ queue; colour choices
 * consume colours_. A call that finds its queue empty is recorded with answered false, and inform,
 * warning and OK-only confirms never read a queue.
 */
#include "scriptedprompts.h"

#include <algorithm>

namespace zj8 {

namespace {

ScriptedPrompts::Asked question(ScriptedPrompts::Kind kind, const QString& text,
                                Buttons buttons = Buttons::Ok, Icon icon = Icon::None)
{
    ScriptedPrompts::Asked asked;
    asked.kind = kind;
    asked.text = text;
    asked.buttons = buttons;
    asked.icon = icon;
    return asked;
}

// The title goes into text; startDir, filter and suffix are empty when not given.
ScriptedPrompts::Asked choice(ScriptedPrompts::Kind kind, const QString& title,
                              const QString& startDir, const QString& filter = QString(),
                              const QString& defaultSuffix = QString())
{
    ScriptedPrompts::Asked asked = question(kind, title);
    asked.startDir = startDir;
    asked.filter = filter;
    asked.defaultSuffix = defaultSuffix;
    return asked;
}

} // namespace

QList<ScriptedPrompts::Asked> ScriptedPrompts::asked(Kind kind) const
{
    QList<Asked> out;
    std::copy_if(asked_.begin(), asked_.end(), std::back_inserter(out),
                 [kind](const Asked& a) { return a.kind == kind; });
    return out;
}

int ScriptedPrompts::unanswered() const
{
    return int(std::count_if(asked_.begin(), asked_.end(),
                             [](const Asked& a) { return !a.answered; }));
}

// Drops unused scripted answers along with the record.
void ScriptedPrompts::clear()
{
    answers_.clear();
    paths_.clear();
    colours_.clear();
    asked_.clear();
}

void ScriptedPrompts::inform(const QString& text)
{
    asked_.append(question(Kind::Inform, text));
}

Answer ScriptedPrompts::confirm(const QString& text, Buttons buttons, Icon icon)
{
    Asked asked = question(Kind::Confirm, text, buttons, icon);
    // Defaults when nothing is scripted: Ok for an OK box, No for Yes/No, Cancel for
    // Yes/No/Cancel.
    Answer result = buttons == Buttons::Ok ? Answer::Ok
                    : buttons == Buttons::YesNo ? Answer::No
                                                : Answer::Cancel;
    // An OK-only box takes no scripted answer, so a queued answer waits for the next box with a
    // choice.
    if (buttons != Buttons::Ok) {
        if (answers_.empty()) {
            asked.answered = false;
        } else {
            result = answers_.front();
            answers_.pop_front();
        }
    }
    asked_.append(asked);
    return result;
}

void ScriptedPrompts::warning(const QString& text)
{
    asked_.append(question(Kind::Warning, text, Buttons::Ok, Icon::Warning));
}

// Because the three path choices share paths_, a script must queue paths in the order the code
// asks; a queued nullopt is an answered cancel, unlike an empty queue.
std::optional<QString> ScriptedPrompts::nextPath(Asked asked)
{
    std::optional<QString> result;
    if (paths_.empty()) {
        asked.answered = false;
    } else {
        result = paths_.front();
        paths_.pop_front();
    }
    asked_.append(asked);
    return result;
}

std::optional<QString> ScriptedPrompts::openFile(const QString& title, const QString& startDir,
                                                 const QString& filter)
{
    return nextPath(choice(Kind::OpenFile, title, startDir, filter));
}

std::optional<QString> ScriptedPrompts::saveFile(const QString& title, const QString& startDir,
                                                 const QString& filter,
                                                 const QString& defaultSuffix)
{
    return nextPath(choice(Kind::SaveFile, title, startDir, filter, defaultSuffix));
}

std::optional<QString> ScriptedPrompts::chooseFolder(const QString& title,
                                                     const QString& startDir)
{
    return nextPath(choice(Kind::Folder, title, startDir));
}

std::optional<QColor> ScriptedPrompts::chooseColour(const QColor& initial)
{
    // The recorded text is the initial colour's name, e.g. "#ff3020".
    Asked asked = question(Kind::Colour, initial.name());
    std::optional<QColor> result;
    if (colours_.empty()) {
        asked.answered = false;
    } else {
        result = colours_.front();
        colours_.pop_front();
    }
    asked_.append(asked);
    return result;
}

} // namespace zj8

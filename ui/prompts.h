#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace zj8 {

// Which buttons a confirmation box offers, and what the operator pressed.
enum class Buttons { Ok, YesNo, YesNoCancel };
enum class Answer { Ok, Yes, No, Cancel };
enum class Icon { None, Information, Question, Warning, Error };

// Every modal question and every file, folder or colour choice of the station goes
// through this one interface, so the windows can be driven by tests.
class Prompts {
public:
    virtual ~Prompts() = default;

    // Plain message box: the application's caption, no icon, one OK button.
    virtual void inform(const QString& text) = 0;
    // Confirmation box with the given buttons; returns the button pressed
    // (Cancel or No when the box is closed without a choice).
    virtual Answer confirm(const QString& text, Buttons buttons, Icon icon = Icon::Question) = 0;
    // The warning box: caption "Zoravel", exclamation icon, one OK button.
    virtual void warning(const QString& text) = 0;

    // File and folder choices; std::nullopt when the operator cancels.
    virtual std::optional<QString> openFile(const QString& title, const QString& startDir,
                                            const QString& filter) = 0;
    virtual std::optional<QString> saveFile(const QString& title, const QString& startDir,
                                            const QString& filter,
                                            const QString& defaultSuffix) = 0;
    virtual std::optional<QString> chooseFolder(const QString& title, const QString& startDir) = 0;
    virtual std::optional<QColor> chooseColour(const QColor& initial) = 0;
};

} // namespace zj8

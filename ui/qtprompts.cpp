/*
 * Implements Prompts with modal Qt dialogs parented to parent_, which a QPointer lets become null
 * if that window is destroyed. Message boxes take the application's display name as caption,
 * except warning; file dialogs first convert the station's pipe-separated filters with
 * qtFileFilter; each choice returns std::nullopt when the dialog yields an empty path or an
 * invalid colour.
 */
#include "qtprompts.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace zj8 {

namespace {

QMessageBox::Icon toQt(Icon icon)
{
    switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Falls back to the application name when no display name is set.
QString appCaption()
{
    const QString name = QApplication::applicationDisplayName();
    return name.isEmpty() ? QApplication::applicationName() : name;
}

} // namespace

// "Images|*.png;*.jpg|All|*.*" splits into four parts and becomes "Images (*.png *.jpg);;All
// (*.*)"; an odd trailing part without a pattern is dropped.
QString qtFileFilter(const QString& filter)
{
    if (!filter.contains(QLatin1Char('|')))
        return filter;
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        // Qt separates the patterns of one entry with blanks.
        const QString pattern =
            parts[i + 1].trimmed().replace(QLatin1Char(';'), QLatin1Char(' '));
        // An empty description leaves the bare pattern, so "|*.txt" becomes "*.txt".
        entries.append(description.isEmpty() ? pattern
                                             : description + QStringLiteral(" (") + pattern +
                                                   QLatin1Char(')'));
    }
    return entries.join(QStringLiteral(";;"));
}

void QtPrompts::inform(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, appCaption(), text, QMessageBox::Ok, parent_);
    box.exec();
}

Answer QtPrompts::confirm(const QString& text, Buttons buttons, Icon icon)
{
    // Buttons::Ok, and any value not matched below, offers one OK button.
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    if (buttons == Buttons::YesNo)
        set = QMessageBox::Yes | QMessageBox::No;
    else if (buttons == Buttons::YesNoCancel)
        set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    QMessageBox box(toQt(icon), appCaption(), text, set, parent_);
    switch (box.exec()) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    // Any other result counts as No for a Yes/No box and Cancel for the rest.
    default: return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
    }
}

void QtPrompts::warning(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Zoravel"), text, QMessageBox::Ok,
                    parent_);
    box.exec();
}

std::optional<QString> QtPrompts::openFile(const QString& title, const QString& startDir,
                                           const QString& filter)
{
    const QString file = QFileDialog::getOpenFileName(parent_, title, startDir,
                                                      qtFileFilter(filter));
    // getOpenFileName returns an empty string on cancel, mapped to nullopt.
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

std::optional<QString> QtPrompts::saveFile(const QString& title, const QString& startDir,
                                           const QString& filter, const QString& defaultSuffix)
{
    QFileDialog dialog(parent_, title, startDir, qtFileFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Choosing an existing file asks nothing more.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // A leading dot is dropped: ".txt" and "txt" both give the suffix txt, which the dialog
    // appends to names typed without one.
    QString suffix = defaultSuffix;
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    // A rejected dialog, or one with no selected file, counts as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> QtPrompts::chooseFolder(const QString& title, const QString& startDir)
{
    const QString dir = QFileDialog::getExistingDirectory(parent_, title, startDir);
    if (dir.isEmpty())
        return std::nullopt;
    return dir;
}

std::optional<QColor> QtPrompts::chooseColour(const QColor& initial)
{
    const QColor colour = QColorDialog::getColor(initial, parent_);
    // QColorDialog::getColor returns an invalid colour when cancelled.
    if (!colour.isValid())
        return std::nullopt;
    return colour;
}

} // namespace zj8

/*
 * Starts the Qt application under its name and runs the station with interactive prompts.
 */
#include "startup.h"
#include "ui/qtprompts.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zoravel-J8"));
    zj8::QtPrompts prompts;
    return zj8::runStation(zj8::defaultStartupDeps(prompts));
}

#pragma once

#include "engine/engine.h"
#include "ui/prompts.h"

#include <QSize>
#include <QString>

class QWidget;

#include <functional>
#include <memory>

namespace zj8 {

// What the program's start depends on; tests replace the parts they need.
struct StartupDeps {
    Prompts* prompts = nullptr;
    // Folder of the executable, with its trailing separator.
    QString programDir;
    // Reaches the media engine; nullptr or an exception when it cannot be reached.
    std::function<std::shared_ptr<Engine>()> connectEngine;
    // Local socket that marks a running station.
    QString instanceName;
    std::function<void(int ms)> pause;
    QSize screenSize; // invalid: the primary screen
};

// The defaults of a real run.
StartupDeps defaultStartupDeps(Prompts& prompts);

// What a second run asks of the first: its window shown restored when hidden, then
// brought to the front.
void bringToFront(QWidget* window);

// Path of the engine registration script for a program folder.
QString registrationScript(const QString& programDir);

// The program: engine check, single instance, splash, forms, message loop. Returns the
// process's exit code. Needs a QApplication.
int runStation(const StartupDeps& deps);

} // namespace zj8

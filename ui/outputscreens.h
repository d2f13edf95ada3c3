#pragma once

#include "engine/engine.h"

#include <QObject>

class QScreen;

#include <memory>
#include <vector>

namespace zj8 {

class PreviewPanel;

// The screens of the desktop as output devices of the engine's renderers: one borderless
// full-screen window per screen, shown while a renderer sends to it. Made once, after the
// application object and before the main window (whose device list reads them).
class OutputScreens : public QObject {
    Q_OBJECT
public:
    explicit OutputScreens(QObject* parent = nullptr);
    ~OutputScreens() override;

    // Registers every screen but `station` (the one that shows the main window) with the
    // engine, named "Screen N: NAME WIDTHxHEIGHT": an output there would cover the station.
    void registerWith(Engine& engine, const QScreen* station);
    // The window of screen `index` (tests and screenshots); nullptr outside the list and for
    // the station's screen.
    PreviewPanel* window(int index) const;

private:
    class Surface;
    std::vector<std::unique_ptr<PreviewPanel>> windows_;
    std::vector<std::shared_ptr<Surface>> surfaces_;
};

} // namespace zj8

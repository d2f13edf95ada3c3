#pragma once

#include "ui/prompts.h"

#include <exception>
#include <functional>
#include <utility>

namespace zj8 {

class EngineGraph;
class MediaProbe;
class TDM;
struct StationState;

// What the main window hands every panel: the catalogue, the modal questions, the shared
// values, the engine objects and the media probe. All outlive the panels.
struct PanelContext {
    TDM* dm = nullptr; // absent only in windows made without a catalogue
    Prompts& prompts;
    StationState& state;
    EngineGraph& engine;
    MediaProbe& probe;

    // The warning box: caption "Zoravel", exclamation icon, OK.
    void mostraAviso(const QString& text) const { prompts.warning(text); }

    // A failed action reported as the application's handler would.
    void reportFailure(const std::exception& failure) const {
        prompts.confirm(QString::fromUtf8(failure.what()), Buttons::Ok, Icon::Error);
    }

    // A handler whose failure ends the action and is reported.
    std::function<void()> guarded(std::function<void()> handler) const {
        return [this, handler = std::move(handler)] {
            try {
                handler();
            } catch (const std::exception& failure) {
                reportFailure(failure);
            }
        };
    }
};

} // namespace zj8

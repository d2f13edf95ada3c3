#pragma once

#include "setup/stationstate.h"
#include "ui/prompts.h"

#include <QDialog>

namespace zj8 {

// The station's setup dialog, shown modally from the main window's menu and when the
// catalogue cannot be opened. It works on the main window's shared values.
class TFrmSetup : public QDialog {
    Q_OBJECT
public:
    TFrmSetup(StationState& state, Prompts& prompts, QWidget* parent = nullptr);

private:
    StationState& state_;
    Prompts& prompts_;
};

} // namespace zj8

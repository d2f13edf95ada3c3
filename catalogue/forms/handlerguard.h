#pragma once

#include "ui/prompts.h"

#include <exception>

namespace zj8 {

// Runs one handler of a dialog. A failure ends the handler and is shown to the operator,
// as the application's error report would; it never escapes into Qt's event loop.
template <typename Handler> bool runHandler(Prompts& prompts, Handler&& handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        prompts.inform(QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace zj8

#pragma once

#include "catalogue/datamodule.h"

#include <QPointer>

namespace zj8 {

// The data module is made before the main window it reaches back into; this relay
// stands in for the window until it exists.
class CatalogueHostRelay final : public CatalogueHost {
public:
    void setTarget(CatalogueHost* target) { target_ = target; }
    void setSaveButtonEnabled(bool enabled) override
    {
        if (target_)
            target_->setSaveButtonEnabled(enabled);
    }
    void refreshIngestList() override
    {
        if (target_)
            target_->refreshIngestList();
    }

private:
    CatalogueHost* target_ = nullptr;
};

} // namespace zj8

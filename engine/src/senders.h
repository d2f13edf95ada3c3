#pragma once

// MSenders: the engine's named sources, in creation order. Holds no object itself.

#include "object_base.h"

namespace zj8 {

class Senders final : public ObjectBase, public IMSenders {
  public:
    explicit Senders(std::weak_ptr<Engine> engine) : ObjectBase(std::move(engine)) {}

    int SendersGetCount() const override;
    MSenderEntry SendersGetByIndex(int index) const override;
    std::shared_ptr<IMObject> SendersGet(const std::string& name) const override;

  private:
    void doStart(const std::shared_ptr<IMObject>&) override { setState(eMS_Running); }
    void doClose() override { setState(eMS_Closed); }
    std::vector<std::shared_ptr<IMObject>> list() const;
};

} // namespace zj8

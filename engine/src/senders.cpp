/*
 * Answers count, index and name lookups from the engine's named media sources, rebuilt on each
 * call, so an index holds only while the objects stay unchanged.
 */
#include "senders.h"

namespace zj8 {

std::vector<std::shared_ptr<IMObject>> Senders::list() const {
    std::vector<std::shared_ptr<IMObject>> out;
    auto eng = engine();
    if (!eng)
        return out;
    for (const auto& o : eng->objects())
        if (std::dynamic_pointer_cast<MediaSource>(o) && !o->ObjectNameGet().empty())
            out.push_back(o);
    return out;
}

int Senders::SendersGetCount() const {
    return static_cast<int>(list().size());
}

MSenderEntry Senders::SendersGetByIndex(int index) const {
    const auto l = list();
    MSenderEntry e;
    // Out of range: an empty entry.
    if (index < 0 || index >= int(l.size()))
        return e;
    e.name = l[index]->ObjectNameGet();
    // Formats come from the input slot, and only for sources that implement IMFormat.
    if (auto f = std::dynamic_pointer_cast<IMFormat>(l[index])) {
        f->FormatVideoGet(eMFT_Input, e.video);
        f->FormatAudioGet(eMFT_Input, e.audio);
    }
    return e;
}

std::shared_ptr<IMObject> Senders::SendersGet(const std::string& name) const {
    // With duplicate names, the first in the list wins.
    for (const auto& o : list())
        if (o->ObjectNameGet() == name)
            return o;
    return nullptr;
}

} // namespace zj8

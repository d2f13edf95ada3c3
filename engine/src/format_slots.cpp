/*
 * Keeps, for each eMFormatType, the chosen video and audio format as a copy of an entry from the
 * shared lists in formats.cpp. Reads go through chosen(), which falls back to the eMFT_Input slot
 * when the object follows its input; Set goes through choose(), which matches the given record to
 * a list position, stores that list entry and calls formatChosen only when the position changed.
 * The Count and ByIndex methods ignore the type and expose the whole list.
 */
#include "format_slots.h"

#include "formats.h"

namespace zj8 {

namespace {

// Maps a props type to its list and lookup, so each template below serves video and audio alike.
template <class Props> struct Table;

template <> struct Table<M_VID_PROPS> {
    static const auto& list() { return videoFormats(); }
    static int find(const M_VID_PROPS& props) { return findVideoFormat(props); }
};

template <> struct Table<M_AUD_PROPS> {
    static const auto& list() { return audioFormats(); }
    static int find(const M_AUD_PROPS& props) { return findAudioFormat(props); }
};

template <class Props> std::string byIndex(int index, Props& props) {
    const auto& list = Table<Props>::list();
    // An out-of-range index leaves props untouched and returns an empty name.
    if (index < 0 || index >= int(list.size()))
        return {};
    props = list[index].props;
    return list[index].name;
}

} // namespace

// The input slot is seeded with the given records, and followInput_ makes every type without its
// own choice read from it.
FormatSlots::FormatSlots(const M_VID_PROPS& input, const M_AUD_PROPS& inputAudio)
    : followInput_(true), video_{{eMFT_Input, input}}, audio_{{eMFT_Input, inputAudio}} {}

template <class Props>
std::optional<Props> FormatSlots::chosen(const std::map<int, Props>& slots,
                                         eMFormatType type) const {
    std::lock_guard lock(mutex_);
    auto it = slots.find(type);
    // With no choice for eMFT_Output, a following object reads the input's record; one built with
    // the default constructor returns an empty optional.
    if (it == slots.end() && followInput_)
        it = slots.find(eMFT_Input);
    if (it == slots.end())
        return std::nullopt;
    return it->second;
}

template <class Props>
bool FormatSlots::choose(std::map<int, Props>& slots, eMFormatType type, const Props& props) {
    const int i = Table<Props>::find(props);
    // A record matching no entry is refused: nothing is stored and formatChosen is not called.
    if (i < 0)
        return false;
    {
        // The list's own record is stored, so equal positions mean equal records.
        std::lock_guard lock(mutex_);
        const Props& entry = Table<Props>::list()[i].props;
        // try_emplace adds a slot only when the type has none; an existing slot is compared by
        // list position, so setting the same format again returns true without calling
        // formatChosen.
        auto [it, added] = slots.try_emplace(type, entry);
        if (!added) {
            if (Table<Props>::find(it->second) == i)
                return true;
            it->second = entry;
        }
    }
    // Called after the lock is released, so an override may read formats back through these
    // methods, which take the same non-recursive mutex.
    formatChosen(type);
    return true;
}

template <class Props>
std::string FormatSlots::current(const std::map<int, Props>& slots, eMFormatType type, Props& props,
                                 int* index) const {
    const auto chosenProps = chosen(slots, type);
    // A stored record that matches no entry, such as an input seed outside the list, gives index
    // -1 and an empty name while props still returns the record.
    const int i = chosenProps ? Table<Props>::find(*chosenProps) : -1;
    if (index)
        *index = i;
    props = chosenProps ? *chosenProps : Props{};
    return i < 0 ? std::string() : Table<Props>::list()[i].name;
}

// Every type shares the one list, so the type is ignored.
int FormatSlots::FormatVideoGetCount(eMFormatType) const {
    return static_cast<int>(videoFormats().size());
}

std::string FormatSlots::FormatVideoGetByIndex(eMFormatType, int index, M_VID_PROPS& props) const {
    return byIndex(index, props);
}

bool FormatSlots::FormatVideoSet(eMFormatType type, const M_VID_PROPS& props) {
    return choose(video_, type, props);
}

std::string FormatSlots::FormatVideoGet(eMFormatType type, M_VID_PROPS& props, int* index) const {
    return current(video_, type, props, index);
}

int FormatSlots::FormatAudioGetCount(eMFormatType) const {
    return static_cast<int>(audioFormats().size());
}

std::string FormatSlots::FormatAudioGetByIndex(eMFormatType, int index, M_AUD_PROPS& props) const {
    return byIndex(index, props);
}

bool FormatSlots::FormatAudioSet(eMFormatType type, const M_AUD_PROPS& props) {
    return choose(audio_, type, props);
}

std::string FormatSlots::FormatAudioGet(eMFormatType type, M_AUD_PROPS& props, int* index) const {
    return current(audio_, type, props, index);
}

std::optional<M_VID_PROPS> FormatSlots::videoFormat(eMFormatType type) const {
    return chosen(video_, type);
}

std::optional<M_AUD_PROPS> FormatSlots::audioFormat(eMFormatType type) const {
    return chosen(audio_, type);
}

} // namespace zj8

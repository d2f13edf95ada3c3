#pragma once

// IMFormat for the objects that have one: the video and audio format chosen for each
// eMFormatType, out of the lists every object shares (formats.h). The objects differ only in
// how a type without a choice reads and in what a new choice sets off.

#include "engine/interfaces.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zj8 {

class FormatSlots : public IMFormat {
  public:
    int FormatVideoGetCount(eMFormatType type) const final;
    std::string FormatVideoGetByIndex(eMFormatType type, int index, M_VID_PROPS& props) const final;
    bool FormatVideoSet(eMFormatType type, const M_VID_PROPS& props) final;
    std::string FormatVideoGet(eMFormatType type, M_VID_PROPS& props, int* index) const final;
    int FormatAudioGetCount(eMFormatType type) const final;
    std::string FormatAudioGetByIndex(eMFormatType type, int index, M_AUD_PROPS& props) const final;
    bool FormatAudioSet(eMFormatType type, const M_AUD_PROPS& props) final;
    std::string FormatAudioGet(eMFormatType type, M_AUD_PROPS& props, int* index) const final;

  protected:
    // A type without a choice has none (empty record, index -1).
    FormatSlots() = default;
    // A type without a choice reads as the input's, which starts as given.
    FormatSlots(const M_VID_PROPS& input, const M_AUD_PROPS& inputAudio);

    std::optional<M_VID_PROPS> videoFormat(eMFormatType type) const;
    std::optional<M_AUD_PROPS> audioFormat(eMFormatType type) const;

  private:
    // After a Set gave `type` another format; called outside the lock.
    virtual void formatChosen(eMFormatType type) { (void)type; }

    template <class Props>
    std::optional<Props> chosen(const std::map<int, Props>& slots, eMFormatType type) const;
    template <class Props>
    bool choose(std::map<int, Props>& slots, eMFormatType type, const Props& props);
    template <class Props>
    std::string current(const std::map<int, Props>& slots, eMFormatType type, Props& props,
                        int* index) const;

    const bool followInput_ = false;
    mutable std::mutex mutex_;
    std::map<int, M_VID_PROPS> video_; // by eMFormatType
    std::map<int, M_AUD_PROPS> audio_;
};

} // namespace zj8

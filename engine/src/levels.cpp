/*
 * Turns audio frames into per-channel peak levels in dBFS. feed keeps a running peak for each
 * channel until 100 ms of samples have arrived, then publishes them as the current reading and
 * starts a new window. snapshot returns that reading, or silence once no frame has arrived for 500
 * ms; MeterTrack reports the same snapshot as both input and output level.
 */
#include "levels.h"

#include <algorithm>
#include <cmath>

namespace zj8 {

namespace {
// A meter that shows every frame's own peak flickers at 30 Hz; a 100 ms window reads steadily.
constexpr double kWindowSeconds = 0.1;
// A source that stops feeding reads as silence after this long.
constexpr auto kStale = std::chrono::milliseconds(500);

// A peak of 1.0 gives 0 dB and 0.1 gives -20 dB; zero, negative and very small peaks all read as
// the silence floor.
double toDb(float peak) {
    if (peak <= 0.0f)
        return M_AUDIO_TRACK_LOUDNESS::kSilenceDb;
    return std::max(M_AUDIO_TRACK_LOUDNESS::kSilenceDb, 20.0 * std::log10(double(peak)));
}
} // namespace

M_AUDIO_TRACK_LOUDNESS LevelMeter::silent() {
    M_AUDIO_TRACK_LOUDNESS l;
    l.arrVUMeter.fill(M_AUDIO_TRACK_LOUDNESS::kSilenceDb);
    return l;
}

void LevelMeter::feed(const AVFrame& audio) {
    // Channels beyond kMaxChannels are not metered.
    const int channels =
        std::min(audio.ch_layout.nb_channels, M_AUDIO_TRACK_LOUDNESS::kMaxChannels);
    std::lock_guard lock(mutex_);
    lastFeed_ = Clock::now();
    for (int c = 0; c < channels; ++c) {
        // kAudioFormat is planar float, so each channel's samples sit in their own plane of
        // extended_data.
        const auto* s = reinterpret_cast<const float*>(audio.extended_data[c]);
        // Starting from the window's stored peak lets peaks build up across frames until the
        // window closes.
        float peak = windowPeak_[c];
        for (int i = 0; i < audio.nb_samples; ++i)
            peak = std::max(peak, std::fabs(s[i]));
        windowPeak_[c] = peak;
    }
    windowSamples_ += audio.nb_samples;
    // At 48000 Hz the window closes after 4800 samples; with 1600-sample frames that is every
    // third frame.
    if (windowSamples_ >= audio.sample_rate * kWindowSeconds) {
        current_ = silent();
        // The reading starts from silence so that channels this frame lacks read at the floor
        // instead of keeping an old value.
        current_.nChannels = channels;
        for (int c = 0; c < channels; ++c)
            current_.arrVUMeter[c] = toDb(windowPeak_[c]);
        windowPeak_.fill(0.0f);
        windowSamples_ = 0;
    }
}

void LevelMeter::reset() {
    std::lock_guard lock(mutex_);
    current_ = silent();
    windowPeak_.fill(0.0f);
    windowSamples_ = 0;
}

M_AUDIO_TRACK_LOUDNESS LevelMeter::snapshot() const {
    std::lock_guard lock(mutex_);
    if (Clock::now() - lastFeed_ > kStale)
        return silent();
    return current_;
}

void MeterTrack::TrackLoudnessGet(M_AUDIO_TRACK_LOUDNESS& input,
                                  M_AUDIO_TRACK_LOUDNESS& output) const {
    output = meter_->snapshot();
    // The track has no separate input measurement, so input repeats the output reading.
    input = output;
}

} // namespace zj8

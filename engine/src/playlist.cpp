/*
 * Implements a playlist player: a list of PlaylistItem objects, each a probed file or a relay of
 * another named engine source. One background thread decodes the current item and emits one MFrame
 * per output tick. Control calls from any thread change current_, pos_, play_ and the seekPending_
 * and refresh_ flags under mutex_, then call wake, which starts the thread when needed and
 * notifies cv_. The thread reads those fields under the same mutex, does its slow work unlocked
 * and checks them again before emitting. Relayed items bypass decoding: a RelaySink feeds
 * relayFrame. While stopped with the background on, colour bars run at the output rate.
 */
#include "playlist.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zj8 {

namespace {

using Clock = std::chrono::steady_clock;

// The background path that turns the bars on; any other path turns them off.
const char* kBars = "colorbars-ntsc";
// Prefix of item paths that relay another source; the rest of the path is that source's object
// name.
const char* kRelayScheme = "mp://";

// 75% colour bars (white, yellow, cyan, green, magenta, red, blue), BT.601 levels.
av::FramePtr makeBars(int width, int height) {
    static const uint8_t yuv[7][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44},
                                      {112, 72, 58},   {84, 184, 198}, {65, 100, 212},
                                      {35, 212, 114}};
    // The chroma planes of 4:2:0 are half size in both directions, hence the second loop over
    // height/2 and width/2.
    auto f = av::allocVideo(width, height, AV_PIX_FMT_YUV420P);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f->data[0][y * f->linesize[0] + x] = yuv[x * 7 / width][0];
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            // Chroma column x sits over luma column 2x, so it picks the same bar as the luma
            // beside it.
            const int bar = (x * 2) * 7 / width;
            f->data[1][y * f->linesize[1] + x] = yuv[bar][1];
            f->data[2][y * f->linesize[2] + x] = yuv[bar][2];
        }
    return f;
}

// Relays frames of a named source to the player that plays "mp://NAME".
class RelaySink : public FrameSink {
  public:
    RelaySink(std::weak_ptr<Playlist> player, const MediaSource* from)
        : player_(std::move(player)), from_(from) {}
    // Runs on the relayed source's thread; the player is held weakly, so frames arriving after it
    // is gone are dropped.
    void push(const MFramePtr& frame) override {
        if (auto p = player_.lock())
            p->relayFrame(*frame, from_);
    }

  private:
    std::weak_ptr<Playlist> player_;
    const MediaSource* from_;
};

} // namespace

// ---- items -------------------------------------------------------------------------------

PlaylistItem::PlaylistItem(std::weak_ptr<Playlist> owner, std::string path, ProbeInfo info,
                           std::shared_ptr<MediaSource> relay)
    : owner_(std::move(owner)), path_(std::move(path)), info_(std::move(info)),
      relay_(std::move(relay)) {}

// Probes before locking and throws on a file that cannot be opened; on success the relay is
// dropped and the in and out points go back to 0, meaning no range.
void PlaylistItem::FileNameSet(const std::string& path, const std::string&) {
    auto info = probeMedia(path);
    if (!info)
        throw EngineError("cannot open " + path);
    std::lock_guard lock(mutex_);
    path_ = path;
    info_ = std::move(*info);
    relay_.reset();
    in_ = out_ = 0;
}

std::string PlaylistItem::FileNameGet() const {
    return path();
}

MInOut PlaylistItem::FileInOutGet() const {
    std::lock_guard lock(mutex_);
    // The third field is the media's duration.
    return {in_, out_, info_.duration_s};
}

void PlaylistItem::FileInOutSet(double in_s, double out_s) {
    std::lock_guard lock(mutex_);
    // Non-finite values become 0 and negatives are raised to 0; an out point not above the in
    // point means the whole file, as rangeEnd shows.
    in_ = std::isfinite(in_s) ? std::max(0.0, in_s) : 0.0;
    out_ = std::isfinite(out_s) ? std::max(0.0, out_s) : 0.0;
}

void PlaylistItem::FilePosSet(double pos_s, double preroll_s) {
    if (auto o = owner_.lock()) {
        // Selects this item first, so the owner's seek or start applies to it.
        o->select(this);
        o->FilePosSet(pos_s, preroll_s);
    }
}

void PlaylistItem::FilePlayStart() {
    if (auto o = owner_.lock()) {
        o->select(this);
        o->FilePlayStart();
    }
}

void PlaylistItem::FilePlayPause(double s) {
    // Pause and stop act on the whole player, whichever item is current.
    if (auto o = owner_.lock())
        o->FilePlayPause(s);
}

void PlaylistItem::FilePlayStop(double s) {
    if (auto o = owner_.lock())
        o->FilePlayStop(s);
}

// Properties live in the probe info, so FileNameSet replaces them all.
void PlaylistItem::PropsSet(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    info_.props[name] = value;
}

std::string PlaylistItem::PropsGet(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = info_.props.find(name);
    return it == info_.props.end() ? std::string() : it->second;
}

std::string PlaylistItem::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

double PlaylistItem::duration() const {
    std::lock_guard lock(mutex_);
    return info_.duration_s;
}

double PlaylistItem::rangeEnd() const {
    std::lock_guard lock(mutex_);
    // For example, in 5 and out 3 fall back to the duration, while in 5 and out 20 end at 20.
    return out_ > in_ ? out_ : info_.duration_s;
}

double PlaylistItem::inPoint() const {
    std::lock_guard lock(mutex_);
    return in_;
}

std::shared_ptr<MediaSource> PlaylistItem::relay() const {
    std::lock_guard lock(mutex_);
    return relay_;
}

VideoGeometry PlaylistItem::geometry() const {
    std::lock_guard lock(mutex_);
    return info_.video;
}

bool PlaylistItem::hasVideo() const {
    std::lock_guard lock(mutex_);
    return info_.hasVideo;
}

// ---- list ---------------------------------------------------------------------------------

Playlist::~Playlist() {
    shutdownPreview();
    // Joins the play thread, which reads the members, before they are destroyed.
    stopThread();
    // Only when the last reference went inside a callback, which interfaces.h forbids: the
    // thread cannot join itself, and ending the process would be worse.
    if (thread_.joinable())
        thread_.detach();
}

std::shared_ptr<PlaylistItem> Playlist::makeItem(const std::string& path) {
    auto self = std::static_pointer_cast<Playlist>(shared_from_this());
    // rfind at position 0 tests for the prefix only.
    if (path.rfind(kRelayScheme, 0) == 0) {
        auto eng = engine();
        const std::string name = path.substr(std::char_traits<char>::length(kRelayScheme));
        auto object = eng ? eng->findByName(name) : nullptr;
        auto source = std::dynamic_pointer_cast<MediaSource>(object);
        // A missing name, an object that is not a source, or this player itself yields nullptr, so
        // a list cannot relay itself.
        if (!source || source.get() == static_cast<MediaSource*>(this))
            return nullptr;
        ProbeInfo info;
        info.props["file::info::format"] = "mp";
        const StreamFormat f = source->outputFormat();
        // Relays are not probed: their format comes from the source's declared output.
        info.hasVideo = f.video.width > 0;
        info.video = f.video;
        return std::make_shared<PlaylistItem>(self, path, std::move(info), source);
    }
    auto info = probeMedia(path);
    if (!info)
        return nullptr;
    return std::make_shared<PlaylistItem>(self, path, std::move(*info), nullptr);
}

int Playlist::PlaylistGetCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(items_.size());
}

std::shared_ptr<IMItem> Playlist::PlaylistGetByIndex(int index, double* offset_s,
                                                     std::string* path) const {
    std::shared_ptr<PlaylistItem> item;
    double offset = 0;
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= int(items_.size()))
            return nullptr;
        // The offset is the sum of the play ranges before index; for example, items with ranges
        // 0–10 and 2–6 put the third item at 14 s.
        for (int i = 0; i < index; ++i)
            offset += items_[i]->rangeEnd() - items_[i]->inPoint();
        item = items_[index];
    }
    if (offset_s)
        *offset_s = offset;
    // The path is read after the list lock is released, under the item's own lock.
    if (path)
        *path = item->path();
    return item;
}

std::shared_ptr<IMItem> Playlist::PlaylistAdd(const std::shared_ptr<IMObject>&,
                                              const std::string& path, const std::string&,
                                              int index) {
    auto item = makeItem(path); // may wait for a network peer: outside the lock
    if (!item)
        return nullptr;
    {
        std::lock_guard lock(mutex_);
        // An out-of-range index, -1 included, appends.
        if (index < 0 || index > int(items_.size()))
            index = static_cast<int>(items_.size());
        items_.insert(items_.begin() + index, item);
        // The first item becomes current at 0 s with a seek; an insertion at or before the current
        // item shifts current_, so the same item stays current.
        if (current_ < 0) {
            current_ = 0;
            pos_ = 0;
            seekPending_ = true;
        } else if (index <= current_) {
            ++current_;
        }
    }
    // Also starts the play thread on first use.
    wake();
    return item;
}

void Playlist::PlaylistRemoveByIndex(int index, int extraCount) {
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= int(items_.size()))
            return;
        // A negative extraCount removes to the end; otherwise index plus extraCount more, clipped.
        // For example, 5 items with index 1 and extra 2 remove items 1 to 3.
        const int last = extraCount < 0 ? int(items_.size())
                                        : std::min(int(items_.size()), index + 1 + extraCount);
        const auto oldCurrent = currentItem();
        items_.erase(items_.begin() + index, items_.begin() + last);
        // When the current item survives, it stays current at its new index and its position is
        // unchanged.
        auto it = std::find(items_.begin(), items_.end(), oldCurrent);
        if (it != items_.end()) {
            current_ = static_cast<int>(it - items_.begin());
        } else {
            // Otherwise the item now at index, or the last one, becomes current from its in point;
            // an empty list leaves -1.
            current_ = items_.empty() ? -1 : std::min(index, int(items_.size()) - 1);
            pos_ = current_ >= 0 ? items_[current_]->inPoint() : 0;
            seekPending_ = true;
        }
    }
    wake();
}

void Playlist::PlaylistPosSet(int index, double time_s, double) {
    {
        std::lock_guard lock(mutex_);
        // An invalid index keeps the current item but still moves the position.
        if (index >= 0 && index < int(items_.size()))
            current_ = index;
        pos_ = std::isfinite(time_s) ? std::max(0.0, time_s) : 0.0;
        seekPending_ = true;
        // refresh_ asks the thread for a still picture even while paused.
        refresh_ = true;
    }
    wake();
}

MPlaylistPos Playlist::PlaylistPosGet() const {
    std::lock_guard lock(mutex_);
    return {current_, pos_};
}

void Playlist::PlaylistBackgroundSet(const std::shared_ptr<IMObject>&, const std::string& path,
                                     const std::string&) {
    {
        std::lock_guard lock(mutex_);
        background_ = path == kBars;
    }
    wake();
}

void Playlist::select(const PlaylistItem* item) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item && int(i) != current_) {
            current_ = static_cast<int>(i);
            pos_ = item->inPoint();
            seekPending_ = true;
        }
}

std::shared_ptr<PlaylistItem> Playlist::currentItem() const {
    // Callers hold mutex_; -1 or any out-of-range value yields nullptr.
    return current_ >= 0 && current_ < int(items_.size()) ? items_[current_] : nullptr;
}

// ---- the file interface: the current item --------------------------------------------

void Playlist::FileNameSet(const std::string& path, const std::string& params) {
    {
        std::lock_guard lock(mutex_);
        // The list is cleared and the new path added as its only item, which becomes current
        // because current_ is -1; an empty path leaves the list empty.
        items_.clear();
        current_ = -1;
        pos_ = 0;
    }
    if (!path.empty())
        PlaylistAdd(nullptr, path, params, -1);
    wake();
}

std::string Playlist::FileNameGet() const {
    std::lock_guard lock(mutex_);
    auto item = currentItem();
    return item ? item->path() : std::string();
}

MInOut Playlist::FileInOutGet() const {
    std::lock_guard lock(mutex_);
    auto item = currentItem();
    // The item's lock is taken while mutex_ is held, so the order is list lock, then item lock.
    return item ? item->FileInOutGet() : MInOut{};
}

void Playlist::FileInOutSet(double in_s, double out_s) {
    std::lock_guard lock(mutex_);
    if (auto item = currentItem())
        item->FileInOutSet(in_s, out_s);
}

// The position is not clamped to the item's range here; the play thread raises a position before
// the in point up to it.
void Playlist::FilePosSet(double pos_s, double) {
    {
        std::lock_guard lock(mutex_);
        pos_ = std::isfinite(pos_s) ? std::max(0.0, pos_s) : 0.0;
        seekPending_ = true;
        refresh_ = true;
    }
    wake();
}

void Playlist::FilePlayStart() {
    {
        std::lock_guard lock(mutex_);
        if (auto item = currentItem()) {
            const double end = item->rangeEnd();
            // Started again after its end: from the in point.
            if (end > 0 && pos_ >= end - 1e-3) {
                pos_ = item->inPoint();
                seekPending_ = true;
            }
        }
        play_ = eMS_Running;
    }
    // A new start clears the reason of an earlier failure.
    clearError();
    setState(eMS_Running);
    wake();
}

void Playlist::FilePlayPause(double) {
    {
        std::lock_guard lock(mutex_);
        play_ = eMS_Paused;
    }
    setState(eMS_Paused);
    wake();
}

void Playlist::FilePlayStop(double) {
    {
        std::lock_guard lock(mutex_);
        play_ = eMS_Stopped;
    }
    setState(eMS_Stopped);
    // Levels are reset as playback stops.
    resetLevels();
    wake();
}

void Playlist::doStart(const std::shared_ptr<IMObject>&) {
    // Starting the object means playing; the source argument is not used.
    FilePlayStart();
}

void Playlist::doClose() {
    // The play thread ends first; a later control call starts it again through wake.
    stopThread();
    {
        std::lock_guard lock(mutex_);
        play_ = eMS_Closed;
    }
    resetLevels();
    setState(eMS_Closed);
}

void Playlist::propSet(const std::string& name, const std::string& value) {
    // Preview properties pass through first; every property is also stored by PropsSet.
    SourceBase::propSet(name, value);
    if (name == "loop") {
        std::lock_guard lock(mutex_);
        // Only "true" and "1" turn looping on.
        loop_ = value == "true" || value == "1";
    }
}

// ---- formats ----------------------------------------------------------------------------

VideoGeometry Playlist::outputGeometryLocked() const {
    // A convert format set on the player wins, then the current item's own video, then the first
    // listed video format.
    if (const auto convert = videoFormat(eMFT_Convert))
        return geometryOf(*convert);
    if (auto item = currentItem(); item && item->hasVideo())
        return item->geometry();
    return geometryOf(videoFormats()[0].props);
}

StreamFormat Playlist::outputFormat() const {
    std::lock_guard lock(mutex_);
    StreamFormat f;
    f.video = outputGeometryLocked();
    if (const auto convert = audioFormat(eMFT_Convert)) {
        f.audio_rate = convert->nSamplesPerSec;
        f.audio_channels = convert->nChannels;
    }
    return f;
}

// ---- the play thread --------------------------------------------------------------------

void Playlist::wake() {
    if (onPlayThread()) {
        // Closed and used again from our own callback: the loop simply goes on.
        std::lock_guard l(mutex_);
        if (quitFromLoop_) {
            quit_ = false;
            quitFromLoop_ = false;
        }
    } else {
        // threadMutex_ serialises starting and joining between callers; mutex_ is not held, so the
        // loop can take it while it finishes.
        std::lock_guard t(threadMutex_);
        // A thread told to quit from within its own callback may still be finishing; it is joined
        // before a new one starts.
        if (thread_.joinable() && quit_)
            thread_.join(); // closed from its own callback: it is ending
        if (!thread_.joinable()) {
            // The flags are reset before the new thread starts, so it does not quit at once.
            quit_ = false;
            quitFromLoop_ = false;
            thread_ = std::thread([this] { run(); });
        }
    }
    cv_.notify_all();
}

void Playlist::stopThread() {
    {
        // Under the lock the thread waits with, or the wake-up can slip between its check
        // and its wait.
        std::lock_guard l(mutex_);
        quit_ = true;
        // Remembers whether the loop itself asked to quit, so that wake on the same thread can
        // take it back.
        quitFromLoop_ = onPlayThread();
    }
    cv_.notify_all();
    // From our own callback the loop ends when the callback returns; the next start or close
    // from another thread joins it.
    if (onPlayThread())
        return;
    std::lock_guard t(threadMutex_);
    if (thread_.joinable())
        thread_.join();
}

void Playlist::relayFrame(const MFrame& frame, const MediaSource* from) {
    {
        std::lock_guard lock(mutex_);
        auto item = currentItem();
        // Frames are dropped unless the player is running and the current item relays this very
        // source.
        if (play_ != eMS_Running || !item || item->relay().get() != from)
            return;
    }
    // Copied outside the lock; the copy gets the player's own sequence number, and pos_ follows
    // the source's time.
    auto copy = std::make_shared<MFrame>(frame);
    {
        std::lock_guard lock(mutex_);
        copy->seq = seq_++;
        pos_ = frame.time_s;
    }
    emit(copy);
}

namespace {

// The decoding side of the play thread: a reader and what it decoded ahead.
struct Decoder {
    std::unique_ptr<MediaReader> reader;
    std::shared_ptr<PlaylistItem> item;
    // Decoded pictures with their file times, queued ahead of the current tick.
    std::deque<std::pair<double, av::SharedFrame>> video;
    av::SharedFrame lastShown;
    double lastShownTime = 0;
    av::AudioFifoPtr fifo;
    double fifoTime = 0; // file time of the FIFO's first sample
    bool end = false;
    av::SwrPtr swr;
    int swrRate = 0, swrFormat = -1, swrChannels = 0;
    int outRate = 0, outChannels = 0;

    // Called after every seek: queued pictures and sound are dropped, the FIFO restarts at t and
    // the resampler is rebuilt on the next audio frame.
    void reset(double t) {
        video.clear();
        lastShown.reset();
        lastShownTime = 0;
        if (fifo)
            av_audio_fifo_reset(fifo.get());
        fifoTime = t;
        end = false;
        swr.reset();
    }

    void pushAudio(const AVFrame& in, double t) {
        // The resampler is rebuilt whenever the input rate, sample format or channel count
        // changes, and after each reset.
        if (!swr || swrRate != in.sample_rate || swrFormat != in.format ||
            swrChannels != in.ch_layout.nb_channels) {
            AVChannelLayout out;
            av_channel_layout_default(&out, outChannels);
            SwrContext* s = nullptr;
            if (swr_alloc_set_opts2(
                    &s, &out, kAudioFormat, outRate, const_cast<AVChannelLayout*>(&in.ch_layout),
                    static_cast<AVSampleFormat>(in.format), in.sample_rate, 0, nullptr) < 0 ||
                swr_init(s) < 0) {
                // On failure this frame's sound is dropped; the next frame tries to build the
                // resampler again.
                swr_free(&s);
                return;
            }
            swr.reset(s);
            swrRate = in.sample_rate;
            swrFormat = in.format;
            swrChannels = in.ch_layout.nb_channels;
        }
        // An upper bound on the output samples, including what the resampler still buffers.
        const int max = swr_get_out_samples(swr.get(), in.nb_samples);
        if (max <= 0)
            return;
        auto out = av::allocAudio(outChannels, outRate, max, kAudioFormat);
        int got = swr_convert(swr.get(), out->extended_data, max,
                              const_cast<const uint8_t**>(in.extended_data), in.nb_samples);
        if (got <= 0)
            return;
        // Line the sound up with file time: pad a gap, cut what lies before the FIFO's end.
        const double expected = fifoTime + double(av_audio_fifo_size(fifo.get())) / outRate;
        int skip = 0;
        if (t >= 0) {
            const double gap = t - expected;
            // A gap over 20 ms is padded with silence; for example, with the FIFO ending at 2.00 s
            // and the frame at 2.05 s, 48 kHz pads 2400 samples.
            if (gap > 0.02) {
                const int pad = static_cast<int>(gap * outRate);
                if (av_audio_fifo_size(fifo.get()) == 0)
                    fifoTime = t; // nothing queued: the FIFO simply starts later
                else {
                    auto silence = av::allocAudio(outChannels, outRate, pad, kAudioFormat);
                    av_samples_set_silence(silence->extended_data, 0, pad, outChannels,
                                           kAudioFormat);
                    av_audio_fifo_write(fifo.get(),
                                        reinterpret_cast<void**>(silence->extended_data), pad);
                }
            } else if (gap < -0.02) {
                // Sound that lies more than 20 ms before the FIFO's end is cut from the front, at
                // most the whole frame.
                skip = std::min(got, static_cast<int>(-gap * outRate));
            }
        }
        if (skip >= got)
            return;
        std::vector<void*> planes(outChannels);
        for (int c = 0; c < outChannels; ++c)
            planes[c] = out->extended_data[c] + skip * sizeof(float);
        av_audio_fifo_write(fifo.get(), planes.data(), got - skip);
    }

    double fifoEnd() const { return fifoTime + double(av_audio_fifo_size(fifo.get())) / outRate; }
};

} // namespace

void Playlist::run() {
    // Recorded so onPlayThread can tell calls made from inside the loop.
    loopId_ = std::this_thread::get_id();
    while (!quit_) {
        try {
            play();
        } catch (const std::exception& e) {
            // Kept as the player's error state; the thread waits for the next command.
            {
                std::lock_guard lock(mutex_);
                play_ = eMS_Stopped;
            }
            // play_ is already stopped, so the next play() waits for a command instead of failing
            // again at once.
            fail(e.what());
        }
    }
}

void Playlist::play() {
    Decoder dec;
    av::Scaler scaler;
    std::shared_ptr<MediaSource> relayFrom;
    std::shared_ptr<FrameSink> relaySink;
    Clock::time_point deadline{};
    bool clockValid = false;
    av::SharedFrame bars;
    VideoGeometry barsGeometry;

    // Attaches a RelaySink to the wanted source and detaches the previous one; a repeated call
    // with the same source does nothing.
    auto setRelay = [&](const std::shared_ptr<MediaSource>& want) {
        if (want == relayFrom)
            return;
        if (relayFrom && relaySink)
            relayFrom->detach(relaySink.get());
        relayFrom = want;
        relaySink.reset();
        if (want) {
            relaySink = std::make_shared<RelaySink>(
                std::static_pointer_cast<Playlist>(shared_from_this()), want.get());
            want->attach(relaySink);
        }
    };
    // Detaches any relay however play() ends, exceptions included.
    struct RelayGuard {
        decltype(setRelay)& set;
        ~RelayGuard() { set(nullptr); }
    } relayGuard{setRelay};

    while (!quit_) {
        std::unique_lock lock(mutex_);
        auto item = currentItem();
        const eMState play = play_;
        const VideoGeometry g = outputGeometryLocked();
        // Without a frame rate the output runs at 30000/1001, so tick, one frame's length, is
        // about 0.0334 s.
        const AVRational rate{g.rate_num > 0 ? g.rate_num : 30000,
                              g.rate_num > 0 ? g.rate_den : 1001};
        const double tick = av_q2d(AVRational{rate.den, rate.num});
        const auto convertAudio = audioFormat(eMFT_Convert);
        // Without a convert format, sound goes out at 48 kHz in two channels.
        dec.outRate = convertAudio ? convertAudio->nSamplesPerSec : 48000;
        dec.outChannels = convertAudio ? convertAudio->nChannels : 2;

        const bool relay = play == eMS_Running && item && item->relay();
        // setRelay runs without mutex_ held.
        lock.unlock();
        setRelay(relay ? item->relay() : nullptr);
        lock.lock();
        if (relay) {
            // A relayed item is fed by relayFrame; the loop only looks for changes every 100 ms.
            cv_.wait_for(lock, std::chrono::milliseconds(100));
            continue;
        }

        const bool playing = play == eMS_Running && item;
        // A paused player makes a picture only when a seek asked for a refresh.
        const bool showStill = play == eMS_Paused && item && refresh_;
        if (!playing && !showStill) {
            dec.lastShown.reset();
            if (dec.item && dec.item != item) {
                // Its item left the list (or is no longer current): let go of its media,
                // a network peer's connection included, rather than hold it until a play.
                lock.unlock();
                dec.reader.reset();
                dec.item.reset();
                continue;
            }
            if (play != eMS_Running && play != eMS_Paused && background_) {
                // Colour bars while stopped, at the output's pace.
                lock.unlock();
                // The bars are rebuilt only when the output size changes, at 720x480 when there is
                // no size.
                if (!bars || barsGeometry.width != g.width || barsGeometry.height != g.height) {
                    bars = av::share(
                        makeBars(g.width > 0 ? g.width : 720, g.height > 0 ? g.height : 480));
                    barsGeometry = g;
                }
                auto frame = std::make_shared<MFrame>();
                frame->video = bars;
                frame->rate = rate;
                {
                    std::lock_guard l(mutex_);
                    frame->seq = seq_++;
                }
                emit(frame);
                lock.lock();
                // The deadline advances one tick per bars frame from the previous deadline, so the
                // time spent emitting does not slow the pace.
                if (!clockValid)
                    deadline = Clock::now();
                deadline += std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(tick));
                clockValid = true;
                cv_.wait_until(lock, deadline, [&] {
                    return quit_.load() || play_ == eMS_Running || !background_;
                });
            } else {
                clockValid = false;
                // Idle: sleeps until there is something to play or show, or until the bars are
                // turned on.
                cv_.wait(lock, [&] {
                    return quit_.load() || (play_ == eMS_Running && !items_.empty()) ||
                           (play_ == eMS_Paused && refresh_ && !items_.empty()) ||
                           (background_ && play_ != eMS_Running && play_ != eMS_Paused);
                });
            }
            continue;
        }

        // Open the item's media when it changed.
        const double in = item->inPoint();
        const double end = item->rangeEnd();
        if (dec.item != item) {
            lock.unlock();
            dec.reader.reset();
            dec.item.reset();
            try {
                dec.reader = std::make_unique<MediaReader>(item->path(), quit_);
            } catch (const std::exception& e) {
                lock.lock();
                // The error is reported only when the item is still current; otherwise the loop
                // simply moves on.
                if (currentItem() == item) {
                    play_ = eMS_Stopped;
                    lock.unlock();
                    fail(e.what());
                }
                continue;
            }
            dec.item = item;
            // The FIFO is sized for the output format as it stands when the item opens.
            dec.fifo.reset(av_audio_fifo_alloc(kAudioFormat, dec.outChannels, dec.outRate));
            lock.lock();
            // A newly opened item always starts with a seek to pos_.
            seekPending_ = true;
        }
        // A position more than half a tick before the in point is raised to it, with a seek.
        if (pos_ < in - tick / 2) {
            pos_ = in;
            seekPending_ = true;
        }
        // The flags are taken and cleared under the lock; the work below runs unlocked on a copy
        // of pos_ and loop_.
        const bool seek = seekPending_;
        seekPending_ = false;
        refresh_ = false;
        const double t = pos_;
        const bool loop = loop_;
        lock.unlock();

        if (seek) {
            dec.reader->seek(t);
            dec.reset(t);
            clockValid = false;
        }

        // End of the play range, or of the media. Only playing reaches it: a still shown
        // while paused (at the out point, say) ends nothing, or its end of file would stop
        // whatever is started next (an export from the in point).
        bool atEnd = playing && end > 0 && t >= end - tick / 2;
        if (!atEnd) {
            // Decode until the picture for this tick and its sound are at hand.
            for (int guard = 0; guard < 5000 && !dec.end; ++guard) {
                // Video is wanted until a picture past the middle of this tick is queued, sound
                // until the FIFO covers the whole tick; the guard caps the reads per tick at 5000.
                const bool needVideo = dec.reader->hasVideo() &&
                                       (dec.video.empty() || dec.video.back().first < t + tick / 2);
                const bool needAudio = dec.reader->hasAudio() && dec.fifoEnd() < t + tick;
                if (!needVideo && !needAudio)
                    break;
                av::FramePtr f;
                double ft = 0;
                const auto kind = dec.reader->next(f, ft);
                if (kind == MediaReader::Kind::End) {
                    dec.end = true;
                } else if (kind == MediaReader::Kind::Video) {
                    dec.video.emplace_back(ft, av::share(std::move(f)));
                    // Only the newest picture due by mid-tick is kept at the front, so a burst
                    // after a seek does not pile up.
                    while (dec.video.size() > 1 && dec.video[1].first <= t + tick / 2)
                        dec.video.pop_front();
                } else {
                    dec.pushAudio(*f, ft);
                }
            }
            // Pictures due by mid-tick are used up; the last one is shown and stays shown until a
            // newer one is due.
            while (!dec.video.empty() && dec.video.front().first <= t + tick / 2) {
                dec.lastShown = dec.video.front().second;
                dec.lastShownTime = dec.video.front().first;
                dec.video.pop_front();
            }
            // A still before the media's first picture shows that picture: every seek while
            // paused must end in one.
            if (showStill && !dec.lastShown && !dec.video.empty()) {
                dec.lastShown = dec.video.front().second;
                dec.lastShownTime = dec.video.front().first;
            }
            // The last picture shows for one frame's time, the last sound plays out.
            const bool videoLeft =
                dec.reader->hasVideo() && (!dec.end || !dec.video.empty() ||
                                           (dec.lastShown && t < dec.lastShownTime + tick / 2));
            const bool audioLeft =
                dec.reader->hasAudio() && (!dec.end || av_audio_fifo_size(dec.fifo.get()) > 0);
            if (!videoLeft && !audioLeft && playing)
                atEnd = true;
        }

        if (atEnd) {
            lock.lock();
            if (currentItem() != item || seekPending_) {
                continue; // the operator moved meanwhile
            }
            // Next item, else the first item again with loop on, else stop and send EOF with the
            // item's path.
            if (current_ + 1 < int(items_.size())) {
                ++current_;
                pos_ = items_[current_]->inPoint();
                seekPending_ = true;
                continue;
            }
            if (loop) {
                current_ = 0;
                pos_ = items_[0]->inPoint();
                seekPending_ = true;
                continue;
            }
            play_ = eMS_Stopped;
            lock.unlock();
            setState(eMS_Stopped);
            resetLevels();
            // Fired without mutex_, after the state change.
            fireEvent("EOF", item->path());
            continue;
        }

        // One frame of output.
        auto frame = std::make_shared<MFrame>();
        frame->time_s = t;
        frame->rate = rate;
        if (dec.lastShown) {
            const AVFrame& src = *dec.lastShown;
            // Scaled to the output size in YUV420P only when the output has a size and differs; on
            // a scaler error the picture goes out as decoded.
            if (g.width > 0 && (src.width != g.width || src.height != g.height)) {
                try {
                    auto scaled = scaler.convert(src, g.width, g.height, AV_PIX_FMT_YUV420P);
                    scaled->sample_aspect_ratio = AVRational{g.sar_num, g.sar_den};
                    frame->video = av::share(std::move(scaled));
                } catch (const EngineError&) {
                    frame->video = dec.lastShown;
                }
            } else {
                frame->video = dec.lastShown;
            }
        }
        {
            // Sample counts come from tick boundaries at the output rate, so rounding never adds
            // up; for example, 30000/1001 at 48 kHz gives 1601 or 1602 samples per frame.
            const std::int64_t first = av_rescale_q(
                std::llround(t / tick), AVRational{rate.den, rate.num}, AVRational{1, dec.outRate});
            const std::int64_t next =
                av_rescale_q(std::llround(t / tick) + 1, AVRational{rate.den, rate.num},
                             AVRational{1, dec.outRate});
            const int samples = static_cast<int>(std::max<std::int64_t>(1, next - first));
            auto audio = av::allocAudio(dec.outChannels, dec.outRate, samples, kAudioFormat);
            // Silence first, so a short read leaves the rest of the frame silent.
            av_samples_set_silence(audio->extended_data, 0, samples, dec.outChannels, kAudioFormat);
            if (dec.reader->hasAudio()) {
                const double behind = t - dec.fifoTime;
                // Sound more than 20 ms behind the position is dropped from the FIFO before
                // reading.
                if (behind > 0.02) {
                    const int drop =
                        std::min(av_audio_fifo_size(dec.fifo.get()), int(behind * dec.outRate));
                    av_audio_fifo_drain(dec.fifo.get(), drop);
                    dec.fifoTime += double(drop) / dec.outRate;
                }
                const int got = av_audio_fifo_read(
                    dec.fifo.get(), reinterpret_cast<void**>(audio->extended_data), samples);
                dec.fifoTime += double(std::max(0, got)) / dec.outRate;
            }
            frame->audio = av::share(std::move(audio));
        }

        lock.lock();
        // Checked again after the unlocked work: a seek, an item change or a pause in the meantime
        // discards this frame.
        if (currentItem() != item || seekPending_ || play_ != eMS_Running) {
            // Paused with no new seek pending: the still picture goes out without advancing pos_.
            if (play_ == eMS_Paused && !seekPending_ && currentItem() == item) {
                // A still while paused (after a seek): the position stays where it was put.
                frame->seq = seq_++;
                lock.unlock();
                emit(frame);
            }
            continue;
        }
        frame->seq = seq_++;
        // The position advances by exactly one tick per emitted frame.
        pos_ = t + tick;
        lock.unlock();
        emit(frame);

        if (!clockValid) {
            deadline = Clock::now();
            clockValid = true;
        }
        // The deadline advances from the previous deadline, not from now, so the frame rate holds
        // on average.
        deadline +=
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(tick));
        const auto now = Clock::now();
        if (now - deadline > std::chrono::milliseconds(500))
            deadline = now; // far behind (slow network, stalled machine): start the clock afresh
        lock.lock();
        // The wait ends early on quit, a seek, a change of play state or a new current item.
        cv_.wait_until(lock, deadline, [&] {
            return quit_.load() || seekPending_ || play_ != eMS_Running || currentItem() != item;
        });
    }
}

} // namespace zj8

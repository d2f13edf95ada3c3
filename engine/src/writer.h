#pragma once

// MWriter: encodes and muxes the frames of the source it is started on, on its own thread,
// fed by a bounded queue (short for a live source, where a late frame is worth nothing;
// longer for a player). Properties: "stat::video_time" (seconds of pictures in the file, or
// sent to a stream; what the encoder and the muxer still hold is not counted), "stat::frames"
// (pictures given to the encoder), "stat::dropped", "stat::error"; "rate_control" and
// "pull_mode" are kept. A live recording to a file bounds the encoder's look-ahead, and
// its muxer writes what it holds at least every half second, so that a crash takes little.
// Sound stays on the picture's clock: the places of frames it never got stay in the file
// (and count as dropped), their sound becomes silence. MP4 and MOV are written fragmented,
// so that a crash or a full disk leaves what reached the disk playable; after a failure
// every file still gets its trailer when the disk lets it.
// Of its formats it applies the eMFT_Convert ones: the picture size and scan (the pace stays
// the source's), and the sound's rate and channels.

#include "format_slots.h"
#include "object_base.h"
#include "writer_config.h"

#include <condition_variable>
#include <deque>
#include <thread>

namespace zj8 {

class Writer final : public ObjectBase, public IMWriter, public FormatSlots, public WriterConfig {
  public:
    explicit Writer(std::weak_ptr<Engine> engine) : ObjectBase(std::move(engine)) {}
    ~Writer() override;

    void WriterNameSet(const std::string& target, const std::string& params) override;
    std::string WriterNameGet() const override;

    struct Queue;
    struct Output;
    struct IoGuard;
    class OpenWatch;

  private:
    void doStart(const std::shared_ptr<IMObject>& source) override;
    void doClose() override;
    bool propGet(const std::string& name, std::string& value) const override;

    void finish();
    // The writer's thread. A network output is opened here (`open` set), so that a slow or
    // silent peer never holds up the caller of ObjectStart.
    static void run(std::weak_ptr<Writer> self, std::shared_ptr<Queue> queue,
                    std::unique_ptr<Output> out, std::function<void(Output&)> open);

    mutable std::mutex mutex_;
    std::string target_;

    mutable std::mutex runMutex_;
    std::shared_ptr<MediaSource> source_;
    std::shared_ptr<FrameSink> sink_;
    std::shared_ptr<Queue> statsQueue_; // outlives the run, for "stat::dropped"
    std::shared_ptr<IMObject> sourceObject_;
    std::shared_ptr<Queue> queue_;
    std::shared_ptr<IoGuard> guard_;
    std::thread thread_;
};

} // namespace zj8

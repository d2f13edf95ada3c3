#pragma once

// MPlaylist: plays its items in real time on its own clock (the output format's frame
// rate), with pause, seek, in/out points and "loop"; sends "EOF" when the last item ends.
// Its frames go to its preview and to any writer started on it (export).

#include "format_slots.h"
#include "media_file.h"
#include "object_base.h"

#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

namespace zj8 {

class Playlist;

class PlaylistItem final : public IMItem, public IMProps {
  public:
    PlaylistItem(std::weak_ptr<Playlist> owner, std::string path, ProbeInfo info,
                 std::shared_ptr<MediaSource> relay);

    void FileNameSet(const std::string& path, const std::string& params) override;
    std::string FileNameGet() const override;
    MInOut FileInOutGet() const override;
    void FileInOutSet(double in_s, double out_s) override;
    void FilePosSet(double pos_s, double preroll_s) override;
    void FilePlayStart() override;
    void FilePlayPause(double seconds) override;
    void FilePlayStop(double seconds) override;

    void PropsSet(const std::string& name, const std::string& value) override;
    std::string PropsGet(const std::string& name) const override;

    // For the player.
    std::string path() const;
    double duration() const;
    // End of the play range: the out point when set after the in point, else the duration
    // (0: unknown, play to the end of the media).
    double rangeEnd() const;
    double inPoint() const;
    std::shared_ptr<MediaSource> relay() const;
    VideoGeometry geometry() const;
    bool hasVideo() const;

  private:
    std::weak_ptr<Playlist> owner_;
    mutable std::mutex mutex_;
    std::string path_;
    ProbeInfo info_;
    std::shared_ptr<MediaSource> relay_; // "mp://NAME" items: the named object
    double in_ = 0, out_ = 0;
};

class Playlist final : public SourceBase, public IMPlaylist, public IMFile, public FormatSlots {
  public:
    explicit Playlist(std::weak_ptr<Engine> engine) : SourceBase(std::move(engine)) {}
    ~Playlist() override;

    StreamFormat outputFormat() const override;

    int PlaylistGetCount() const override;
    std::shared_ptr<IMItem> PlaylistGetByIndex(int index, double* offset_s,
                                               std::string* path) const override;
    std::shared_ptr<IMItem> PlaylistAdd(const std::shared_ptr<IMObject>& external,
                                        const std::string& path, const std::string& params,
                                        int index) override;
    void PlaylistRemoveByIndex(int index, int extraCount) override;
    void PlaylistPosSet(int index, double time_s, double preroll_s) override;
    MPlaylistPos PlaylistPosGet() const override;
    void PlaylistBackgroundSet(const std::shared_ptr<IMObject>& external, const std::string& path,
                               const std::string& params) override;

    void FileNameSet(const std::string& path, const std::string& params) override;
    std::string FileNameGet() const override;
    MInOut FileInOutGet() const override;
    void FileInOutSet(double in_s, double out_s) override;
    void FilePosSet(double pos_s, double preroll_s) override;
    void FilePlayStart() override;
    void FilePlayPause(double seconds) override;
    void FilePlayStop(double seconds) override;

    // For items.
    void select(const PlaylistItem* item);
    // For "mp://" relays: a frame of the named source, on that source's thread.
    void relayFrame(const MFrame& frame, const MediaSource* from);

  private:
    void doStart(const std::shared_ptr<IMObject>& source) override;
    void doClose() override;
    void propSet(const std::string& name, const std::string& value) override;

    std::shared_ptr<PlaylistItem> makeItem(const std::string& path);
    std::shared_ptr<PlaylistItem> currentItem() const; // needs mutex_ held
    void wake();
    void stopThread();
    void run();
    void play();
    VideoGeometry outputGeometryLocked() const;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::shared_ptr<PlaylistItem>> items_;
    int current_ = -1;
    double pos_ = 0;
    bool seekPending_ = false;
    bool refresh_ = false; // show the picture at pos_ while paused
    eMState play_ = eMS_Closed;
    bool loop_ = false;
    bool background_ = false;
    std::int64_t seq_ = 0;

    bool onPlayThread() const { return loopId_.load() == std::this_thread::get_id(); }

    std::mutex threadMutex_;
    std::thread thread_;
    std::atomic<std::thread::id> loopId_{};
    std::atomic<bool> quit_{false};
    bool quitFromLoop_ = false; // under mutex_: the quit came from the play thread's callback
};

} // namespace zj8

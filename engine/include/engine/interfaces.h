#pragma once

// The engine's interfaces. An engine object implements several of them; reach the others
// with zj8::query<I>(obj) (engine.h). Unless a call says otherwise it may be made from any
// thread, returns without waiting for media work, and never throws for bad media: bad media
// gives the error state, an empty answer or a null item.
//
// Time contract. A call marked "Blocks" waits for the bound it names; every other call takes
// a lock for at most a copy of a few values and returns in well under a millisecond.
// Sources keep their own clock: a live source runs on the capture device's (or, for the
// test signal, the machine's) clock; a player on the output format's frame clock. Writers
// keep none: they take what their source hands over and drop what they cannot keep up with,
// counting it.
//
// Callbacks (IMCallback, IMPreviewSurface::PreviewImage) run on the object's engine thread.
// A callback may call anything on any engine object, its own included: a close, start,
// restart (a new device or input format) or seek of its own object runs inline and takes
// effect when the callback returns, never in a second thread. A callback must not release
// the last reference to its own object, and must not wait for a thread that is itself
// waiting for this object (the GUI thread closing it, say): hand such work to that thread
// with a queued call instead.

#include "engine/types.h"

#include <memory>
#include <string>
#include <vector>

namespace zj8 {

class IMObject;

// Root of every interface, so that one object can be queried for another of its roles.
class IMUnknown {
  public:
    virtual ~IMUnknown() = default;
};

// Facts about a frame passed to IMCallback::OnFrame.
struct MFrameInfo {
    double time_s = 0; // the source's time of the frame (file time for a player)
    int width = 0;     // 0 when the frame has no picture
    int height = 0;
    int audio_samples = 0; // per channel; 0 when the frame has no sound
};

// Implemented by the station to hear from an engine object.
class IMCallback {
  public:
    virtual ~IMCallback() = default;
    // Runs on the object's engine thread; the object waits while it runs. A player sends
    // "EOF" when its last item ends (at the out point when one is set).
    virtual void OnEvent(std::int64_t userData, const std::string& channelId,
                         const std::string& eventName, const std::string& eventParam,
                         const std::shared_ptr<IMObject>& eventObject) = 0;
    // Runs on the object's engine thread for every frame the object passes on; keep it short.
    virtual void OnFrame(std::int64_t userData, const std::string& channelId,
                         const MFrameInfo& frame) = 0;
};

class IMObject : public virtual IMUnknown {
  public:
    // Name under which MSenders lists the object (sources only) and "mp://NAME" finds it.
    virtual void ObjectNameSet(const std::string& name) = 0;
    virtual std::string ObjectNameGet() const = 0;
    // Sources (live, player) start producing; a writer starts writing `source`'s frames.
    // Failures give the error state; the reason is the property "stat::error".
    // Blocks: a writer opens its file and joins the thread of the file it was writing; a live
    // source joins a capture that was ending (up to one frame). A writer never waits for a
    // network peer: it reports eMS_Starting while its own thread opens the target (5 s at
    // most), then running or the error state. A write that a peer leaves stalled for 2 s
    // ends the stream with the error state.
    virtual void ObjectStart(const std::shared_ptr<IMObject>& source) = 0;
    // Stops the object and joins its thread; a writer finishes its file.
    // Blocks: a writer writes what is queued (up to two seconds of a live source's frames for
    // a file, a few seconds of a player's) and the file's trailer. A network writer returns at
    // once: the engine finishes its stream (a second at most) on a thread of its own. A live
    // source waits for its device to let go (one frame). A renderer's sound device drains,
    // and a live source's delay buffer is freed and its file removed, on threads of their own
    // after the call has returned.
    // From the object's own callback it returns at once and the thread ends when the callback
    // returns.
    virtual void ObjectClose() = 0;
    virtual eMState ObjectStateGet() const = 0;
    // Replaces the callback; nullptr removes it. userData comes back with every call.
    virtual void ObjectCallbackSet(const std::shared_ptr<IMCallback>& callback,
                                   std::int64_t userData) = 0;
    // Offers a source's output to other programs of the machine under `name`: MPEG-TS on the
    // Unix socket "$XDG_RUNTIME_DIR/zj8-virtual/NAME.sock" (any FFmpeg-based program opens
    // "unix://" plus that path; without that variable, a private "zj8-runtime-UID" folder of
    // the temporary folder, refused when it is a link or not the user's own) and, when one
    // exists, a V4L2 loopback device. A second call
    // with the same name replaces the first; `on` false removes it and disconnects its
    // readers. Objects that are no source ignore the call. `params` is unused. Returns at
    // once; failures give "stat::error".
    virtual void ObjectVirtualSourceCreate(bool on, const std::string& name,
                                           const std::string& params) = 0;
};

// Named text properties. Unknown names read as empty text.
// Every object answers "stat::error": the reason of its last failure, empty when none.
//
// A live source's time delay ("object::mdelay.*") keeps a recording's room on the disk it
// shares: the ring in its buffer file takes at most a quarter of the space free on that
// disk when the delay is switched on (and no more than "buffer_size_disk"), the whole buffer
// holds at most "buffer_duration" seconds (one hour by default), and at a bound the oldest
// frames make way. A file that cannot be made or grow is reported in
// "object::mdelay.stat::error"; the buffer then keeps what it holds. Switching the delay off
// returns at once.
class IMProps : public virtual IMUnknown {
  public:
    virtual void PropsSet(const std::string& name, const std::string& value) = 0;
    virtual std::string PropsGet(const std::string& name) const = 0;
};

// Value of an attribute: `value` is the set value, or the default when `is_set` is false.
struct MAttributeValue {
    bool is_set = false;
    std::string value;
};

// A set of named settings (a container format's or an encoder's options).
class IMAttributes : public virtual IMUnknown {
  public:
    // false when the set has no such attribute or refuses the value; the old value stays.
    virtual bool AttributesStringSet(const std::string& name, const std::string& value) = 0;
    virtual MAttributeValue AttributesHave(const std::string& name) const = 0;
    // Throws EngineError when the set has no such attribute.
    virtual bool AttributesBoolGet(const std::string& name) const = 0;
    virtual int AttributesInfoGetCount() const = 0;
    virtual std::string AttributesInfoGetByIndex(int index) const = 0; // empty out of range
    // Help text; type ("option", "option_fixed", "bool", "int", "string", ...); default;
    // values as a comma list (named values of "option"/"option_fixed"). Empty when unknown.
    virtual std::string AttributesInfoGet(const std::string& name, eMInfoType info) const = 0;
};

struct MConfigEntry {
    std::string name;
    std::shared_ptr<IMAttributes> attributes; // null when nothing is chosen
};

// A writer's configuration. Types: "format", "format::video", "format::audio".
// The attributes of the configuration itself are the parameter line's names
// ("format", "video::codec", "video::b", ...).
class IMConfig : public IMAttributes {
  public:
    virtual int ConfigGetCount(const std::string& type) const = 0;
    virtual std::string ConfigGetByIndex(const std::string& type, int index) const = 0;
    // Chooses an entry and gives its attribute set. Choosing a format also chooses its
    // first video and audio encoders. Throws EngineError for an unknown type or name.
    virtual std::shared_ptr<IMAttributes> ConfigSet(const std::string& type,
                                                    const std::string& name) = 0;
    virtual MConfigEntry ConfigGet(const std::string& type) const = 0;
    // The configuration as a parameter line: name='value' pairs separated by blanks.
    virtual std::string ConfigGetAll() const = 0;
};

class IMWriter : public virtual IMUnknown {
  public:
    // Target file or URL and a parameter line (ConfigGetAll syntax; may be empty). An empty
    // target ends the file being written. Throws EngineError for a malformed line or a value
    // that its option does not accept (the message names both).
    // Blocks: with an empty target, as ObjectClose.
    virtual void WriterNameSet(const std::string& target, const std::string& params) = 0;
    virtual std::string WriterNameGet() const = 0;
};

class IMFormat : public virtual IMUnknown {
  public:
    virtual int FormatVideoGetCount(eMFormatType type) const = 0;
    // Fills `props` and returns the name; leaves `props` as it was and returns "" when the
    // index is outside the list.
    virtual std::string FormatVideoGetByIndex(eMFormatType type, int index,
                                              M_VID_PROPS& props) const = 0;
    // false when the record is no known format (a zero-filled record is refused).
    // Blocks: a running live source restarts in the new input format (one frame, plus the
    // device's own opening time).
    virtual bool FormatVideoSet(eMFormatType type, const M_VID_PROPS& props) = 0;
    // Current format: record, list index (-1 when none is set) and name.
    virtual std::string FormatVideoGet(eMFormatType type, M_VID_PROPS& props,
                                       int* index = nullptr) const = 0;

    virtual int FormatAudioGetCount(eMFormatType type) const = 0;
    virtual std::string FormatAudioGetByIndex(eMFormatType type, int index,
                                              M_AUD_PROPS& props) const = 0;
    virtual bool FormatAudioSet(eMFormatType type, const M_AUD_PROPS& props) = 0;
    virtual std::string FormatAudioGet(eMFormatType type, M_AUD_PROPS& props,
                                       int* index = nullptr) const = 0;
};

// Capture devices of a live source by category: "video", "video::line-in", "ext_audio",
// "audio::line-in". Lines depend on the chosen device.
class IMDevice : public virtual IMUnknown {
  public:
    virtual int DeviceGetCount(int flags, const std::string& category) const = 0;
    virtual std::string DeviceGetByIndex(int flags, const std::string& category, int index,
                                         std::string* description = nullptr) const = 0;
    // Throws EngineError for a name the category does not list. An empty name changes nothing.
    // Blocks: a running live source restarts on the new device, as FormatVideoSet.
    virtual void DeviceSet(const std::string& category, const std::string& name,
                           const std::string& param) = 0;
    virtual std::string DeviceGet(const std::string& category, std::string* param = nullptr,
                                  int* index = nullptr) const = 0;
    // The engine has no property pages of its own: returns false, at once. See
    // DevicePropsGet.
    virtual bool DeviceShowProps(const std::string& category, const std::string& pageType,
                                 std::uintptr_t parentWindow) = 0;
    // The settings of the category's chosen device as an attribute set that an attribute
    // editor shows; each AttributesStringSet applies at once, also while capturing.
    // pageType "device": the device itself (a V4L2 card's controls such as "brightness";
    // the test signal's "pattern" and "clock"; the test tone's "frequency" and "level").
    // pageType "stream": the options its input format opens with (empty for built-ins).
    // nullptr for an unknown category or page type, or a device with no settings.
    virtual std::shared_ptr<IMAttributes> DevicePropsGet(const std::string& category,
                                                         const std::string& pageType) {
        (void)category;
        (void)pageType;
        return nullptr;
    }
};

// A picture handed to a preview surface: 32-bit pixels, B, G, R, A in memory order
// (QImage::Format_RGB32 on little-endian machines).
struct MPreviewImage {
    int width = 0;
    int height = 0;
    int stride = 0; // bytes per row
    double time_s = 0;
    // true: the picture is meant to fill the whole surface ("maintain_ar" "none"); false: it
    // keeps its shape, centred with bars where the surface's shape differs.
    bool fill = false;
    std::vector<std::uint8_t> pixels;
};

struct MSize {
    int width = 0;
    int height = 0;
};

// Implemented by the GUI: where a preview shows its pictures.
class IMPreviewSurface {
  public:
    virtual ~IMPreviewSurface() = default;
    // Runs on an engine thread. The surface keeps the image as long as it likes; while three
    // images are still held the engine drops further pictures instead of queueing them. The
    // engine reuses an image's memory once the surface lets go of it.
    virtual void PreviewImage(std::shared_ptr<const MPreviewImage> image) = 0;
    // Runs on the caller's thread of IMPreview::PreviewFullScreen.
    virtual void PreviewFullScreen(bool on, int display) = 0;
    // Runs on an engine thread, once per picture: the surface's size in device pixels, so
    // that pictures are made at the size they are painted. {0, 0}: unknown (the engine picks
    // a modest size).
    virtual MSize PreviewSize() const { return {}; }
};

// Implemented by the program for each screen of the desktop that can show an output
// (MRenderer's "renderer" devices): a borderless full-screen window on that screen.
class IMOutputSurface : public IMPreviewSurface {
  public:
    // Runs on the thread of the renderer's ObjectStart (true) or ObjectClose (false): show or
    // hide the window. Pictures arrive only between the two.
    virtual void OutputShow(bool on) = 0;
};

// One screen offered as an output device.
struct MOutputScreen {
    std::string name; // shown in the device list, e.g. "Screen 2: HDMI-1 1920x1080"
    MSize size;       // the screen's size in device pixels
    std::shared_ptr<IMOutputSurface> surface;
};

class IMPreview : public virtual IMUnknown {
  public:
    // channel "" is all channels. nullptr detaches the surface.
    virtual void PreviewWindowSet(const std::string& channel,
                                  const std::shared_ptr<IMPreviewSurface>& surface) = 0;
    // Audio goes to the machine's default output when there is one, and is silently absent
    // otherwise. A live source runs while a preview with a surface has either enabled.
    virtual void PreviewEnable(const std::string& channel, bool audio, bool video) = 0;
    virtual void PreviewFullScreen(const std::string& channel, bool on, int display) = 0;
};

class IMPersist : public virtual IMUnknown {
  public:
    // Writes the object's configuration to an XML file. Throws EngineError on I/O failure.
    // Blocks: for the file's write, and as DeviceSet when the load changes a running source.
    virtual void PersistSaveToFile(const std::string& objectName, const std::string& path,
                                   const std::string& params) = 0;
    // Loads what PersistSaveToFile wrote. Throws EngineError for an unreadable file.
    virtual void PersistLoad(const std::string& objectName, const std::string& path,
                             const std::string& params) = 0;
};

struct MInOut {
    double in_s = 0;
    double out_s = 0; // 0 when no out point is set
    double duration_s = 0;
};

// A file: of a playlist (its current item) or an item itself.
class IMFile : public virtual IMUnknown {
  public:
    // On a playlist: the list becomes this one file ("" empties it).
    // Blocks: the file is probed as PlaylistAdd does.
    virtual void FileNameSet(const std::string& path, const std::string& params) = 0;
    virtual std::string FileNameGet() const = 0;
    virtual MInOut FileInOutGet() const = 0;
    virtual void FileInOutSet(double in_s, double out_s) = 0;
    virtual void FilePosSet(double pos_s, double preroll_s) = 0;
    virtual void FilePlayStart() = 0;
    virtual void FilePlayPause(double seconds) = 0; // seconds is unused: pauses at once
    virtual void FilePlayStop(double seconds) = 0;  // seconds is unused: stops at once
};

// An entry of a playlist; also answers IMProps with the probe's "file::info::*" values.
// "file::info::bitrate" is the whole media's rate in kilobits a second (a stream's own
// "file::info::video.0::bitrate" stays in bits a second).
class IMItem : public IMFile {};

struct MPlaylistPos {
    int index = -1;    // -1 when the list is empty
    double time_s = 0; // file time of the current item
};

class IMPlaylist : public virtual IMUnknown {
  public:
    virtual int PlaylistGetCount() const = 0;
    // nullptr when the index is outside the list.
    virtual std::shared_ptr<IMItem> PlaylistGetByIndex(int index, double* offset_s = nullptr,
                                                       std::string* path = nullptr) const = 0;
    // Opens and probes `path` (file, udp://, rtmp://, http://..., or mp://NAME for the output
    // of a named engine object) and inserts it at `index` (-1: at the end). nullptr when it
    // cannot be opened, or when a file's first picture (first sound, for a file without
    // picture) does not decode. The duration is where the packets end when the header claims
    // more or nothing.
    // Blocks: a file is read to its first picture and near its end (the whole file when its
    // header gives no usable duration: a crashed recording); a network open up to 5 s.
    virtual std::shared_ptr<IMItem> PlaylistAdd(const std::shared_ptr<IMObject>& external,
                                                const std::string& path, const std::string& params,
                                                int index = -1) = 0;
    // Removes `index` and `extraCount` items after it (-1: all after it).
    virtual void PlaylistRemoveByIndex(int index, int extraCount) = 0;
    virtual void PlaylistPosSet(int index, double time_s, double preroll_s) = 0;
    virtual MPlaylistPos PlaylistPosGet() const = 0;
    // What shows while the player is stopped: "colorbars-ntsc", or "" for nothing.
    virtual void PlaylistBackgroundSet(const std::shared_ptr<IMObject>& external,
                                       const std::string& path, const std::string& params) = 0;
};

struct MSenderEntry {
    std::string name;
    M_VID_PROPS video;
    M_AUD_PROPS audio;
};

// The engine's named sources, in creation order.
class IMSenders : public virtual IMUnknown {
  public:
    virtual int SendersGetCount() const = 0;
    virtual MSenderEntry SendersGetByIndex(int index) const = 0; // empty name out of range
    virtual std::shared_ptr<IMObject> SendersGet(const std::string& name) const = 0;
};

class IMAudioTrack : public virtual IMUnknown {
  public:
    // Levels before (input) and after (output) the track's processing; the engine applies
    // none, so both hold the same values.
    virtual void TrackLoudnessGet(M_AUDIO_TRACK_LOUDNESS& input,
                                  M_AUDIO_TRACK_LOUDNESS& output) const = 0;
};

class IMAudio : public virtual IMUnknown {
  public:
    virtual int AudioTracksGetCount() const = 0;
    // nullptr outside the list.
    virtual std::shared_ptr<IMAudioTrack> AudioTrackGetByIndex(int index) const = 0;
};

} // namespace zj8

/*
 * Implements the bookkeeping that engine objects share, and the way a source hands out its frames.
 * One mutex guards the name, error text, properties, callback and virtual sources; the state is a
 * separate atomic. ObjectStart and ObjectClose run the kind's doStart and doClose, and an
 * exception from either becomes the error state through fail. The callback and its user data are
 * copied out under the lock and run without it. In SourceBase, emit meters a frame, reports its
 * info to the callback and publishes it through the hub, which the preview is built on.
 */
#include "object_base.h"

#include "engine/addresses.h"

#include "preview.h"
#include "virtual_source.h"

namespace zj8 {

ObjectBase::ObjectBase(std::weak_ptr<Engine> engine) : engine_(std::move(engine)) {}

ObjectBase::~ObjectBase() = default;

void ObjectBase::ObjectNameSet(const std::string& name) {
    std::lock_guard lock(mutex_);
    name_ = name;
}

std::string ObjectBase::ObjectNameGet() const {
    std::lock_guard lock(mutex_);
    return name_;
}

// Only exceptions derived from std::exception become the error state; any other kind reaches the
// caller.
void ObjectBase::ObjectStart(const std::shared_ptr<IMObject>& source) {
    try {
        doStart(source);
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

void ObjectBase::ObjectClose() {
    try {
        doClose();
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

void ObjectBase::ObjectCallbackSet(const std::shared_ptr<IMCallback>& callback,
                                   std::int64_t userData) {
    std::lock_guard lock(mutex_);
    callback_ = callback;
    userData_ = userData;
}

void ObjectBase::ObjectVirtualSourceCreate(bool on, const std::string& name, const std::string&) {
    // Only objects that are also a MediaSource carry virtual sources; for any other object the
    // call does nothing, not even removing.
    if (!dynamic_cast<MediaSource*>(this))
        return;
    // One virtual source per name in the engine: a new one replaces any other's.
    if (auto eng = engine(); eng && on) {
        // Runs only when turning on: every other ObjectBase in the engine drops its source of that
        // name, so the name moves to this object.
        for (const auto& o : eng->objects())
            if (auto other = std::dynamic_pointer_cast<ObjectBase>(o))
                other->dropVirtualSource(name);
    }
    // Drops this object's own source of that name first, so turning on twice replaces it and
    // turning off removes it.
    dropVirtualSource(name);
    if (!on)
        return;
    try {
        // Built outside the lock and holding this object only weakly; shared_from_this throws
        // bad_weak_ptr when no shared_ptr owns this object, which lands in the catch below.
        auto created = std::make_unique<VirtualSource>(
            name, std::weak_ptr<IMObject>(std::static_pointer_cast<IMObject>(shared_from_this())));
        std::lock_guard lock(mutex_);
        virtualSources_[name] = std::move(created);
    } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        // A creation failure only records its text; unlike fail, the state is left as it was.
        error_ = printable(e.what());
    }
}

void ObjectBase::dropVirtualSource(const std::string& name) {
    std::unique_ptr<VirtualSource> gone;
    {
        std::lock_guard lock(mutex_);
        auto it = virtualSources_.find(name);
        if (it == virtualSources_.end())
            return;
        gone = std::move(it->second);
        virtualSources_.erase(it);
    }
    // Destroyed outside the lock: it joins its thread and closes its writer.
}

void ObjectBase::PropsSet(const std::string& name, const std::string& value) {
    // The kind's hook sees the value first, then the value is stored for PropsGet regardless; on
    // reading, a kind's propGet still wins over the stored copy.
    propSet(name, value);
    std::lock_guard lock(mutex_);
    props_[name] = value;
}

std::string ObjectBase::PropsGet(const std::string& name) const {
    // Answered from error_ before any kind's propGet, so no kind can shadow it.
    if (name == "stat::error") {
        std::lock_guard lock(mutex_);
        return error_;
    }
    std::string value;
    if (propGet(name, value))
        return value;
    // Falls back to the last value PropsSet stored, or an empty string for a name never set.
    return prop(name);
}

std::string ObjectBase::prop(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = props_.find(name);
    return it == props_.end() ? std::string() : it->second;
}

bool ObjectBase::propGet(const std::string&, std::string&) const {
    return false;
}
void ObjectBase::propSet(const std::string&, const std::string&) {}

void ObjectBase::fail(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        error_ = printable(reason); // the station shows it and may log it
    }
    // Stored after the reason, so a reader that sees eMS_Error and then takes the lock finds its
    // text.
    state_.store(eMS_Error);
}

// Clears only the text; the state is left to the caller.
void ObjectBase::clearError() {
    std::lock_guard lock(mutex_);
    error_.clear();
}

std::pair<std::shared_ptr<IMCallback>, std::int64_t> ObjectBase::callback() const {
    std::lock_guard lock(mutex_);
    return {callback_, userData_};
}

void ObjectBase::fireEvent(const std::string& name, const std::string& param) {
    const auto [cb, user] = callback();
    if (!cb)
        return;
    std::shared_ptr<IMObject> self;
    try {
        self = std::dynamic_pointer_cast<IMObject>(shared_from_this());
    } catch (const std::bad_weak_ptr&) {
        // Raised during destruction: the event goes out without its object.
    }
    try {
        // The second argument is empty in every event sent from here.
        cb->OnEvent(user, "", name, param, self);
    } catch (...) {
        // A faulty callback must not end an engine thread.
    }
}

void ObjectBase::fireFrame(const MFrameInfo& info) {
    const auto [cb, user] = callback();
    if (!cb)
        return;
    try {
        cb->OnFrame(user, "", info);
    } catch (...) {
    }
}

// The hub's demand callback is bound to onDemand, and the preview is built on the hub, so hub_
// must be declared before preview_, as it is.
SourceBase::SourceBase(std::weak_ptr<Engine> engine)
    : ObjectBase(std::move(engine)), hub_([this](std::size_t n) { onDemand(n); }),
      preview_(std::make_unique<PreviewOutput>(hub_)) {}

SourceBase::~SourceBase() = default;

void SourceBase::shutdownPreview() {
    preview_->shutdown();
}

std::shared_ptr<IMAudioTrack> SourceBase::AudioTrackGetByIndex(int index) const {
    // Only index 0 exists, matching AudioTracksGetCount; each call wraps the same shared meter in
    // a new MeterTrack.
    if (index != 0)
        return nullptr;
    return std::make_shared<MeterTrack>(meter_);
}

void SourceBase::PreviewWindowSet(const std::string&, const std::shared_ptr<IMPreviewSurface>& s) {
    preview_->setSurface(s);
}

void SourceBase::PreviewEnable(const std::string&, bool audio, bool video) {
    preview_->enable(audio, video);
}

void SourceBase::PreviewFullScreen(const std::string&, bool on, int display) {
    preview_->fullScreen(on, display);
}

void SourceBase::propSet(const std::string& name, const std::string& value) {
    preview_->setProperty(name, value);
}

void SourceBase::emit(const MFramePtr& frame, Audience audience) {
    // Preview-only frames skip the meter, the frame callback and all other sinks.
    if (audience == Audience::PreviewOnly) {
        preview_->push(frame);
        return;
    }
    if (frame->audio)
        meter_->feed(*frame->audio);
    MFrameInfo info;
    info.time_s = frame->time_s;
    if (frame->video) {
        info.width = frame->video->width;
        info.height = frame->video->height;
    }
    if (frame->audio)
        info.audio_samples = frame->audio->nb_samples;
    fireFrame(info);
    // For AllButPreview the preview's sink is passed as the one to leave out; for All, nullptr is
    // passed instead.
    hub_.publish(frame, audience == Audience::AllButPreview ? preview_->sink() : nullptr);
}

} // namespace zj8

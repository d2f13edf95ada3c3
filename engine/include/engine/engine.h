#pragma once

// Entry point of the media engine.
//
//   auto engine = zj8::Engine::create();
//   auto live = engine->create("MLive"); // or "MWriter", "MPlaylist", "MSenders", "MRenderer"
//   auto device = zj8::query<zj8::IMDevice>(live); // throws NoInterfaceError when not offered
//
// Objects are std::shared_ptr owned by the caller; the engine keeps only weak references
// (for MSenders and "mp://NAME"). Each object's threads stop and join in ObjectClose and
// when the last reference goes.

#include "engine/interfaces.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zj8 {

class Closer;
class Engine;

// Interface query: the object's `I` sharing its ownership, or NoInterfaceError.
template <class I, class U> std::shared_ptr<I> query(const std::shared_ptr<U>& object) {
    if (!object)
        throw NoInterfaceError("no object to query");
    auto found = std::dynamic_pointer_cast<I>(object);
    if (!found)
        throw NoInterfaceError("the object does not offer the interface asked for");
    return found;
}

// True for an address of a protocol a station streams from: rtmp, rtmps, rtsp, udp, rtp, srt,
// http and https (HLS comes over the last two). The player opens such an address with only
// these protocols (and the transports beneath them) allowed, so that it reads nothing of the
// machine's own files; any other text is taken for a file name.
bool isStreamAddress(const std::string& url);

// One engine: the factory of object kinds and the list of the objects it made.
class Engine : public std::enable_shared_from_this<Engine> {
  public:
    using Maker = std::function<std::shared_ptr<IMObject>(const std::shared_ptr<Engine>&)>;

    // Also sets the C library's numeric conventions to "C" for the whole process, as the
    // engine's numbers need: a host that adopted the user's locale (as Qt does) makes its
    // engine after that and formats what the user sees through its own locale classes.
    static std::shared_ptr<Engine> create();
    // Waits for the threads handed to finishLater.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Creates an object by its kind's name. Throws EngineError for an unknown kind.
    std::shared_ptr<IMObject> create(const std::string& kind);
    std::vector<std::string> kinds() const;

    // Objects still alive, in creation order.
    std::vector<std::shared_ptr<IMObject>> objects() const;
    // The live object of that name, or nullptr.
    std::shared_ptr<IMObject> findByName(const std::string& name) const;

    // Registers a kind; later kinds (renderer, ...) are added here.
    void registerKind(const std::string& kind, Maker maker);

    // The screens a renderer may show its output on, in the order they are listed. The
    // program sets them before it creates renderers (the engine knows no windows).
    void OutputScreensSet(std::vector<MOutputScreen> screens);
    std::vector<MOutputScreen> OutputScreensGet() const;

    // Joins a thread that its object must not wait for (a network writer letting go of a
    // peer that no longer answers) on a thread of the engine's own. Returns at once.
    void finishLater(std::thread thread);

  private:
    Engine();
    mutable std::mutex mutex_;
    std::map<std::string, Maker> makers_;
    std::vector<std::weak_ptr<IMObject>> objects_;
    std::vector<MOutputScreen> screens_;

    std::unique_ptr<Closer> closer_;
};

} // namespace zj8

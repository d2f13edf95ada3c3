#pragma once

// A source's output offered to other programs of the machine under a name: MPEG-TS on a
// Unix socket under the user's runtime folder (every reader gets the stream from its next
// packet on; the encoding runs only while someone reads), and the raw pictures on a V4L2
// loopback device when the machine has one.

#include "engine/interfaces.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zj8 {

class Writer;
class FrameSink;
class MediaSource;

class VirtualSource {
  public:
    // Throws EngineError when the socket cannot be made.
    VirtualSource(const std::string& name, std::weak_ptr<IMObject> source);
    ~VirtualSource(); // disconnects every reader and removes the socket
    VirtualSource(const VirtualSource&) = delete;
    VirtualSource& operator=(const VirtualSource&) = delete;

    const std::string& name() const { return name_; }
    // "$XDG_RUNTIME_DIR/zj8-virtual/NAME.sock" (the temporary folder when there is none).
    static std::string socketPath(const std::string& name);

  private:
    // What the serving thread works on. The thread holds it too: the source object may
    // end on that thread (its last holder letting go there), and then this object goes
    // first while the thread still finishes its turn.
    struct Core;
    std::string name_, path_;
    std::shared_ptr<Core> core_;
    std::thread thread_;
};

} // namespace zj8

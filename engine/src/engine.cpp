#include "engine/engine.h"

#include "engine/addresses.h"

#include "av.h"
#include "closer.h"

#include "live.h"
#include "playlist.h"
#include "renderer.h"
#include "senders.h"
#include "writer.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace zj8 {

namespace {

// FFmpeg names the addresses it opens ("Opening 'http://u:p@host/seg1.ts' for writing"):
// every line it logs goes out whole, without their user information and with a peer's
// control characters replaced, as FFmpeg's own log does.
void logWithoutUserInfo(void* object, int level, const char* format, va_list args) {
    if (level > av_log_get_level())
        return;
    thread_local int printPrefix = 1;
    const int prefixBefore = printPrefix;
    va_list again;
    va_copy(again, args);
    char small[1024];
    const int length =
        av_log_format_line2(object, level, format, args, small, sizeof small, &printPrefix);
    std::string line;
    if (length >= 0 && std::size_t(length) < sizeof small) {
        line.assign(small, std::size_t(length));
    } else if (length > 0) {
        // Cut, it could end inside an address's password: formatted again at its length.
        line.resize(std::size_t(length) + 1);
        printPrefix = prefixBefore;
        av_log_format_line2(object, level, format, again, line.data(), length + 1, &printPrefix);
        line.resize(std::size_t(length));
    }
    va_end(again);
    std::fputs(printable(line).c_str(), stderr);
}

} // namespace

std::shared_ptr<Engine> Engine::create() {
    // FFmpeg reads and writes numbers through the C library ("2.5M", "black@0.6"): with a
    // decimal comma they fail or mean something else. Set only when needed, so that engines
    // made while others run never touch the locale under their threads.
    if (const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
        !numeric || std::strcmp(numeric, "C") != 0)
        std::setlocale(LC_NUMERIC, "C");
    avdevice_register_all();
    av_log_set_callback(logWithoutUserInfo);
    std::shared_ptr<Engine> e(new Engine);
    auto kind = [&e](const std::string& name, auto tag) {
        using T = typename decltype(tag)::type;
        e->registerKind(name, [](const std::shared_ptr<Engine>& eng) -> std::shared_ptr<IMObject> {
            return std::make_shared<T>(eng);
        });
    };
    kind("MLive", std::type_identity<LiveSource>{});
    kind("MWriter", std::type_identity<Writer>{});
    kind("MPlaylist", std::type_identity<Playlist>{});
    kind("MSenders", std::type_identity<Senders>{});
    kind("MRenderer", std::type_identity<Renderer>{});
    return e;
}

Engine::Engine() : closer_(std::make_unique<Closer>()) {}

Engine::~Engine() = default;

void Engine::finishLater(std::thread thread) {
    if (!thread.joinable())
        return;
    auto handed = std::make_shared<std::thread>(std::move(thread));
    closer_->run([handed] { handed->join(); });
}

void Engine::registerKind(const std::string& kind, Maker maker) {
    std::lock_guard lock(mutex_);
    makers_[kind] = std::move(maker);
}

void Engine::OutputScreensSet(std::vector<MOutputScreen> screens) {
    std::lock_guard lock(mutex_);
    screens_ = std::move(screens);
}

std::vector<MOutputScreen> Engine::OutputScreensGet() const {
    std::lock_guard lock(mutex_);
    return screens_;
}

std::vector<std::string> Engine::kinds() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [k, m] : makers_)
        out.push_back(k);
    return out;
}

std::shared_ptr<IMObject> Engine::create(const std::string& kind) {
    Maker maker;
    {
        std::lock_guard lock(mutex_);
        auto it = makers_.find(kind);
        if (it == makers_.end())
            throw EngineError("no engine object of kind \"" + kind + "\"");
        maker = it->second;
    }
    auto object = maker(shared_from_this());
    std::lock_guard lock(mutex_);
    objects_.erase(
        std::remove_if(objects_.begin(), objects_.end(), [](const auto& w) { return w.expired(); }),
        objects_.end());
    objects_.push_back(object);
    return object;
}

std::vector<std::shared_ptr<IMObject>> Engine::objects() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<IMObject>> out;
    for (const auto& w : objects_)
        if (auto o = w.lock())
            out.push_back(o);
    return out;
}

std::shared_ptr<IMObject> Engine::findByName(const std::string& name) const {
    for (const auto& o : objects())
        if (o->ObjectNameGet() == name)
            return o;
    return nullptr;
}

bool isStreamAddress(const std::string& url) {
    return av::isNetworkUrl(url);
}

} // namespace zj8

#include "engine/engine.h"

#include "support.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace zj8;
using namespace std::chrono_literals;

namespace {

class VirtualSourceTest : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1); }
    std::string socket(const std::string& file) const {
        return (runtime.path() / "zj8-virtual" / file).string();
    }
    // A reader that copies the stream into a file until the stream ends.
    std::unique_ptr<test::Process> reader(const std::string& socketPath, const std::string& file) {
        return std::make_unique<test::Process>(std::vector<std::string>{
            ZJ8_FFMPEG, "-v", "error", "-i", "unix://" + socketPath, "-c", "copy", "-y", file});
    }

    test::TempDir runtime;
    test::TempDir dir;
    std::shared_ptr<Engine> engine = Engine::create();
};

} // namespace

TEST_F(VirtualSourceTest, ReadersGetTheSourceUntilItIsSwitchedOff) {
    auto live = test::liveIn(engine, "NTSC");
    live->ObjectVirtualSourceCreate(true, "Zoravel-J8", "");
    const std::string path = socket("Zoravel-J8.sock");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(live->ObjectStateGet(), eMS_Closed); // nobody reads: nothing runs

    const auto probe = test::ffprobe("unix://" + path, "", 30);
    ASSERT_EQ(probe.exitCode, 0);
    const std::string vs = "streams.stream." + std::to_string(probe.stream("video")) + ".";
    EXPECT_EQ(probe.get(vs + "codec_name"), "mpeg2video");
    EXPECT_EQ(probe.number(vs + "width"), 720);
    EXPECT_EQ(probe.number(vs + "height"), 480);
    EXPECT_GE(probe.stream("audio"), 0);
    ASSERT_TRUE(std::filesystem::exists(path)); // the reader left; the source is still offered

    // Two readers at once, then "off" ends both streams.
    auto first = reader(path, dir.file("first.ts"));
    auto second = reader(path, dir.file("second.ts"));
    ASSERT_TRUE(test::waitFor(
        [&] {
            std::error_code ec;
            auto size = [&](const char* f) {
                const auto n = std::filesystem::file_size(dir.file(f), ec);
                return ec ? 0 : n;
            };
            return size("first.ts") > 200000 && size("second.ts") > 200000;
        },
        20s));
    live->ObjectVirtualSourceCreate(false, "Zoravel-J8", "");
    // Both readers see the end of their stream (ended, whatever they make of the cut).
    EXPECT_GE(first->wait(5s), 0);
    EXPECT_GE(second->wait(5s), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    for (const char* file : {"first.ts", "second.ts"}) {
        const auto got = test::ffprobe(dir.file(file));
        EXPECT_EQ(got.get("streams.stream." + std::to_string(got.stream("video")) + ".codec_name"),
                  "mpeg2video")
            << file;
        EXPECT_GT(got.number("format.duration"), 1.0) << file;
    }
    EXPECT_TRUE(test::waitFor([&] { return live->ObjectStateGet() == eMS_Closed; }));
}

TEST_F(VirtualSourceTest, SameNameReplacesTheFirstAndNamesStayInTheFolder) {
    auto ntsc = test::liveIn(engine, "NTSC");
    auto pal = test::liveIn(engine, "PAL");
    ntsc->ObjectVirtualSourceCreate(true, "Studio", "");
    pal->ObjectVirtualSourceCreate(true, "Studio", "");
    ntsc->ObjectVirtualSourceCreate(false, "Studio", ""); // no longer ntsc's to remove
    const auto probe = test::ffprobe("unix://" + socket("Studio.sock"), "", 30);
    EXPECT_EQ(probe.number("streams.stream." + std::to_string(probe.stream("video")) + ".height"),
              576);
    // A name never reaches outside the folder.
    pal->ObjectVirtualSourceCreate(true, "../../escape", "");
    EXPECT_TRUE(std::filesystem::exists(socket("______escape.sock")));
    // Objects that are no source have nothing to offer.
    auto writer = engine->create("MWriter");
    writer->ObjectVirtualSourceCreate(true, "Writer", "");
    EXPECT_FALSE(std::filesystem::exists(socket("Writer.sock")));
}

// The station lets go of a source that another program still reads: the source ends when
// that reader goes (on the virtual source's own thread), and its socket goes with it.
TEST_F(VirtualSourceTest, ASourceLetGoWhileReadEndsWhenItsReaderGoes) {
    auto live = test::liveIn(engine, "NTSC");
    live->ObjectVirtualSourceCreate(true, "Held", "");
    const std::string path = socket("Held.sock");
    auto one = reader(path, dir.file("held.ts"));
    ASSERT_TRUE(test::waitFor(
        [&] {
            std::error_code ec;
            const auto n = std::filesystem::file_size(dir.file("held.ts"), ec);
            return !ec && n > 100000;
        },
        20s));
    std::weak_ptr<IMObject> held = live;
    live.reset();
    EXPECT_FALSE(held.expired()); // still read
    one->kill();
    EXPECT_TRUE(test::waitFor([&] { return held.expired(); }));
    EXPECT_TRUE(test::waitFor([&] { return !std::filesystem::exists(path); }));
}

// Twenty readers connecting at once are all served, and dropping them all abruptly leaves
// the source offered and working; "off" removes the socket.
TEST_F(VirtualSourceTest, ACrowdOfReadersIsServedAndMayVanish) {
    auto live = test::liveIn(engine, "NTSC");
    live->ObjectVirtualSourceCreate(true, "Crowd", "");
    const std::string path = socket("Crowd.sock");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    std::vector<int> readers;
    int refused = 0;
    for (int i = 0; i < 20; ++i) {
        // As FFmpeg's readers connect: without waiting, so a full queue refuses them.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ++refused;
            ::close(fd);
            continue;
        }
        readers.push_back(fd);
    }
    EXPECT_EQ(refused, 0);
    for (const int fd : readers) {
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 20000), 1) << "a reader got nothing";
        char packet[188];
        EXPECT_GT(::recv(fd, packet, sizeof packet, 0), 0);
    }
    for (const int fd : readers)
        ::close(fd);

    const auto probe = test::ffprobe("unix://" + path, "", 30);
    EXPECT_EQ(probe.get("streams.stream." + std::to_string(probe.stream("video")) + ".codec_name"),
              "mpeg2video");
    live->ObjectVirtualSourceCreate(false, "Crowd", "");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The session's runtime folder is left as it is; without one, the folder in the shared
// temporary folder is made private, and one that someone could have put there is refused.
TEST_F(VirtualSourceTest, ItsFolderIsItsOwn) {
    auto live = test::liveIn(engine, "NTSC");
    namespace fs = std::filesystem;
    ::chmod(runtime.path().c_str(), 0755);
    live->ObjectVirtualSourceCreate(true, "Mine", "");
    EXPECT_EQ(fs::status(runtime.path()).permissions() & fs::perms::all,
              fs::perms(0755)); // not ours to close
    EXPECT_EQ(fs::status(runtime.path() / "zj8-virtual").permissions() & fs::perms::all,
              fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(socket("Mine.sock")));
    live->ObjectVirtualSourceCreate(false, "Mine", "");

    // No runtime folder: the temporary folder's (TMPDIR, a private one here).
    ::unsetenv("XDG_RUNTIME_DIR");
    test::TempDir tmp;
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    const fs::path fallback = tmp.path() / ("zj8-runtime-" + std::to_string(::getuid()));
    const fs::path elsewhere = dir.path() / "planted";
    fs::create_directory(elsewhere);
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool offered;
    };
    for (const auto& c : {
             Case{"missing: made private", [] {}, true},
             Case{"a link planted there",
                  [&] {
                      fs::remove_all(fallback);
                      fs::create_directory_symlink(elsewhere, fallback);
                  },
                  false},
             Case{"open to others",
                  [&] {
                      fs::remove_all(fallback);
                      fs::create_directory(fallback);
                      ::chmod(fallback.c_str(), 0777);
                  },
                  false},
         }) {
        c.prepare();
        live->ObjectVirtualSourceCreate(true, "Fallback", "");
        const fs::path sock = fallback / "zj8-virtual" / "Fallback.sock";
        EXPECT_EQ(fs::exists(sock), c.offered) << c.name;
        EXPECT_EQ(query<IMProps>(live)->PropsGet("stat::error").empty(), c.offered) << c.name;
        if (c.offered) {
            EXPECT_EQ(fs::symlink_status(fallback).permissions() & fs::perms::all,
                      fs::perms::owner_all)
                << c.name;
        }
        EXPECT_TRUE(fs::is_empty(elsewhere)) << c.name;
        live->ObjectVirtualSourceCreate(false, "Fallback", "");
    }
    ::unsetenv("TMPDIR");
}

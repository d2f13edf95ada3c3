#include "engine/engine.h"

#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace zj8;
using namespace std::chrono_literals;

namespace {

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The lag of a stream of frames behind the wall clock: each frame's source time minus the
// moment it arrived. Two lags differ by the delay between them.
class LagMeter {
  public:
    void add(double time_s) {
        std::lock_guard lock(mutex_);
        lags_.push_back(now_s() - time_s);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lags_.clear();
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return lags_.size();
    }
    // Median of what arrived since the last clear: robust to a late wake-up on a busy machine.
    double median() const {
        std::lock_guard lock(mutex_);
        auto v = lags_;
        if (v.empty())
            return NAN;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    }

  private:
    mutable std::mutex mutex_;
    std::vector<double> lags_;
};

// Frames the source sends its consumers (the delayed ones while the delay is on).
class Consumer : public IMCallback {
  public:
    void OnEvent(std::int64_t, const std::string&, const std::string&, const std::string&,
                 const std::shared_ptr<IMObject>&) override {}
    void OnFrame(std::int64_t, const std::string&, const MFrameInfo& frame) override {
        lag.add(frame.time_s);
    }
    LagMeter lag;
};

// What the preview shows.
class PreviewLag : public IMPreviewSurface {
  public:
    void PreviewImage(std::shared_ptr<const MPreviewImage> image) override {
        lag.add(image->time_s);
    }
    void PreviewFullScreen(bool, int) override {}
    LagMeter lag;
};

class DelayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        live = engine->create("MLive");
        props = query<IMProps>(live);
        auto format = query<IMFormat>(live);
        for (int i = 0; i < format->FormatVideoGetCount(eMFT_Input); ++i) {
            M_VID_PROPS p;
            if (format->FormatVideoGetByIndex(eMFT_Input, i, p) == "NTSC")
                format->FormatVideoSet(eMFT_Input, p);
        }
        live->ObjectCallbackSet(consumer, 1);
    }
    void TearDown() override { live->ObjectClose(); }

    double number(const std::string& name) const {
        return std::strtod(props->PropsGet("object::mdelay." + name).c_str(), nullptr);
    }
    void set(const std::string& name, const std::string& value) {
        props->PropsSet("object::mdelay." + name, value);
    }
    bool waitAvailable(double seconds) {
        return test::waitFor([&] { return number("available") >= seconds; }, 30s);
    }
    // Lag of the consumers over two seconds, from now.
    double consumerLag() {
        std::this_thread::sleep_for(200ms); // frames already on their way
        consumer->lag.clear();
        std::this_thread::sleep_for(2s);
        return consumer->lag.median();
    }

    static constexpr double kFrame = 1001.0 / 30000.0;

    std::shared_ptr<Engine> engine = Engine::create();
    std::shared_ptr<IMObject> live;
    std::shared_ptr<IMProps> props;
    std::shared_ptr<Consumer> consumer = std::make_shared<Consumer>();
    test::TempDir dir;
};

} // namespace

TEST_F(DelayTest, SettingsRefuseWhatTheyCannotTake) {
    struct Case {
        const char* name;
        const char* value;
        const char* reads;
    };
    const Case cases[] = {
        {"quality", "20", "20"},
        {"quality", "100", "100"},
        {"quality", "19", "100"},
        {"quality", "101", "100"},
        {"quality", "abc", "100"},
        {"quality", "50.5", "100"},
        {"quality", "", "100"},
        {"buffer_size_mem", "1M", "1M"},
        {"buffer_size_mem", "lots", "100M"},
        {"buffer_size_mem", "-5M", "100M"},
        {"buffer_duration", "60", "60.000"},
        {"buffer_duration", "0", "3600.000"},
        {"buffer_duration", "abc", "3600.000"},
        {"enabled", "false", "false"},
        {"time", "12", "0.000"}, // nothing buffered: no delay
        {"available", "", "0.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        auto fresh = query<IMProps>(engine->create("MLive"));
        if (std::string(c.name) != "available")
            fresh->PropsSet(std::string("object::mdelay.") + c.name, c.value);
        EXPECT_EQ(fresh->PropsGet(std::string("object::mdelay.") + c.name), c.reads);
    }
}

TEST_F(DelayTest, ConsumersGetTheFrameCapturedTheDelayEarlier) {
    auto preview = std::make_shared<PreviewLag>();
    auto pv = query<IMPreview>(live);
    pv->PreviewWindowSet("", preview);
    pv->PreviewEnable("", false, true);
    ASSERT_TRUE(test::waitFor([&] { return consumer->lag.count() > 10; }));
    const double offLag = consumerLag();

    set("enabled", "true");
    set("buffer_path", dir.file("TimeDelay/live.sbe"));
    // With no delay asked for, consumers stay live (the buffer's own work aside).
    const double liveLag = consumerLag();
    EXPECT_NEAR(liveLag, offLag, kFrame);
    ASSERT_TRUE(waitAvailable(3.5));
    set("time", "3");
    EXPECT_NEAR(consumerLag() - liveLag, 3.0, kFrame);
    EXPECT_NEAR(number("time"), 3.0, kFrame);

    // The preview follows the delay unless it is to show real time.
    preview->lag.clear();
    std::this_thread::sleep_for(1s);
    EXPECT_NEAR(preview->lag.median() - liveLag, 3.0, 2 * kFrame);
    set("live_preview", "true");
    std::this_thread::sleep_for(200ms);
    preview->lag.clear();
    std::this_thread::sleep_for(1s);
    EXPECT_NEAR(preview->lag.median() - liveLag, 0.0, 2 * kFrame);
    EXPECT_NEAR(consumerLag() - liveLag, 3.0, kFrame);

    // A negative delay means none; more than is buffered means all of it.
    set("time", "-6");
    EXPECT_NEAR(consumerLag() - liveLag, 0.0, kFrame);
    set("time", "1000");
    std::this_thread::sleep_for(300ms);
    const double all = number("time");
    EXPECT_GT(all, 3.5);
    EXPECT_LT(all, number("available") + kFrame);

    // Off: everyone is live at once.
    set("enabled", "false");
    EXPECT_NEAR(consumerLag() - liveLag, 0.0, kFrame);
    EXPECT_EQ(props->PropsGet("object::mdelay.time"), "0.000");
}

// The last picture the preview showed.
class LastPicture : public IMPreviewSurface {
  public:
    void PreviewImage(std::shared_ptr<const MPreviewImage> image) override {
        std::lock_guard lock(mutex_);
        last_ = std::move(image);
    }
    void PreviewFullScreen(bool, int) override {}
    std::shared_ptr<const MPreviewImage> last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const MPreviewImage> last_;
};

// Mean difference per channel of two pictures below their top quarter (the running clock).
double meanDifference(const MPreviewImage& a, const MPreviewImage& b) {
    double sum = 0;
    long n = 0;
    for (int y = a.height / 4; y < a.height; ++y)
        for (int x = 0; x < 4 * a.width; ++x) {
            sum += std::abs(int(a.pixels[std::size_t(y) * a.stride + x]) -
                            int(b.pixels[std::size_t(y) * b.stride + x]));
            ++n;
        }
    return sum / std::max(1L, n);
}

TEST_F(DelayTest, DelayedPicturesAreTheLiveOnes) {
    auto preview = std::make_shared<LastPicture>();
    auto pv = query<IMPreview>(live);
    pv->PreviewWindowSet("", preview);
    pv->PreviewEnable("", false, true);
    ASSERT_TRUE(test::waitFor([&] { return preview->last() != nullptr; }));
    std::this_thread::sleep_for(200ms);
    const auto livePicture = preview->last();

    set("buffer_path", dir.file("live.sbe"));
    set("buffer_size_mem", "1M");
    set("enabled", "true");
    ASSERT_TRUE(waitAvailable(3));
    // From memory, and from the file.
    for (const char* delay : {"0.3", "2.5"}) {
        SCOPED_TRACE(delay);
        set("time", delay);
        // A busy machine's buffer thread takes it with a later frame; then it holds.
        EXPECT_TRUE(test::waitFor(
            [&] { return std::abs(number("time") - std::stod(delay)) <= kFrame; }, 10s));
        std::this_thread::sleep_for(300ms);
        EXPECT_NEAR(number("time"), std::stod(delay), kFrame);
        const auto shown = preview->last();
        ASSERT_EQ(shown->width, livePicture->width);
        ASSERT_EQ(shown->height, livePicture->height);
        // JPEG at quality 100 is near enough lossless; a picture put back together wrongly
        // (a strip out of place, colours off) differs by tens.
        EXPECT_LT(meanDifference(*shown, *livePicture), 2.0);
    }
}

TEST_F(DelayTest, OlderFramesSpillIntoTheFileAndAreServedFromIt) {
    const auto path = dir.file("new folder/TimeDelay/live.sbe");
    set("buffer_path", path);
    set("buffer_size_mem", "1M");
    set("enabled", "true");
    live->ObjectStart(nullptr);
    ASSERT_TRUE(waitAvailable(4));
    EXPECT_TRUE(std::filesystem::exists(path));
    {
        // Held while in use: a station cleaning up after a crash leaves it alone.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }
    EXPECT_GT(number("stat::disk"), 0);
    EXPECT_LE(number("stat::memory"), 1.1 * (1 << 20));

    // Frames older than the memory holds come back from the file, on time.
    const double liveLag = [&] {
        set("time", "0");
        return consumerLag();
    }();
    set("time", "3.5");
    EXPECT_NEAR(consumerLag() - liveLag, 3.5, kFrame);

    // The file goes on a thread of its own, right after the switch.
    set("enabled", "false");
    EXPECT_TRUE(test::waitFor([&] { return !std::filesystem::exists(path); }, 2s));
    set("enabled", "true");
    ASSERT_TRUE(test::waitFor([&] { return std::filesystem::exists(path); }, 30s));
    live->ObjectClose();
    EXPECT_TRUE(test::waitFor([&] { return !std::filesystem::exists(path); }, 2s));
}

TEST_F(DelayTest, TheFileRingStopsGrowingAtItsBound) {
    set("buffer_path", dir.file("live.sbe"));
    set("buffer_size_mem", "512K");
    set("buffer_size_disk", "2M");
    set("enabled", "true");
    live->ObjectStart(nullptr);
    // Well past what 2.5 MiB hold, the buffered length stays put while frames keep coming.
    ASSERT_TRUE(test::waitFor([&] { return number("stat::disk") > 1.5 * (1 << 20); }, 30s));
    std::this_thread::sleep_for(2s);
    const double a1 = number("available");
    std::this_thread::sleep_for(2s);
    const double a2 = number("available");
    EXPECT_NEAR(a2, a1, 0.5);
    EXPECT_LE(std::filesystem::file_size(dir.file("live.sbe")), 2u << 20);
    EXPECT_LE(number("stat::disk"), 2 << 20);
    // The oldest still buffered frame can be shown.
    set("time", "1000");
    std::this_thread::sleep_for(300ms);
    EXPECT_NEAR(number("time"), a2, 0.5);
}

// The ring leaves room for recordings: at most a quarter of the disk's free space found when
// the delay went on; at that bound the buffered length stays put and the buffer says so.
TEST_F(DelayTest, TheRingTakesAQuarterOfTheFreeSpace) {
    test::SmallDisk disk("16m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here: the disk bound is not tried";
    const auto path = disk.file("TimeDelay/live.sbe");
    set("buffer_path", path);
    set("buffer_size_mem", "512K");
    set("enabled", "true");
    live->ObjectStart(nullptr);
    ASSERT_TRUE(
        test::waitFor([&] { return props->PropsGet("object::mdelay.stat::full") == "true"; }, 60s));
    std::this_thread::sleep_for(1s);
    const double a1 = number("available");
    std::this_thread::sleep_for(2s);
    EXPECT_NEAR(number("available"), a1, 0.5);
    EXPECT_LE(std::filesystem::file_size(path), 4u << 20);
    EXPECT_GT(number("stat::disk"), 3 << 20); // it did use what it may
    EXPECT_EQ(props->PropsGet("object::mdelay.stat::error"), "");
}

// A disk that fills beside the ring (a recording, say): the ring stops at the size it
// reached and keeps what it holds; the reason is reported.
TEST_F(DelayTest, ARingThatCannotGrowKeepsWhatItHolds) {
    test::SmallDisk disk("16m");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here: the full disk is not tried";
    set("buffer_path", disk.file("live.sbe"));
    set("buffer_size_mem", "512K");
    set("enabled", "true");
    live->ObjectStart(nullptr);
    ASSERT_TRUE(test::waitFor([&] { return number("stat::disk") > 1 << 20; }, 30s));
    ASSERT_NE(test::run("dd if=/dev/zero of='" + disk.file("recording") + "' bs=1M 2>/dev/null"),
              0); // dd stops at the full disk
    ASSERT_TRUE(
        test::waitFor([&] { return !props->PropsGet("object::mdelay.stat::error").empty(); }, 10s));
    EXPECT_NE(props->PropsGet("object::mdelay.stat::error").find("cannot grow"), std::string::npos)
        << props->PropsGet("object::mdelay.stat::error");
    const double held = number("available");
    std::this_thread::sleep_for(2s);
    EXPECT_NEAR(number("available"), held, 0.5);
    EXPECT_GT(number("stat::disk"), 3 << 18); // far more than the 512 KiB of memory
}

// Where the file cannot be made, the buffer holds what its memory holds and says why; the
// length it holds also stops at "buffer_duration".
TEST_F(DelayTest, TheBufferStopsAtItsBoundsAndSaysWhy) {
    struct Case {
        const char* name;
        const char* path; // under the test's folder; "plain" is a file, no folder
        const char* memory;
        const char* duration;
        double holds; // seconds at most
        bool error;
    };
    const Case cases[] = {
        {"folder cannot be made", "plain/TimeDelay/live.sbe", "512K", "3600", 30, true},
        {"length bound", "live.sbe", "100M", "2", 2, false},
    };
    std::ofstream(dir.file("plain")) << "not a folder";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set("buffer_path", dir.file(c.path));
        set("buffer_size_mem", c.memory);
        set("buffer_duration", c.duration);
        set("enabled", "true");
        live->ObjectStart(nullptr);
        ASSERT_TRUE(test::waitFor(
            [&] { return props->PropsGet("object::mdelay.stat::full") == "true"; }, 30s));
        std::this_thread::sleep_for(1s);
        const double a1 = number("available");
        std::this_thread::sleep_for(2s);
        EXPECT_NEAR(number("available"), a1, 0.5);
        EXPECT_LE(a1, c.holds + kFrame);
        const std::string error = props->PropsGet("object::mdelay.stat::error");
        if (c.error)
            EXPECT_NE(error.find(dir.file(c.path)), std::string::npos) << error;
        else
            EXPECT_EQ(error, "");
        set("enabled", "false");
    }
}

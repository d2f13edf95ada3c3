#include "engine/engine.h"

#include "support.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zj8;
using namespace std::chrono_literals;

namespace {

// The program's side of a screen output: counts what it is shown.
class ScreenWindow : public IMOutputSurface {
  public:
    void PreviewImage(std::shared_ptr<const MPreviewImage> image) override {
        std::lock_guard lock(mutex_);
        ++images_;
        last_ = image;
    }
    void PreviewFullScreen(bool, int) override {}
    MSize PreviewSize() const override { return {1280, 720}; }
    void OutputShow(bool on) override {
        std::lock_guard lock(mutex_);
        shown_ = on;
    }
    int images() const {
        std::lock_guard lock(mutex_);
        return images_;
    }
    bool shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    std::shared_ptr<const MPreviewImage> last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }

  private:
    mutable std::mutex mutex_;
    int images_ = 0;
    bool shown_ = false;
    std::shared_ptr<const MPreviewImage> last_;
};

M_VID_PROPS formatNamed(const std::shared_ptr<IMFormat>& f, eMFormatType type,
                        const std::string& name) {
    for (int i = 0; i < f->FormatVideoGetCount(type); ++i) {
        M_VID_PROPS p;
        if (f->FormatVideoGetByIndex(type, i, p) == name)
            return p;
    }
    throw std::runtime_error("no format " + name);
}

class RendererTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine->OutputScreensSet({{"Screen 1: test 1920x1080", {1920, 1080}, first},
                                  {"Screen 2: test 1280x720", {1280, 720}, second}});
        live = engine->create("MLive");
        auto lf = query<IMFormat>(live);
        lf->FormatVideoSet(eMFT_Input, formatNamed(lf, eMFT_Input, "NTSC"));
        renderer = engine->create("MRenderer");
        device = query<IMDevice>(renderer);
        props = query<IMProps>(renderer);
    }
    void TearDown() override {
        renderer->ObjectClose();
        live->ObjectClose();
    }
    std::int64_t stat(const std::string& name) const {
        return std::stoll(props->PropsGet("stat::" + name));
    }

    std::shared_ptr<Engine> engine = Engine::create();
    std::shared_ptr<ScreenWindow> first = std::make_shared<ScreenWindow>();
    std::shared_ptr<ScreenWindow> second = std::make_shared<ScreenWindow>();
    std::shared_ptr<IMObject> live, renderer;
    std::shared_ptr<IMDevice> device;
    std::shared_ptr<IMProps> props;
};

} // namespace

TEST_F(RendererTest, ListsTheScreensAndRefusesWhatIsNotThere) {
    ASSERT_GE(device->DeviceGetCount(0, "renderer"), 2);
    EXPECT_EQ(device->DeviceGetByIndex(0, "renderer", 0), "Screen 1: test 1920x1080");
    EXPECT_EQ(device->DeviceGetByIndex(0, "renderer", 1), "Screen 2: test 1280x720");
    EXPECT_EQ(device->DeviceGetByIndex(0, "renderer", 99), "");
    EXPECT_EQ(device->DeviceGetCount(0, "video"), 0);
    try {
        device->DeviceSet("renderer", "Screen 9: gone", "");
        FAIL() << "an unknown device was accepted";
    } catch (const EngineError& e) {
        EXPECT_NE(std::string(e.what()).find("Screen 9: gone"), std::string::npos);
    }

    // No device chosen: the start fails with a reason and shows nothing.
    renderer->ObjectStart(live);
    EXPECT_EQ(renderer->ObjectStateGet(), eMS_Error);
    EXPECT_NE(props->PropsGet("stat::error"), "");
    EXPECT_FALSE(first->shown());

    // A device that went away between the choice and the start.
    device->DeviceSet("renderer", "Screen 2: test 1280x720", "");
    engine->OutputScreensSet({});
    renderer->ObjectStart(live);
    EXPECT_EQ(renderer->ObjectStateGet(), eMS_Error);
    EXPECT_NE(props->PropsGet("stat::error").find("Screen 2"), std::string::npos);
}

TEST_F(RendererTest, PacesTheOutputByTheOutputFormatsClock) {
    struct Case {
        const char* output;
        double rate;
        std::chrono::seconds length;
    };
    // Same rate: one picture per frame; a faster output repeats, a slower one drops, as the
    // conversion needs and no more.
    const Case cases[] = {
        {"NTSC", 30000.0 / 1001, 10s}, {"720p59.94", 60000.0 / 1001, 5s}, {"PAL", 25.0, 5s}};
    device->DeviceSet("renderer", "Screen 2: test 1280x720", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        auto rf = query<IMFormat>(renderer);
        rf->FormatVideoSet(eMFT_Convert, formatNamed(rf, eMFT_Convert, c.output));
        props->PropsSet("rate-control", "true");
        renderer->ObjectStart(live);
        ASSERT_EQ(renderer->ObjectStateGet(), eMS_Running) << props->PropsGet("stat::error");
        EXPECT_TRUE(second->shown());
        EXPECT_FALSE(first->shown());
        ASSERT_TRUE(test::waitFor([&] { return stat("frames") > 0; }));
        const auto f0 = stat("frames");
        const double s0 = second->last()->time_s;
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(c.length);
        const auto shown = stat("frames") - f0;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Half a second either way over the stretch: a busy machine may stall the output
        // thread that long (it catches up afterwards), and it is what an operator notices.
        EXPECT_NEAR(double(shown), c.rate * elapsed, c.rate / 2);
        // The pictures shown keep up with the source's time: the conversion repeats and drops
        // no more than the rates need (a wrong ratio drifts by seconds over the stretch).
        EXPECT_NEAR(second->last()->time_s - s0, elapsed, 0.5);
        // The sound put out stays on the pictures within a frame.
        EXPECT_LT(std::abs(std::stod(props->PropsGet("stat::av_offset"))), 1 / c.rate);
        renderer->ObjectClose();
        EXPECT_FALSE(second->shown());
    }
    auto image = second->last();
    ASSERT_TRUE(image);
    // The picture is made at the screen's size (16:9 inside 16:9 fills it; 4:3 NTSC is
    // letter-boxed to 960 wide).
    EXPECT_EQ(image->height, 720);
    EXPECT_EQ(image->width, 960);
}

TEST_F(RendererTest, WithoutRateControlFramesGoOutAsTheyCome) {
    device->DeviceSet("renderer", "Screen 1: test 1920x1080", "");
    props->PropsSet("rate-control", "false");
    auto log = std::make_shared<test::EventLog>();
    live->ObjectCallbackSet(log, 1);
    renderer->ObjectStart(live);
    ASSERT_TRUE(test::waitFor([&] { return stat("frames") > 0; }));
    const auto f0 = stat("frames");
    const auto s0 = log->frames();
    std::this_thread::sleep_for(3s);
    const auto shown = stat("frames") - f0;
    const auto sent = log->frames() - s0;
    EXPECT_NEAR(double(shown), double(sent), 10);
    EXPECT_EQ(stat("repeated"), 0);
}

TEST(RendererSound, TheToneReachesTheOutputAtItsLevel) {
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.running()) << "pulseaudio did not start";
    auto engine = Engine::create();
    auto window = std::make_shared<ScreenWindow>();
    engine->OutputScreensSet({{"Screen 1: test", {1280, 720}, window}});
    auto live = engine->create("MLive");
    auto lf = query<IMFormat>(live);
    lf->FormatVideoSet(eMFT_Input, formatNamed(lf, eMFT_Input, "NTSC"));

    // The live preview's sound.
    auto preview = query<IMPreview>(live);
    preview->PreviewWindowSet("", window);
    preview->PreviewEnable("", true, false);
    std::this_thread::sleep_for(1500ms);
    EXPECT_NEAR(pulse.peakDb(2), -20.0, 1.0);
    preview->PreviewEnable("", false, false);
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(pulse.peakDb(1), -60.0);

    // The renderer's sound.
    auto renderer = engine->create("MRenderer");
    query<IMDevice>(renderer)->DeviceSet("renderer", "Screen 1: test", "");
    renderer->ObjectStart(live);
    ASSERT_EQ(renderer->ObjectStateGet(), eMS_Running);
    std::this_thread::sleep_for(1500ms);
    EXPECT_NEAR(pulse.peakDb(2), -20.0, 1.0);
    renderer->ObjectClose();
    live->ObjectClose();
}

namespace {

// Leftmost bright pixel of a row of a BGRA picture; -1 when the row is dark.
int brightFrom(const MPreviewImage& image, int row) {
    const std::uint8_t* line = image.pixels.data() + std::size_t(row) * image.stride;
    for (int x = 0; x < image.width; ++x)
        if (line[4 * x + 1] > 128)
            return x;
    return -1;
}

} // namespace

// A white bar moving 16 pixels right each frame of a 1080p59.94 clip. An interlaced output
// at half that frame rate weaves two frames into each picture, the earlier one in the field
// its format sends first; a progressive output shows whole frames.
TEST(RendererFields, DoubleRateProgressiveFramesAreWovenInFieldOrder) {
    test::TempDir dir;
    const std::string clip = dir.file("bar.mpg");
    ASSERT_EQ(test::run(std::string(ZJ8_FFMPEG) +
                        " -v error -y -f lavfi -i color=black:size=1920x1080:rate=60000/1001"
                        " -f lavfi -i color=white:size=64x1080:rate=60000/1001 -filter_complex"
                        " \"[0][1]overlay=x='mod(n*16,1600)':y=0,format=yuv420p\" -t 4"
                        " -c:v mpeg2video -q:v 2 \"" +
                        clip + "\""),
              0);
    struct Case {
        const char* output;
        MSize screen;
        int laterField; // the rows showing the later frame: 1 odd (top first), 0 even, -1 none
    };
    const Case cases[] = {
        {"1080i59.94", {1920, 1080}, 1}, {"NTSC", {720, 480}, 0}, {"1080p29.97", {1920, 1080}, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        auto engine = Engine::create();
        auto window = std::make_shared<ScreenWindow>();
        engine->OutputScreensSet({{"Screen 1: test", c.screen, window}});
        auto player = engine->create("MPlaylist");
        ASSERT_NE(query<IMPlaylist>(player)->PlaylistAdd(nullptr, clip, "", -1), nullptr);
        query<IMProps>(player)->PropsSet("loop", "true");
        query<IMFile>(player)->FilePlayStart();
        auto renderer = engine->create("MRenderer");
        query<IMDevice>(renderer)->DeviceSet("renderer", "Screen 1: test", "");
        auto rf = query<IMFormat>(renderer);
        rf->FormatVideoSet(eMFT_Convert, formatNamed(rf, eMFT_Convert, c.output));
        renderer->ObjectStart(player);
        ASSERT_EQ(renderer->ObjectStateGet(), eMS_Running);
        ASSERT_TRUE(test::waitFor([&] { return window->images() > 5; }));

        // Two neighbouring rows of the middle of the picture, over a second of pictures
        // (those where the bar wraps round to the left are left out).
        int checked = 0;
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(100ms);
            const auto image = window->last();
            const int even = image->height / 2 & ~1;
            const int x0 = brightFrom(*image, even), x1 = brightFrom(*image, even + 1);
            if (x0 < 0 || x1 < 0 || std::abs(x1 - x0) > 40)
                continue;
            ++checked;
            // The odd row's bar against the even row's: a frame later, or more when a busy
            // machine made the player skip some.
            const int moved = x1 - x0;
            if (c.laterField == 1)
                EXPECT_TRUE(moved > 0 && moved % 16 == 0) << moved;
            else if (c.laterField == 0)
                EXPECT_LT(moved, -2);
            else
                EXPECT_LE(std::abs(moved), 1);
        }
        EXPECT_GE(checked, 5);
        renderer->ObjectClose();
        player->ObjectClose();
    }
}

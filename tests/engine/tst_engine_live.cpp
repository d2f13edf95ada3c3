/*
 * Exercises the MLive source: its device and format lists, the test tone's level, how pictures
 * reach a preview surface, saving and loading its settings, live changes to the built-in devices'
 * attributes, and acting on the source from inside its own callback. HoldingSurface stands in for
 * the GUI and records every picture and full-screen request it is handed. LiveTest gives each test
 * a fresh engine, an MLive object switched to NTSC and a private folder. The source starts when a
 * preview is enabled or ObjectStart is called, and closes once nothing consumes it. SelfActing is
 * a callback that, on the fifth frame, either closes the source or restarts it by changing the
 * format.
 */
#include "engine/engine.h"

#include "support.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

using namespace zj8;
using namespace std::chrono_literals;

namespace {

// A GUI surface that keeps what it is given, as a painter that is slow to let go would.
class HoldingSurface : public IMPreviewSurface {
  public:
    // With `hold` false only the newest picture is kept alive; with it true every picture handed
    // over stays referenced in held_ for as long as the surface lives.
    explicit HoldingSurface(bool hold) : hold_(hold) {}
    // Called from an engine thread while the test reads, so one mutex guards every field;
    // received_ counts each call, held or not.
    void PreviewImage(std::shared_ptr<const MPreviewImage> image) override {
        std::lock_guard lock(mutex_);
        ++received_;
        last_ = image;
        // Held pictures are never released, so the engine sees them as still in use;
        // SlowSurfaceHoldsAtMostThreePictures relies on this.
        if (hold_)
            held_.push_back(std::move(image));
    }
    // Records only the last request; display_ is stored alongside the flag.
    void PreviewFullScreen(bool on, int display) override {
        std::lock_guard lock(mutex_);
        fullScreen_ = on;
        display_ = display;
    }
    int received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Returns a shared_ptr copy, so the picture stays valid after the lock is released even if a
    // newer one replaces last_.
    std::shared_ptr<const MPreviewImage> last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }
    bool fullScreen() const {
        std::lock_guard lock(mutex_);
        return fullScreen_;
    }

  private:
    bool hold_;
    mutable std::mutex mutex_;
    int received_ = 0;
    bool fullScreen_ = false;
    int display_ = -1;
    std::shared_ptr<const MPreviewImage> last_;
    std::vector<std::shared_ptr<const MPreviewImage>> held_;
};

// Members are initialised at construction, so engine exists before SetUp creates the source; every
// test gets its own engine, source and folder.
class LiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        live = engine->create("MLive");
        format = query<IMFormat>(live);
        // A small format keeps the tests light.
        selectVideo("NTSC");
    }
    // ASSERT_TRUE inside a void helper returns only from the helper on failure; the calling test
    // goes on, but the failure is still recorded.
    void selectVideo(const std::string& name) {
        for (int i = 0; i < format->FormatVideoGetCount(eMFT_Input); ++i) {
            M_VID_PROPS p;
            if (format->FormatVideoGetByIndex(eMFT_Input, i, p) == name) {
                ASSERT_TRUE(format->FormatVideoSet(eMFT_Input, p));
                return;
            }
        }
        // Reached only when no entry in the input list carries that name.
        FAIL() << "no format " << name;
    }

    std::shared_ptr<Engine> engine = Engine::create();
    std::shared_ptr<IMObject> live;
    std::shared_ptr<IMFormat> format;
    test::TempDir dir;
};

} // namespace

// Each category lists its built-in source first; an index past the end reads as an empty name, and
// "renderer" offers nothing on this source.
TEST_F(LiveTest, DeviceCategoriesOfferTheBuiltInSources) {
    auto dev = query<IMDevice>(live);
    ASSERT_GE(dev->DeviceGetCount(0, "video"), 1);
    EXPECT_EQ(dev->DeviceGetByIndex(0, "video", 0), "Test Signal");
    ASSERT_GE(dev->DeviceGetCount(0, "ext_audio"), 1);
    EXPECT_EQ(dev->DeviceGetByIndex(0, "ext_audio", 0), "Test Tone");
    EXPECT_GE(dev->DeviceGetCount(0, "video::line-in"), 1);
    EXPECT_GE(dev->DeviceGetCount(0, "audio::line-in"), 1);
    EXPECT_EQ(dev->DeviceGetCount(0, "renderer"), 0);
    EXPECT_EQ(dev->DeviceGetByIndex(0, "video", 999), "");

    // DeviceGet also reports, through the pointer, where the current choice sits in the list.
    int index = -1;
    EXPECT_EQ(dev->DeviceGet("video", nullptr, &index), "Test Signal");
    EXPECT_EQ(index, 0);
    dev->DeviceSet("video", "Test Signal", "");
    const auto line = dev->DeviceGetByIndex(0, "video::line-in", 0);
    dev->DeviceSet("video::line-in", line, "");
    EXPECT_EQ(dev->DeviceGet("video::line-in"), line);
    // An unknown name throws EngineError, while an empty name leaves the current choice as it was.
    EXPECT_THROW(dev->DeviceSet("video", "No Such Card", ""), EngineError);
    EXPECT_THROW(dev->DeviceSet("ext_audio", "No Such Card", ""), EngineError);
    EXPECT_NO_THROW(dev->DeviceSet("video", "", "")); // an empty choice changes nothing
    EXPECT_EQ(dev->DeviceGet("video"), "Test Signal");
}

// Format names are broadcast labels; the 1080i59.94 entry is checked field by field against its
// record.
TEST_F(LiveTest, FormatListsUseBroadcastNamesAndRefuseBadRecords) {
    const int n = format->FormatVideoGetCount(eMFT_Input);
    ASSERT_GT(n, 5);
    std::vector<std::string> names;
    bool found5994i = false;
    for (int i = 0; i < n; ++i) {
        M_VID_PROPS p;
        names.push_back(format->FormatVideoGetByIndex(eMFT_Input, i, p));
        if (names.back() == "1080i59.94") {
            found5994i = true;
            EXPECT_EQ(p.eVideoFormat, 15);
            EXPECT_EQ(p.nWidth, 1920);
            EXPECT_EQ(p.eScanType, eMST_TopFieldFirst);
        }
    }
    EXPECT_TRUE(found5994i);
    for (const char* expected : {"1080p29.97", "720p59.94", "NTSC", "PAL"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;

    // Outside the list: the record stays zeroed, and a zeroed record is refused.
    M_VID_PROPS zero;
    // Index n is one past the last entry.
    EXPECT_EQ(format->FormatVideoGetByIndex(eMFT_Input, n, zero), "");
    EXPECT_EQ(zero.eVideoFormat, eMVF_Disabled);
    EXPECT_FALSE(format->FormatVideoSet(eMFT_Input, zero));
    // The index FormatVideoGet reports must point into the same order FormatVideoGetByIndex lists,
    // so names[index] names the current format.
    M_VID_PROPS current;
    int index = -1;
    EXPECT_EQ(format->FormatVideoGet(eMFT_Input, current, &index), "NTSC");
    EXPECT_EQ(names[index], "NTSC");

    // `none` is never filled, so it stays a zeroed record and must be refused.
    M_AUD_PROPS a, none;
    ASSERT_GT(format->FormatAudioGetCount(eMFT_Input), 0);
    EXPECT_NE(format->FormatAudioGetByIndex(eMFT_Input, 0, a), "");
    EXPECT_EQ(a.nSamplesPerSec, 48000);
    EXPECT_FALSE(format->FormatAudioSet(eMFT_Input, none));
}

// ObjectStart alone runs the source; the tone should read about -20 dB on both channels, with the
// third meter slot at the silence value.
TEST_F(LiveTest, TestToneReadsAtItsKnownLevel) {
    live->ObjectStart(nullptr); // the setup dialog's "Init"
    EXPECT_EQ(live->ObjectStateGet(), eMS_Running);
    auto audio = query<IMAudio>(live);
    ASSERT_EQ(audio->AudioTracksGetCount(), 1);
    auto track = audio->AudioTrackGetByIndex(audio->AudioTracksGetCount() - 1);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(audio->AudioTrackGetByIndex(1), nullptr);
    M_AUDIO_TRACK_LOUDNESS in, out;
    // The meter has data only once it reports two channels; the extra 300 ms lets the level settle
    // before it is read.
    ASSERT_TRUE(test::waitFor([&] {
        track->TrackLoudnessGet(in, out);
        return out.nChannels == 2;
    }));
    std::this_thread::sleep_for(300ms);
    track->TrackLoudnessGet(in, out);
    EXPECT_NEAR(out.arrVUMeter[0], -20.0, 1.0);
    EXPECT_NEAR(out.arrVUMeter[1], -20.0, 1.0);
    EXPECT_EQ(out.arrVUMeter[2], M_AUDIO_TRACK_LOUDNESS::kSilenceDb);

    // After the close the meter must fall to -60 dB or below within 600 ms rather than keep its
    // last reading.
    live->ObjectClose();
    EXPECT_EQ(live->ObjectStateGet(), eMS_Closed);
    std::this_thread::sleep_for(600ms);
    track->TrackLoudnessGet(in, out);
    EXPECT_LE(out.arrVUMeter[1], -60.0); // a stopped source reads as silence
}

// Setting a surface does not start the source; enabling the video preview does.
TEST_F(LiveTest, RunsWhilePreviewedAndHandsOverPictures) {
    auto preview = query<IMPreview>(live);
    auto surface = std::make_shared<HoldingSurface>(false);
    preview->PreviewWindowSet("", surface);
    EXPECT_EQ(live->ObjectStateGet(), eMS_Closed); // a surface alone shows nothing yet
    preview->PreviewEnable("", false, true);
    ASSERT_TRUE(test::waitFor([&] { return surface->received() >= 5; }));
    EXPECT_EQ(live->ObjectStateGet(), eMS_Running);
    auto image = surface->last();
    ASSERT_NE(image, nullptr);
    // NTSC's 480 lines shown 4:3 with square pixels give 480 becomes 540 lines and 540 * 4 / 3 =
    // 720 columns; four bytes per pixel make stride 2880.
    EXPECT_EQ(image->width, 720); // NTSC 4:3 shown with square pixels
    EXPECT_EQ(image->height, 540);
    EXPECT_EQ(image->stride, image->width * 4);
    EXPECT_EQ(image->pixels.size(), size_t(image->stride) * image->height);

    preview->PreviewFullScreen("", true, 0);
    EXPECT_TRUE(surface->fullScreen());

    // With the only consumer gone the source closes, and the count must hold still for 200 ms
    // afterwards.
    preview->PreviewEnable("", false, false); // nothing consumes it any more
    EXPECT_TRUE(test::waitFor([&] { return live->ObjectStateGet() == eMS_Closed; }));
    const int before = surface->received();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(surface->received(), before);
}

// The surface keeps every picture; at 30000/1001 frames per second, 500 ms offers about 15 more,
// yet the count must stay at 3 while the source keeps running.
TEST_F(LiveTest, SlowSurfaceHoldsAtMostThreePictures) {
    auto preview = query<IMPreview>(live);
    auto surface = std::make_shared<HoldingSurface>(true);
    preview->PreviewWindowSet("", surface);
    preview->PreviewEnable("", false, true);
    ASSERT_TRUE(test::waitFor([&] { return surface->received() >= 3; }));
    std::this_thread::sleep_for(500ms); // ~15 more frames offered, none taken
    EXPECT_EQ(surface->received(), 3);
    EXPECT_EQ(live->ObjectStateGet(), eMS_Running);
}

// Changes the audio format, four device attributes and the video format (NTSC from SetUp), saves
// to a file, then loads that file into a second source that starts at 1080i59.94.
TEST_F(LiveTest, PersistRoundTripRestoresDevicesFormatsAndSettings) {
    auto dev = query<IMDevice>(live);
    M_AUD_PROPS a;
    const int lastAudio = format->FormatAudioGetCount(eMFT_Input) - 1;
    const std::string audioName = format->FormatAudioGetByIndex(eMFT_Input, lastAudio, a);
    ASSERT_TRUE(format->FormatAudioSet(eMFT_Input, a));
    const std::vector<std::array<const char*, 3>> settings = {
        {"video", "pattern", "black"},
        {"video", "clock", "false"},
        {"ext_audio", "frequency", "440"},
        {"ext_audio", "level", "-6"},
    };
    // Each setting is a category, attribute name and value; every one must be accepted before
    // saving.
    for (const auto& [category, name, value] : settings)
        ASSERT_TRUE(dev->DevicePropsGet(category, "device")->AttributesStringSet(name, value))
            << name;
    const std::string path = dir.file("capture_card.xml");
    query<IMPersist>(live)->PersistSaveToFile("", path, "separate-files=true");

    auto other = engine->create("MLive");
    auto otherFormat = query<IMFormat>(other);
    M_VID_PROPS v;
    EXPECT_EQ(otherFormat->FormatVideoGet(eMFT_Input, v), "1080i59.94"); // a fresh source
    query<IMPersist>(other)->PersistLoad("", path, "");
    EXPECT_EQ(otherFormat->FormatVideoGet(eMFT_Input, v), "NTSC");
    EXPECT_EQ(otherFormat->FormatAudioGet(eMFT_Input, a), audioName);
    auto otherDev = query<IMDevice>(other);
    for (const char* category : {"video", "video::line-in", "ext_audio", "audio::line-in"})
        EXPECT_EQ(otherDev->DeviceGet(category), dev->DeviceGet(category)) << category;
    // is_set must be true after loading, so values restored as explicit settings are told apart
    // from defaults that merely match.
    for (const auto& [category, name, value] : settings) {
        const auto got = otherDev->DevicePropsGet(category, "device")->AttributesHave(name);
        EXPECT_TRUE(got.is_set) << name; // not the default
        EXPECT_EQ(got.value, dev->DevicePropsGet(category, "device")->AttributesHave(name).value)
            << name;
    }
}

// HTML, XML with another root element and a missing file are all refused with EngineError, as is
// saving into a folder that does not exist; none of this may change the current format.
TEST_F(LiveTest, PersistLoadRefusesWhatItDidNotWrite) {
    auto persist = query<IMPersist>(live);
    const std::string garbage = dir.file("garbage.xml");
    std::ofstream(garbage) << "<html><body>not ours";
    const std::string foreign = dir.file("foreign.xml");
    std::ofstream(foreign) << "<?xml version=\"1.0\"?><other/>";
    EXPECT_THROW(persist->PersistLoad("", garbage, ""), EngineError);
    EXPECT_THROW(persist->PersistLoad("", foreign, ""), EngineError);
    EXPECT_THROW(persist->PersistLoad("", dir.file("missing.xml"), ""), EngineError);
    EXPECT_THROW(persist->PersistSaveToFile("", dir.file("no/such/folder/x.xml"), ""), EngineError);
    M_VID_PROPS v;
    EXPECT_EQ(format->FormatVideoGet(eMFT_Input, v), "NTSC"); // untouched
}

// An audio-only preview starts the source; switching it off must return within a second, without
// waiting on an absent sound device.
TEST_F(LiveTest, AudioPreviewRunsTheSourceEvenWithoutASoundOutput) {
    auto preview = query<IMPreview>(live);
    preview->PreviewWindowSet("", std::make_shared<HoldingSurface>(false));
    preview->PreviewEnable("", true, false);
    EXPECT_EQ(live->ObjectStateGet(), eMS_Running);
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    preview->PreviewEnable("", false, false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s); // no wait on a missing device
    EXPECT_TRUE(test::waitFor([&] { return live->ObjectStateGet() == eMS_Closed; }));
}

// The setup dialog's property buttons open the attribute editor on these sets.
TEST_F(LiveTest, BuiltInDeviceSettingsApplyAtOnceWhileCapturing) {
    // The "device" attribute sets of the test signal and the test tone, as the setup dialog's
    // property buttons open them.
    auto device = query<IMDevice>(live);
    auto signal = device->DevicePropsGet("video", "device");
    auto tone = device->DevicePropsGet("ext_audio", "device");
    ASSERT_NE(signal, nullptr);
    ASSERT_NE(tone, nullptr);
    struct Described {
        std::shared_ptr<IMAttributes> set;
        const char *name, *type, *def;
    };
    // Each attribute reports its type and default, reads as the default, and counts as not set
    // until something sets it.
    for (const auto& d :
         {Described{signal, "pattern", "option_fixed", "smptehdbars"},
          Described{signal, "clock", "bool", "true"}, Described{tone, "frequency", "int", "1000"},
          Described{tone, "level", "double", "-20.0"}}) {
        EXPECT_EQ(d.set->AttributesInfoGet(d.name, eMIT_Type), d.type) << d.name;
        EXPECT_EQ(d.set->AttributesInfoGet(d.name, eMIT_Default), d.def) << d.name;
        EXPECT_EQ(d.set->AttributesHave(d.name).value, d.def) << d.name;
        EXPECT_FALSE(d.set->AttributesHave(d.name).is_set) << d.name;
    }
    EXPECT_EQ(signal->AttributesInfoGetCount(), 2);
    EXPECT_NE(signal->AttributesInfoGet("pattern", eMIT_Values).find("smptebars,"),
              std::string::npos);
    struct Refused {
        std::shared_ptr<IMAttributes> set;
        const char *name, *value;
    };
    // Each value is refused and leaves the stored one as it was, so the tone's frequency still
    // reads 1000 afterwards.
    for (const auto& r : {Refused{signal, "pattern", "plaid"}, Refused{signal, "clock", "maybe"},
                          Refused{tone, "frequency", "5"}, Refused{tone, "frequency", "1k"},
                          Refused{tone, "level", "3"}, Refused{tone, "nonsense", "1"}}) {
        EXPECT_FALSE(r.set->AttributesStringSet(r.name, r.value)) << r.name << "=" << r.value;
    }
    EXPECT_EQ(tone->AttributesHave("frequency").value, "1000");
    // The built-ins open no input format: their stream pages are empty, not missing.
    ASSERT_NE(device->DevicePropsGet("video", "stream"), nullptr);
    EXPECT_EQ(device->DevicePropsGet("ext_audio", "stream")->AttributesInfoGetCount(), 0);
    EXPECT_EQ(device->DevicePropsGet("video::line-in", "device"), nullptr);
    EXPECT_EQ(device->DevicePropsGet("video", "page"), nullptr);

    auto preview = query<IMPreview>(live);
    auto surface = std::make_shared<HoldingSurface>(false);
    preview->PreviewWindowSet("", surface);
    preview->PreviewEnable("", false, true);
    ASSERT_TRUE(test::waitFor([&] { return surface->received() >= 3; }));
    // Middle of the picture: a bright bar of the default pattern; black once changed.
    auto centre = [&] {
        auto image = surface->last();
        const size_t at = size_t(image->height / 3) * image->stride + size_t(image->width / 2) * 4;
        return int(image->pixels[at]) + image->pixels[at + 1] + image->pixels[at + 2];
    };
    EXPECT_GT(centre(), 150);
    EXPECT_TRUE(signal->AttributesStringSet("clock", "false"));
    EXPECT_TRUE(signal->AttributesStringSet("pattern", "black"));
    EXPECT_TRUE(signal->AttributesHave("pattern").is_set);
    const int shown = surface->received();
    // More than two new pictures must arrive, so the check cannot pass on a picture painted before
    // the change.
    EXPECT_TRUE(test::waitFor([&] { return surface->received() > shown + 2 && centre() < 30; }));
    EXPECT_EQ(live->ObjectStateGet(), eMS_Running);

    // The level is stored as a double, so "-6" reads back as "-6.0"; the meter must come within 1
    // dB of -6 while capture continues.
    EXPECT_TRUE(tone->AttributesStringSet("level", "-6"));
    EXPECT_TRUE(tone->AttributesStringSet("frequency", "440"));
    auto track = query<IMAudio>(live)->AudioTrackGetByIndex(0);
    M_AUDIO_TRACK_LOUDNESS in, out;
    EXPECT_TRUE(test::waitFor([&] {
        track->TrackLoudnessGet(in, out);
        return std::abs(out.arrVUMeter[0] + 6.0) < 1.0;
    })) << out.arrVUMeter[0];
    EXPECT_EQ(tone->AttributesHave("level").value, "-6.0");
    preview->PreviewEnable("", false, false);
}

// The test signal keeps its running clock in a program that took a Portuguese locale (the
// clock's box colour holds a number that FFmpeg reads).
TEST(Live, TestSignalClockRunsInAPortugueseProgram) {
    // PortugueseLocale switches the process locale for its lifetime, so numbers are written with a
    // decimal comma while it is active.
    test::PortugueseLocale portuguese;
    ASSERT_TRUE(portuguese.active()) << "the locale pt_BR.UTF-8 is not generated";
    auto engine = Engine::create();
    auto live = test::liveIn(engine, "NTSC");
    auto preview = query<IMPreview>(live);
    auto surface = std::make_shared<HoldingSurface>(false);
    preview->PreviewWindowSet("", surface);
    preview->PreviewEnable("", false, true);
    ASSERT_TRUE(test::waitFor([&] { return surface->received() >= 3; }));
    const auto before = surface->last();
    std::this_thread::sleep_for(1100ms);
    const auto after = surface->last();
    ASSERT_NE(before, after);
    // The bars stand still; only the clock in the top quarter moves from second to second:
    // a changed digit turns hundreds of its pixels from white to the box's dark or back.
    int changed = 0;
    // Counts bytes in the top quarter that changed by more than 64 between two pictures 1.1 s
    // apart, long enough for the clock to tick at least once.
    for (int y = 0; y < before->height / 4; ++y)
        for (int x = 0; x < 4 * before->width; ++x) {
            const std::size_t at = std::size_t(y) * before->stride + x;
            changed += std::abs(int(before->pixels[at]) - int(after->pixels[at])) > 64;
        }
    EXPECT_GT(changed, 200);
    preview->PreviewEnable("", false, false);
}

namespace {

// Acts on its own live source from the source's own thread, as a careless station might.
class SelfActing : public IMCallback {
  public:
    // Restart switches the format to PAL, which restarts the capture; Close closes the source.
    enum class Act { Restart, Close };
    SelfActing(std::weak_ptr<IMObject> live, Act act) : live_(std::move(live)), act_(act) {}

    void OnEvent(std::int64_t, const std::string&, const std::string&, const std::string&,
                 const std::shared_ptr<IMObject>&) override {}
    // Runs on the live source's capture thread.
    void OnFrame(std::int64_t, const std::string&, const MFrameInfo& frame) override {
        // Every frame time is recorded; the action runs only when the fifth one arrives, and the
        // count never returns to 5, so it runs once.
        std::lock_guard lock(mutex_);
        times_.push_back(frame.time_s);
        if (times_.size() != 5)
            return;
        // If the source has already gone, lock returns null and nothing is done.
        auto live = live_.lock();
        if (!live)
            return;
        if (act_ == Act::Close) {
            live->ObjectClose();
            return;
        }
        // The loop does not stop at the match; it sets PAL and then keeps scanning the rest of the
        // list.
        auto format = query<IMFormat>(live);
        for (int i = 0; i < format->FormatVideoGetCount(eMFT_Input); ++i) {
            M_VID_PROPS p;
            if (format->FormatVideoGetByIndex(eMFT_Input, i, p) == "PAL")
                format->FormatVideoSet(eMFT_Input, p); // restarts the capture
        }
    }
    // Returns a copy, so the test can read it while frames keep arriving.
    std::vector<double> times() const {
        std::lock_guard lock(mutex_);
        return times_;
    }

  private:
    std::weak_ptr<IMObject> live_;
    Act act_;
    mutable std::mutex mutex_;
    std::vector<double> times_;
};

} // namespace

// A restart asked from the source's own callback runs the new capture in place of the old
// one: from then on there is one clock, never two loops side by side.
TEST(LiveCallback, RestartFromItsOwnCallbackKeepsOneCaptureLoop) {
    // Counts the frames whose time is not later than the one before. For example, 0, 0.033 … 0.133
    // followed by 0 again counts one restart; a second loop running alongside would count many.
    auto engine = Engine::create();
    auto live = engine->create("MLive");
    auto cb = std::make_shared<SelfActing>(live, SelfActing::Act::Restart);
    live->ObjectCallbackSet(cb, 1);
    live->ObjectStart(nullptr);
    ASSERT_TRUE(test::waitFor([&] { return cb->times().size() > 40; }, 20s));
    live->ObjectClose();
    const auto t = cb->times();
    // The restart numbers from 0 again, once; after it every frame is later than the last.
    std::size_t restarts = 0;
    for (std::size_t i = 1; i < t.size(); ++i)
        restarts += t[i] <= t[i - 1];
    EXPECT_EQ(restarts, 1u);
    EXPECT_EQ(live->ObjectStateGet(), eMS_Closed);
}

// A close from the source's own callback stops it without waiting on itself; the next start
// from outside runs it again and a close from outside ends it.
TEST(LiveCallback, CloseFromItsOwnCallbackStopsAndStartsAgain) {
    auto engine = Engine::create();
    auto live = engine->create("MLive");
    auto cb = std::make_shared<SelfActing>(live, SelfActing::Act::Close);
    live->ObjectCallbackSet(cb, 1);
    live->ObjectStart(nullptr);
    // The callback closes the source on the fifth frame; after that, 300 ms must pass with no new
    // frame.
    ASSERT_TRUE(test::waitFor([&] { return live->ObjectStateGet() == eMS_Closed; }, 20s));
    const std::size_t atClose = cb->times().size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(cb->times().size(), atClose);
    // The fifth-frame action has already fired, so this second run is not closed by the callback
    // and must deliver more than five further frames.
    live->ObjectStart(nullptr);
    EXPECT_TRUE(test::waitFor([&] { return cb->times().size() > atClose + 5; }, 20s));
    live->ObjectClose();
    EXPECT_EQ(live->ObjectStateGet(), eMS_Closed);
}

#include "engine/engine.h"

#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

using namespace zj8;
using namespace std::chrono_literals;

using test::liveIn;

TEST(WriterConfig, FormatsSayWhichOnesStream) {
    auto config = query<IMConfig>(Engine::create()->create("MWriter"));
    struct Case {
        const char* format;
        bool network;
        const char* extension;
    };
    for (const Case& c : {Case{"avi", false, "avi"}, Case{"mp4", false, "mp4"},
                          Case{"mpegts", true, "ts"}, Case{"flv", true, "flv"}}) {
        auto attrs = config->ConfigSet("format", c.format);
        ASSERT_NE(attrs, nullptr) << c.format;
        EXPECT_EQ(attrs->AttributesBoolGet("network"), c.network) << c.format;
        EXPECT_NE(attrs->AttributesHave("extensions").value.find(c.extension), std::string::npos)
            << c.format;
        EXPECT_EQ(config->ConfigGet("format").name, c.format);
    }
    EXPECT_THROW(config->ConfigSet("format", "no-such-muxer"), EngineError);
    EXPECT_THROW(config->ConfigSet("format::nonsense", "avi"), EngineError);
    EXPECT_THROW(config->ConfigGet("format").attributes->AttributesBoolGet("no-such"), EngineError);
}

TEST(WriterConfig, EncoderListsFollowTheFormat) {
    auto config = query<IMConfig>(Engine::create()->create("MWriter"));
    auto names = [&](const std::string& type) {
        std::vector<std::string> out;
        for (int i = 0; i < config->ConfigGetCount(type); ++i)
            out.push_back(config->ConfigGetByIndex(type, i));
        return out;
    };
    auto has = [](const std::vector<std::string>& list, const std::string& n) {
        return std::find(list.begin(), list.end(), n) != list.end();
    };
    config->ConfigSet("format", "avi");
    EXPECT_TRUE(has(names("format::video"), "mpeg2video"));
    EXPECT_TRUE(has(names("format::audio"), "mp2"));
    // Choosing a format also chooses its first encoders.
    EXPECT_EQ(config->ConfigGet("format::video").name, names("format::video").front());
    config->ConfigSet("format", "flv");
    EXPECT_FALSE(has(names("format::video"), "mpeg2video"));
    EXPECT_THROW(config->ConfigSet("format::video", "mpeg2video"), EngineError);
    EXPECT_EQ(config->ConfigGetByIndex("format::video", 99), "");
}

TEST(WriterConfig, EncoderAttributesComeFromItsOptions) {
    auto config = query<IMConfig>(Engine::create()->create("MWriter"));
    config->ConfigSet("format", "avi");
    auto video = config->ConfigSet("format::video", "mpeg2video");
    ASSERT_GT(video->AttributesInfoGetCount(), 10);
    bool listed = false;
    for (int i = 0; i < video->AttributesInfoGetCount(); ++i)
        listed |= video->AttributesInfoGetByIndex(i) == "b";
    EXPECT_TRUE(listed);

    EXPECT_NE(video->AttributesInfoGet("b", eMIT_Help).find("bitrate"), std::string::npos);
    EXPECT_EQ(video->AttributesInfoGet("b", eMIT_Type), "int64");
    EXPECT_FALSE(video->AttributesInfoGet("b", eMIT_Default).empty());
    // An option with named values: macroblock decision.
    EXPECT_EQ(video->AttributesInfoGet("mbd", eMIT_Type).rfind("option", 0), 0u);
    EXPECT_EQ(video->AttributesInfoGet("mbd", eMIT_Values), "simple,bits,rd");
    EXPECT_EQ(video->AttributesInfoGet("no-such", eMIT_Help), "");

    // Unset, an attribute reads its default; set, its value. Bad values are refused.
    EXPECT_FALSE(video->AttributesHave("mbd").is_set);
    EXPECT_TRUE(video->AttributesStringSet("mbd", "rd"));
    EXPECT_EQ(video->AttributesHave("mbd").value, "rd");
    EXPECT_FALSE(video->AttributesStringSet("mbd", "sideways"));
    EXPECT_EQ(video->AttributesHave("mbd").value, "rd");
    EXPECT_FALSE(video->AttributesStringSet("no-such", "1"));
    EXPECT_TRUE(video->AttributesStringSet("b", "20000K"));

    auto audio = config->ConfigSet("format::audio", "mp2");
    EXPECT_TRUE(audio->AttributesStringSet("b", "64K"));
    EXPECT_EQ(config->ConfigGetAll(), "format='avi' video::codec='mpeg2video' video::mbd='rd' "
                                      "video::b='20000K' audio::codec='mp2' audio::b='64K'");
}

TEST(WriterConfig, ParameterLineRoundTripsThroughWriterNameSet) {
    auto engine = Engine::create();
    auto writer = engine->create("MWriter");
    const std::string line = "format='mpegts' video::codec='mpeg2video' video::b='2M' "
                             "audio::codec='mp2' audio::b='128K'";
    query<IMWriter>(writer)->WriterNameSet("udp://127.0.0.1:1234", line);
    EXPECT_EQ(query<IMConfig>(writer)->ConfigGetAll(), line);
    EXPECT_EQ(query<IMWriter>(writer)->WriterNameGet(), "udp://127.0.0.1:1234");
    // Order within the line does not matter; the config attributes reach the same values.
    auto other = query<IMConfig>(engine->create("MWriter"));
    query<IMWriter>(other)->WriterNameSet("x.ts", "audio::b='128K' video::b='2M' format='mpegts' "
                                                  "audio::codec='mp2' video::codec='mpeg2video'");
    EXPECT_EQ(other->AttributesHave("video::b").value, "2M");
    EXPECT_EQ(other->AttributesHave("format").value, "mpegts");

    for (const char* bad : {"format='avi", "format", "=x", "format='nope'", "video::codec='nope'"})
        EXPECT_THROW(query<IMWriter>(writer)->WriterNameSet("x.avi", bad), EngineError) << bad;
}

struct Recording {
    const char* name;
    const char* liveFormat;
    const char* file;
    const char* line;
    const char* videoCodec;
    const char* audioCodec;
    int width;
    const char* displayAr;
};

void PrintTo(const Recording& r, std::ostream* os) {
    *os << r.name;
}

class WriterRecording : public ::testing::TestWithParam<Recording> {};

// Five seconds of the test signal, judged by ffprobe and by the engine's own probe.
TEST_P(WriterRecording, FiveSecondsOfTheTestSignal) {
    const Recording& r = GetParam();
    test::TempDir dir;
    auto engine = Engine::create();
    auto live = liveIn(engine, r.liveFormat);
    auto writer = engine->create("MWriter");
    const std::string file = dir.file(r.file);
    query<IMWriter>(writer)->WriterNameSet(file, r.line);
    writer->ObjectStart(live);
    ASSERT_EQ(writer->ObjectStateGet(), eMS_Running)
        << query<IMProps>(writer)->PropsGet("stat::error");
    EXPECT_EQ(live->ObjectStateGet(), eMS_Running); // the writer's demand starts the source
    std::this_thread::sleep_for(5s);
    auto props = query<IMProps>(writer);
    EXPECT_GT(std::stod(props->PropsGet("stat::video_time")), 4.0);
    writer->ObjectClose();
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Closed);
    EXPECT_TRUE(test::waitFor([&] { return live->ObjectStateGet() == eMS_Closed; }));
    const double written = std::stod(props->PropsGet("stat::video_time"));
    EXPECT_NEAR(written, 5.0, 0.35);
    // The live queue drops rather than lags. Whatever a loaded machine sheds is counted:
    // every frame of the span is either written or dropped. (The benchmark holds the goal
    // of no drops at all on an idle machine.)
    const double rate = std::string(r.liveFormat) == "720p59.94" ? 60000.0 / 1001 : 30000.0 / 1001;
    const double frames = std::stod(props->PropsGet("stat::frames"));
    const double dropped = std::stod(props->PropsGet("stat::dropped"));
    EXPECT_GE(frames + dropped, std::round(written * rate));
    EXPECT_LE(dropped, frames / 5);
    const auto probe = test::ffprobe(file);
    ASSERT_EQ(probe.exitCode, 0);
    const int v = probe.stream("video"), a = probe.stream("audio");
    ASSERT_GE(v, 0);
    ASSERT_GE(a, 0);
    const std::string vs = "streams.stream." + std::to_string(v) + ".";
    EXPECT_EQ(probe.get(vs + "codec_name"), r.videoCodec);
    EXPECT_EQ(probe.get("streams.stream." + std::to_string(a) + ".codec_name"), r.audioCodec);
    EXPECT_EQ(probe.number(vs + "width"), r.width);
    const double frame = 1001.0 / 30000.0 * (std::string(r.liveFormat) == "720p59.94" ? 0.5 : 1.0);
    const double duration = probe.number(vs + "duration") > 0 ? probe.number(vs + "duration")
                                                              : probe.number("format.duration");
    EXPECT_NEAR(duration, written, frame + 1e-3);

    // The engine's probe of the same file.
    auto probePlaylist = engine->create("MPlaylist");
    query<IMFile>(probePlaylist)->FileNameSet(file, "");
    auto item = query<IMPlaylist>(probePlaylist)->PlaylistGetByIndex(0);
    ASSERT_NE(item, nullptr);
    auto itemProps = query<IMProps>(item);
    EXPECT_EQ(itemProps->PropsGet("file::info::video.0::codec_name"), r.videoCodec);
    EXPECT_EQ(itemProps->PropsGet("file::info::video.0::width"), std::to_string(r.width));
    EXPECT_EQ(itemProps->PropsGet("file::info::video.0::display_ar"), r.displayAr);
    EXPECT_EQ(itemProps->PropsGet("file::info::size"),
              std::to_string(std::filesystem::file_size(file)));
    EXPECT_NEAR(std::stod(itemProps->PropsGet("file::info::video.0::duration")), duration, frame);
    query<IMFile>(probePlaylist)->FileNameSet("", "");
    EXPECT_EQ(query<IMPlaylist>(probePlaylist)->PlaylistGetCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, WriterRecording,
    ::testing::Values(
        Recording{"AviMpeg2", "NTSC", "rec.avi",
                  "format='avi' video::codec='mpeg2video' video::b='8000K' audio::codec='mp2' "
                  "audio::b='192K'",
                  "mpeg2video", "mp2", 720, "4:3"},
        Recording{"Mp4H264", "720p59.94", "rec.mp4",
                  "format='mp4' video::codec='libx264' video::preset='veryfast' audio::codec='aac'",
                  "h264", "aac", 1280, "16:9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Writer, TargetThatCannotBeOpenedGivesTheErrorStateAndItsReason) {
    test::TempDir dir;
    auto engine = Engine::create();
    auto live = liveIn(engine, "NTSC");
    auto writer = engine->create("MWriter");
    const std::string target = dir.file("no-such-folder/rec.avi");
    query<IMWriter>(writer)->WriterNameSet(target, "format='avi'");
    writer->ObjectStart(live);
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Error);
    const std::string reason = query<IMProps>(writer)->PropsGet("stat::error");
    EXPECT_NE(reason.find(target), std::string::npos) << reason;
    EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;
    EXPECT_EQ(live->ObjectStateGet(), eMS_Closed); // a failed writer does not run the source

    // A later good start clears the error.
    query<IMWriter>(writer)->WriterNameSet(dir.file("ok.avi"), "");
    writer->ObjectStart(live);
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Running);
    EXPECT_EQ(query<IMProps>(writer)->PropsGet("stat::error"), "");
    writer->ObjectClose();
}

TEST(Writer, StartNeedsATargetAndASource) {
    test::TempDir dir;
    auto engine = Engine::create();
    auto live = liveIn(engine, "NTSC");
    auto writer = engine->create("MWriter");
    writer->ObjectStart(live); // no target yet
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Error);
    EXPECT_FALSE(query<IMProps>(writer)->PropsGet("stat::error").empty());

    query<IMWriter>(writer)->WriterNameSet(dir.file("x.avi"), "");
    writer->ObjectStart(engine->create("MWriter")); // a writer is no source
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Error);
    writer->ObjectStart(nullptr);
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Error);
}

TEST(Writer, EmptyTargetEndsTheFileAndKeepsTheSettings) {
    test::TempDir dir;
    auto engine = Engine::create();
    auto live = liveIn(engine, "NTSC");
    auto writer = engine->create("MWriter");
    auto props = query<IMProps>(writer);
    props->PropsSet("rate_control", "true");
    props->PropsSet("pull_mode", "false");
    const std::string file = dir.file("short.avi");
    query<IMWriter>(writer)->WriterNameSet(file, "format='avi' video::codec='mpeg2video'");
    writer->ObjectStart(live);
    std::this_thread::sleep_for(1s);
    query<IMWriter>(writer)->WriterNameSet("", "");
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Closed);
    const auto probe = test::ffprobe(file);
    ASSERT_EQ(probe.exitCode, 0);
    EXPECT_NEAR(probe.number("format.duration"), 1.0, 0.3);
    EXPECT_EQ(props->PropsGet("rate_control"), "true");
    EXPECT_EQ(query<IMConfig>(writer)->ConfigGet("format::video").name, "mpeg2video");
}

TEST(Writer, SourceFormatChangeMidRecordingKeepsTheFileGoing) {
    test::TempDir dir;
    auto engine = Engine::create();
    auto live = liveIn(engine, "NTSC");
    auto writer = engine->create("MWriter");
    const std::string file = dir.file("switch.avi");
    query<IMWriter>(writer)->WriterNameSet(
        file, "format='avi' video::codec='mpeg2video' audio::codec='mp2'");
    writer->ObjectStart(live);
    std::this_thread::sleep_for(1s);
    auto format = query<IMFormat>(live);
    for (int i = 0; i < format->FormatVideoGetCount(eMFT_Input); ++i) {
        M_VID_PROPS p;
        if (format->FormatVideoGetByIndex(eMFT_Input, i, p) == "PAL")
            format->FormatVideoSet(eMFT_Input, p); // the source restarts in the new format
    }
    std::this_thread::sleep_for(1s);
    writer->ObjectClose();
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Closed)
        << query<IMProps>(writer)->PropsGet("stat::error");
    const auto probe = test::ffprobe(file);
    ASSERT_EQ(probe.exitCode, 0);
    EXPECT_EQ(probe.number("streams.stream.0.width"), 720);
    EXPECT_EQ(probe.number("streams.stream.0.height"), 480); // the file keeps its first size
    EXPECT_NEAR(probe.number("format.duration"), 2.0, 0.4);
}

// What the setup dialog and the streaming frame rely on, for every format the writer lists.
TEST(WriterConfig, EveryFormatAnswersNetworkExtensionsAndRoundTripsItsLine) {
    auto engine = Engine::create();
    auto config = query<IMConfig>(engine->create("MWriter"));
    // The streaming frame's address prefill by position among the network formats.
    const std::vector<std::string> prefill = {"rtmp://", "udp://",  "rtsp://",
                                              "rtmp://", "rtmp://", "http://"};
    std::vector<std::string> network;
    const int formats = config->ConfigGetCount("format");
    ASSERT_GT(formats, 5);
    for (int i = 0; i < formats; ++i) {
        const std::string name = config->ConfigGetByIndex("format", i);
        auto attrs = config->ConfigSet("format", name);
        bool streams = false;
        ASSERT_NO_THROW(streams = attrs->AttributesBoolGet("network")) << name;
        const std::string extensions = attrs->AttributesHave("extensions").value;
        EXPECT_EQ(extensions.find(' '), std::string::npos) << name << ": " << extensions;
        if (streams) {
            EXPECT_LT(network.size(), prefill.size()) << name << ": no scheme for its position";
            if (network.size() < prefill.size()) {
                EXPECT_EQ(attrs->AttributesHave("protocol").value, prefill[network.size()]) << name;
            }
            network.push_back(name);
        } else {
            EXPECT_FALSE(extensions.empty()) << name;
        }
        for (int v = 0; v < config->ConfigGetCount("format::video"); ++v) {
            for (int a = 0; a < std::max(1, config->ConfigGetCount("format::audio")); ++a) {
                config->ConfigSet("format", name);
                const std::string vname = config->ConfigGetByIndex("format::video", v);
                auto video = config->ConfigSet("format::video", vname);
                // The frame's and the setup dialog's bitrate forms, and the frame's size.
                EXPECT_TRUE(video->AttributesStringSet("b", "20000K")) << vname;
                EXPECT_TRUE(video->AttributesStringSet("b", "2M")) << vname;
                EXPECT_TRUE(video->AttributesStringSet("video_size", "640X360")) << vname;
                if (config->ConfigGetCount("format::audio") > 0) {
                    auto audio = config->ConfigSet("format::audio",
                                                   config->ConfigGetByIndex("format::audio", a));
                    EXPECT_TRUE(audio->AttributesStringSet("b", "128K"));
                }
                const std::string line = config->ConfigGetAll();
                auto writer = engine->create("MWriter");
                ASSERT_NO_THROW(query<IMWriter>(writer)->WriterNameSet("target", line)) << line;
                EXPECT_EQ(query<IMConfig>(writer)->ConfigGetAll(), line);
            }
        }
    }
    EXPECT_EQ(network.size(), prefill.size());
    // The streaming frame's line at its creation is accepted as it stands.
    auto writer = engine->create("MWriter");
    query<IMWriter>(writer)->WriterNameSet("udp://127.0.0.1:1234",
                                           "format='mpegts' protocol='udp://' \n"
                                           "video::codec='mpeg2video' video::b='2M' \n"
                                           "audio::codec='libmp3lame' audio::b='128K'");
    EXPECT_EQ(query<IMConfig>(writer)->ConfigGetAll(),
              "format='mpegts' video::codec='mpeg2video' video::b='2M' "
              "audio::codec='libmp3lame' audio::b='128K'");
    EXPECT_FALSE(query<IMConfig>(writer)
                     ->ConfigSet("format::video", "mpeg2video")
                     ->AttributesStringSet("video_size", "wide"));
}

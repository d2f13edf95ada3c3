// What FFmpeg's log and the engine's error texts show of an address's password and of a
// peer's control characters, read from this process's real standard error.

#include "engine/engine.h"

#include "stderrcapture.h"
#include "support.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <sys/socket.h>

using namespace zj8;

namespace {

// Both tests search for the prefix "TopSecret" rather than the whole value, so any part of the
// password left behind also fails.
const std::string kPassword = "TopSecret99";

struct Logged {
    const char* name;
    // Filler widths in the cases place the password at chosen byte offsets. With 4070 'x', the
    // password starts at byte 4087 and ends at byte 4097, so it spans offset 4096.
    std::string line;  // as FFmpeg is given it, without its line break
    std::string shown; // what must reach standard error, line break included
};

// Only the name is printed, so a failure message names the case instead of printing a line of
// 20000 characters.
std::ostream& operator<<(std::ostream& out, const Logged& l) {
    return out << l.name;
}

class FfmpegLog : public ::testing::TestWithParam<Logged> {
  protected:
    // The fixture builds this member before the test body runs, so `av_log` in the body already
    // goes through the engine's callback.
    std::shared_ptr<Engine> engine = Engine::create(); // sets the log's callback
};

} // namespace

TEST_P(FfmpegLog, ShowsTheWholeLineWithoutPasswordOrControlCharacters) {
    const Logged& c = GetParam();
    std::string logged;
    {
        StderrCapture capture;
        // The line is passed as the argument of "%s", not as the format, so the '%' in the encoded
        // cases reaches the callback unchanged. The "\n" added here is why every `shown` ends with
        // one.
        av_log(nullptr, AV_LOG_ERROR, "%s\n", c.line.c_str());
        logged = capture.text();
    }
    // At most 300 characters are printed, which keeps the 20000-character case readable.
    EXPECT_EQ(logged.find("TopSecret"), std::string::npos) << logged.substr(0, 300);
    EXPECT_EQ(logged, c.shown);
}

// The expected texts show the rules. ESC and BEL become '?', while DEL, tab and CR pass through.
// Percent-encoded addresses are cleaned whatever the case of their hex digits. An '@' with no
// address before it ("[tcp @ ...]", "a@b") stays.
INSTANTIATE_TEST_SUITE_P(
    Lines, FfmpegLog,
    ::testing::Values(
        Logged{"cut_inside_the_password",
               std::string(4070, 'x') + " rtmp://operator:" + kPassword + "@host/live",
               std::string(4070, 'x') + " rtmp://host/live\n"},
        Logged{"far_longer_than_any_buffer",
               std::string(20000, 'y') + " rtmp://operator:" + kPassword + "@host/live done",
               std::string(20000, 'y') + " rtmp://host/live done\n"},
        Logged{"login_with_a_blank",
               "Opening 'rtmp://the operator:" + kPassword + "@host/live' for writing",
               "Opening 'rtmp://host/live' for writing\n"},
        Logged{"login_with_a_quote",
               "Opening 'rtmp://o'neil:" + kPassword + "@host/live' for writing",
               "Opening 'rtmp://host/live' for writing\n"},
        Logged{"password_with_a_double_quote_and_at",
               "cannot open \"rtmp://ana:Top\"Secret99@@host/live\"",
               "cannot open \"rtmp://host/live\"\n"},
        Logged{"encoded_inside_another",
               "GET http://relay/?to=rtmp%3A%2F%2Fu%3A" + kPassword + "%40h2%2Flive HTTP/1.1",
               "GET http://relay/?to=rtmp%3A%2F%2Fh2%2Flive HTTP/1.1\n"},
        Logged{"encoded_in_lower_case", "to=rtmp%3a%2f%2fu%3a" + kPassword + "%40h2",
               "to=rtmp%3a%2f%2fh2\n"},
        Logged{"object_names_are_no_login",
               "[tcp @ 0x55d0] Connection to rtmp://u:" + kPassword + "@host failed [flv @ 0x1]",
               "[tcp @ 0x55d0] Connection to rtmp://host failed [flv @ 0x1]\n"},
        Logged{"two_addresses",
               "rtmp://a:" + kPassword + "@one/x -> rtmp://b:" + kPassword + "@two/y",
               "rtmp://one/x -> rtmp://two/y\n"},
        Logged{"control_characters_of_a_peer", "Server error: \x1b[2J\x07gone\x7f\tnow\r",
               "Server error: ?[2J?gone\x7f\tnow\r\n"},
        Logged{"no_address", "nothing to hide: a@b", "nothing to hide: a@b\n"}),
    [](const ::testing::TestParamInfo<Logged>& info) { return std::string(info.param.name); });

// A writer's error names its address without the login, and a peer's control characters
// never reach the station's screen or log.
TEST(EngineErrorText, HasNoPasswordNorControlCharacters) {
    auto engine = Engine::create();
    // The writer needs a running source to start from.
    auto live = test::liveIn(engine, "NTSC");
    auto writer = engine->create("MWriter");
    // Nobody listens on this free port, so opening the writer fails and it ends in the error
    // state.
    const std::string port = std::to_string(test::freePort(SOCK_STREAM));
    // The login contains a blank and the path contains ESC, so the error text has both a password
    // and a control character to clean.
    query<IMWriter>(writer)->WriterNameSet("rtmp://the operator:" + kPassword +
                                               "@127.0.0.1:" + port + "/live/\x1b[2Jx",
                                           "format='flv' video::codec='libx264'");
    writer->ObjectStart(live);
    ASSERT_TRUE(test::waitFor([&] { return writer->ObjectStateGet() == eMS_Error; }));
    const std::string error = query<IMProps>(writer)->PropsGet("stat::error");
    EXPECT_EQ(error.find("TopSecret"), std::string::npos) << error;
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
    // The address itself survives, port included. Only the login is removed and ESC is replaced by
    // '?'.
    EXPECT_NE(error.find("rtmp://127.0.0.1:" + port + "/live/?[2Jx"), std::string::npos) << error;
    writer->ObjectClose();
}

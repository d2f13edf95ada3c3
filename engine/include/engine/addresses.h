#pragma once

#include <string>
#include <string_view>

namespace zj8 {

// `text` with the user information ("user:password@") of every address in it removed, so
// that a message or log line never shows a password: "cannot open rtmp://u:p@host/live"
// gives "cannot open rtmp://host/live". An address runs from its "://" to the next blank
// or quote; its user information ends at the last "@" before that, whatever the password
// holds. Engine messages and FFmpeg's log lines pass through it.
std::string withoutUserInfo(std::string_view text);

} // namespace zj8

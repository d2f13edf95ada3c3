#pragma once

#include <string>
#include <string_view>

namespace zj8 {

// `text` with the user information ("user:password@") of every address in it removed, so
// that a message or log line never shows a password: "cannot open rtmp://u:p@host/live"
// gives "cannot open rtmp://host/live". An address begins at its "://" (or, inside another
// address, at its encoded "%3A%2F%2F"); its user information ends at the last "@" (encoded:
// also "%40") followed by a host before the line's end or the next address, whatever the
// login and password hold. Text after an address with an "@" of its own may go with it.
std::string withoutUserInfo(std::string_view text);

// What engine messages and FFmpeg's log lines show: `text` without user information, and
// with control characters other than blanks and line breaks replaced by "?".
std::string printable(std::string_view text);

} // namespace zj8

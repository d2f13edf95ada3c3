#include "engine/addresses.h"

#include <cctype>

namespace zj8 {

namespace {

constexpr std::string_view kScheme = "://";
constexpr std::string_view kEncodedScheme = "%3A%2F%2F"; // an address inside another's query
constexpr std::string_view kEncodedAt = "%40";

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[at + i])) != word[i])
            return false;
    }
    return true;
}

// The next scheme separator from `from`, plain or percent-encoded; npos when none.
std::size_t nextScheme(std::string_view text, std::size_t from, std::size_t& length) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == ':' && text.substr(i, kScheme.size()) == kScheme) {
            length = kScheme.size();
            return i;
        }
        if (text[i] == '%' && startsWithNoCase(text, i, kEncodedScheme)) {
            length = kEncodedScheme.size();
            return i;
        }
    }
    return std::string_view::npos;
}

// A host name or address may begin here: "[tcp @ 0x55d0...]" has no host after its "@".
bool hostFollows(std::string_view text, std::size_t at) {
    if (at >= text.size())
        return false;
    const auto c = static_cast<unsigned char>(text[at]);
    return std::isalnum(c) || c == '[' || c >= 0x80;
}

} // namespace

std::string withoutUserInfo(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        std::size_t schemeLength = 0;
        const std::size_t scheme = nextScheme(text, from, schemeLength);
        if (scheme == std::string_view::npos)
            break;
        const std::size_t start = scheme + schemeLength;
        const bool encoded = schemeLength == kEncodedScheme.size();
        // A login typed with a blank or a quote would end the address early: its user
        // information may run up to the line's end or the next address.
        std::size_t ignored = 0;
        const std::size_t end =
            std::min(text.find_first_of("\r\n", start), nextScheme(text, start, ignored));
        const std::size_t stop = std::min(end, text.size());
        std::size_t userEnd = std::string_view::npos; // just past the last "@" before a host
        for (std::size_t i = start; i < stop; ++i) {
            std::size_t atLength = 0;
            if (text[i] == '@')
                atLength = 1;
            else if (encoded && text[i] == '%' && startsWithNoCase(text, i, kEncodedAt))
                atLength = kEncodedAt.size();
            if (atLength > 0 && i + atLength <= stop && hostFollows(text, i + atLength))
                userEnd = i + atLength;
        }
        out.append(text.substr(from, start - from));
        from = userEnd == std::string_view::npos ? start : userEnd;
    }
    out.append(text.substr(from));
    return out;
}

std::string printable(std::string_view text) {
    std::string out = withoutUserInfo(text);
    // As FFmpeg's own log: a peer's bytes never steer the terminal.
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x08 || (b > 0x0D && b < 0x20))
            c = '?';
    }
    return out;
}

} // namespace zj8

#include "engine/addresses.h"

namespace zj8 {

std::string withoutUserInfo(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        const std::size_t scheme = text.find("://", from);
        if (scheme == std::string_view::npos)
            break;
        const std::size_t start = scheme + 3;
        const std::size_t end = text.find_first_of(" \t\r\n'\"<>", start);
        const std::string_view address = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        out.append(text.substr(from, start - from));
        const std::size_t at = address.rfind('@');
        out.append(at == std::string_view::npos ? address : address.substr(at + 1));
        from = start + address.size();
    }
    out.append(text.substr(from));
    return out;
}

} // namespace zj8

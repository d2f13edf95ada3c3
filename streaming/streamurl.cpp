#include "streamurl.h"

#include <QUrl>

namespace zj8 {

namespace {

// Where the user information of `url` lies: between the scheme's "://" and the last "@"
// of the host part (which ends at the first "/", "?" or "#", as the network layer reads
// it). False when the address has none.
bool userInfo(const QString& url, qsizetype& start, qsizetype& end) {
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return false;
    start = scheme + 3;
    qsizetype hostEnd = url.size();
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(c, start);
        if (at >= 0 && at < hostEnd)
            hostEnd = at;
    }
    end = url.lastIndexOf(QLatin1Char('@'), hostEnd - 1);
    if (end >= start)
        return true;
    // An address no reader can parse (a login typed unencoded, "/" or "?" in its password):
    // what precedes its last "@" is taken for the login rather than kept in clear.
    if (QUrl(url, QUrl::StrictMode).isValid())
        return false;
    end = url.lastIndexOf(QLatin1Char('@'));
    return end >= start;
}

} // namespace

QString streamUrlWithoutPassword(const QString& url, QString* password) {
    password->clear();
    qsizetype start = 0;
    qsizetype end = 0;
    if (!userInfo(url, start, end))
        return url;
    const qsizetype colon = url.indexOf(QLatin1Char(':'), start);
    if (colon < 0 || colon > end)
        return url;
    *password = url.mid(colon + 1, end - colon - 1);
    return url.left(colon) + url.mid(end);
}

QString streamUrlWithPassword(const QString& url, const QString& password) {
    qsizetype start = 0;
    qsizetype end = 0;
    if (password.isEmpty() || !userInfo(url, start, end))
        return url;
    const qsizetype colon = url.indexOf(QLatin1Char(':'), start);
    if (colon >= 0 && colon < end)
        return url;
    return url.left(end) + QLatin1Char(':') + password + url.mid(end);
}

} // namespace zj8

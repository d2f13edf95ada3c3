#pragma once

#include <QString>

namespace zj8 {

// The password of a stream address's user:password@ part, kept apart so that it can go
// to the credential store while the rest of the address goes to the settings file. The
// password is kept as the address holds it (percent-encoded when the prefill wrote it).

// `url` without the password (user@ stays); the password goes to `password`, empty when
// the address carries none.
QString streamUrlWithoutPassword(const QString& url, QString* password);

// Puts `password` back into an address whose user@ part has none; other addresses, and
// an empty password, leave `url` as it is.
QString streamUrlWithPassword(const QString& url, const QString& password);

} // namespace zj8

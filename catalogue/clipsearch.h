#pragma once

#include <QString>

namespace zj8 {

// The longest text a search takes: more than any column but the details holds.
constexpr int kSearchTextMax = 255;

// What a typed or pasted search text searches for: control characters and halves of
// broken characters dropped, at most kSearchTextMax characters (never cutting one in two).
QString cleanSearchText(const QString& typed);

// The statement of the clip text search: every clip whose code, title, file, type, client
// or details holds the (cleaned) text, case folded for all of Unicode, in code order;
// accents count. An empty text gives every clip. With `textIndex` the clips' text index
// finds texts of three or more characters; shorter texts, and catalogues without the
// index, are matched by a scan that gives the same rows.
QString clipSearchStatement(const QString& typed, bool textIndex);

} // namespace zj8

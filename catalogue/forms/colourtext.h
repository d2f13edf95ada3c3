#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace zj8 {

// Colour texts as the media types keep them in FONT_COLOR and FONT_BACK_COLOR: one of
// twenty standard names ("clRed", read in any case), "$" with hexadecimal digits 00BBGGRR,
// or the same number in decimal. The empty text means the default colour.

// The colour a text names; std::nullopt for the empty text and for a text that is
// neither a standard name nor a number from 0 to $00FFFFFF.
std::optional<QColor> colourFromText(const QString& text);

// The text stored for a colour: its standard name when it is one of them, else
// "$00BBGGRR" with upper-case digits.
QString colourToText(const QColor& colour);

} // namespace zj8

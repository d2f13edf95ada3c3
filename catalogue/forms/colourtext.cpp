/*
 * Converts between colours and the texts that media types store for them. A case-insensitive
 * standard name is tried first, then a number, either decimal or hexadecimal after "$", whose low
 * byte is red, the next green and the next blue. Writing prefers a standard name and otherwise
 * gives eight upper-case hex digits in that same blue-green-red order.
 */
#include "colourtext.h"

#include <array>

namespace zj8 {

namespace {

struct NamedColour {
    const char* name;
    QRgb rgb;
};

// Kept as 0xRRGGBB so entries compare directly with a QRgb masked to its colour bytes; this is the
// reverse of the byte order in stored numbers.
constexpr std::array<NamedColour, 20> kNamedColours{{
    {"clBlack", 0x000000},   {"clMaroon", 0x800000}, {"clGreen", 0x008000},
    {"clOlive", 0x808000},   {"clNavy", 0x000080},   {"clPurple", 0x800080},
    {"clTeal", 0x008080},    {"clGray", 0x808080},   {"clSilver", 0xC0C0C0},
    {"clMedGray", 0xA0A0A4}, {"clRed", 0xFF0000},    {"clLime", 0x00FF00},
    {"clYellow", 0xFFFF00},  {"clBlue", 0x0000FF},   {"clFuchsia", 0xFF00FF},
    {"clAqua", 0x00FFFF},    {"clWhite", 0xFFFFFF},  {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xA6CAF0}, {"clCream", 0xFFFBF0},
}};

constexpr quint32 kLargestColour = 0x00FFFFFF;

bool isDigit(QChar c, int base)
{
    const char16_t u = c.toLower().unicode();
    return (u >= u'0' && u <= u'9') || (base == 16 && u >= u'a' && u <= u'f');
}

std::optional<quint32> numberOf(const QString& text)
{
    bool ok = false;
    quint64 value = 0;
    if (text.startsWith(QLatin1Char('$'))) {
        const QStringView digits = QStringView(text).mid(1);
        // toULongLong would also take a sign or blanks; a colour number has neither.
        for (QChar c : digits)
            if (!isDigit(c, 16))
                return std::nullopt;
        // A lone "$" leaves no digits, so the conversion fails and the text reads as no colour.
        value = digits.toULongLong(&ok, 16);
    } else {
        for (QChar c : text)
            if (!isDigit(c, 10))
                return std::nullopt;
        value = text.toULongLong(&ok, 10);
    }
    // The high byte names colours of the original platform's own palette; the station
    // never writes one, so such a number is read as no colour at all.
    if (!ok || value > kLargestColour)
        return std::nullopt;
    return static_cast<quint32>(value);
}

} // namespace

std::optional<QColor> colourFromText(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (const NamedColour& named : kNamedColours)
        if (text.compare(QLatin1String(named.name), Qt::CaseInsensitive) == 0)
            return QColor::fromRgb(named.rgb);
    const std::optional<quint32> bgr = numberOf(text);
    if (!bgr)
        return std::nullopt;
    // Example: "$000000FF" and "255" both give 0xFF, all of it in the low byte, hence pure red.
    return QColor(static_cast<int>(*bgr & 0xFF), static_cast<int>((*bgr >> 8) & 0xFF),
                  static_cast<int>((*bgr >> 16) & 0xFF));
}

QString colourToText(const QColor& colour)
{
    // The alpha byte is dropped so a translucent colour still matches its name.
    const QRgb rgb = colour.rgb() & 0xFFFFFF;
    for (const NamedColour& named : kNamedColours)
        if (named.rgb == rgb)
            return QLatin1String(named.name);
    // Example: red 1, green 2, blue 3 gives 0x030201 and the text "$00030201".
    const quint32 bgr = static_cast<quint32>(colour.blue()) << 16 |
                        static_cast<quint32>(colour.green()) << 8 |
                        static_cast<quint32>(colour.red());
    return QLatin1Char('$') + QStringLiteral("%1").arg(bgr, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace zj8

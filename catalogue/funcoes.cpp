/*
 * Formats and parses the station's texts: seconds become an HH:MM:SS:FF timecode, a time of day
 * becomes the locale's long time, engine numbers are read whatever their decimal separator, and
 * engine states become words. The functions are independent and keep no state. The ones that use
 * QLocale read the default locale at every call.
 */
#include "funcoes.h"

#include <QLocale>
#include <QStandardPaths>

#include <cmath>

namespace zj8 {

namespace {

// At least two digits; the minus sign is not counted among them.
QString twoDigits(long long n) {
    // The sign is stripped before padding and put back in front: -5 gives "05" and then "-05"; 123
    // stays "123", since the width is a minimum.
    const QString digits = QString::number(n < 0 ? -n : n).rightJustified(2, QLatin1Char('0'));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

} // namespace

QString segParaTimecode(double seconds) {
    // For 3725.5 seconds: s = 3725, hh = 1, mm = 62 - 60 = 2, ss = 3725 - 3600 - 120 = 5, and ff =
    // trunc(0.5 * 30 + 0.5) = 15, which gives "01:02:05:15".
    const long long s = static_cast<long long>(std::trunc(seconds));
    const long long hh = s / 3600;
    const long long mm = s / 60 - hh * 60;
    const long long ss = s - hh * 3600 - mm * 60;
    const long long ff =
        static_cast<long long>(std::trunc((seconds - std::trunc(seconds)) * 30 + 0.5));
    return twoDigits(hh) + QLatin1Char(':') + twoDigits(mm) + QLatin1Char(':') + twoDigits(ss) +
           QLatin1Char(':') + twoDigits(ff);
}

QString longTimeText(const QTime& time) {
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // 't' is Qt's time-zone field, which a QTime cannot fill; trimming drops the space it leaves,
    // so "h:mm:ss AP t" becomes "h:mm:ss AP".
    format.remove(QLatin1Char('t'));
    return QLocale().toString(time, format.trimmed());
}

double roundHalfEven(double value) {
    const double nearest = std::round(value);
    // Only exact halves take this branch: 2.5 gives 2 * round(1.25) = 2, 3.5 gives 2 * round(1.75)
    // = 4, and -2.5 gives -2.
    if (std::fabs(value - std::trunc(value)) == 0.5)
        return 2 * std::round(value / 2);
    return nearest;
}

double strParaFloat(const QString& text) {
    if (text.isEmpty())
        return 0;
    QString t = text;

    // The last "." or "," before the final character is the decimal separator.
    QChar separator;
    // A separator in the final position is never taken. "1.234,5" finds ',' and becomes "1234,5";
    // on a "." locale it is then read as "1234.5".
    for (qsizetype i = t.size() - 2; i >= 0; --i) {
        if (t[i] == QLatin1Char('.') || t[i] == QLatin1Char(',')) {
            separator = t[i];
            break;
        }
    }
    // With no separator found, nothing is removed. A lone separator is always taken as decimal, so
    // "1.000" reads as 1.0, not 1000.
    if (separator == QLatin1Char('.'))
        t.remove(QLatin1Char(','));
    else if (separator == QLatin1Char(','))
        t.remove(QLatin1Char('.'));

    QLocale locale;
    const QString localeSeparator = locale.decimalPoint();
    if (localeSeparator == QLatin1String(",") && separator == QLatin1Char('.'))
        t.replace(QLatin1Char('.'), QLatin1Char(','));
    else if (localeSeparator == QLatin1String(".") && separator == QLatin1Char(','))
        t.replace(QLatin1Char(','), QLatin1Char('.'));

    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(t, &ok);
    // Infinite or overflowing values also read as 0.
    return ok && std::isfinite(value) ? value : 0;
}

QString nomeEstado(int state) {
    switch (state) {
    case -1:
        return QStringLiteral("ERRO");
    case 0:
        return QStringLiteral("CLOSE");
    case 1:
        return QStringLiteral("STOP");
    case 2:
        return QStringLiteral("PAUSA");
    case 3:
        return QStringLiteral("TX OK");
    case 4:
        return QStringLiteral("BREAK");
    default:
        return QString();
    }
}

QString readOnlyCatalogueText(const QString& path) {
    return QStringLiteral("O banco de dados %1 só pode ser lido: gravações, cadastros e "
                          "edições serão recusados.")
        .arg(path);
}

// On Linux, GenericDataLocation is usually ~/.local/share, so this gives
// ~/.local/share/Zoravel-J8/Storage.
QString stationStorageFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Zoravel-J8/Storage");
}

} // namespace zj8

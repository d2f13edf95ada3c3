/*
 * Turns a server's raw LIST reply into what the page needs: lines split in place, parsed entries,
 * sorted display rows, and decoded or file-safe names. forEachLine is the one line splitter, and
 * the plain-line, row and entry paths all walk the buffer through it, so each sees the same lines.
 * FtpListingRows keeps only offsets into one shared buffer, sorts them with compareRows, and
 * decodes a row only when text() is asked for. parseFtpListing tries the UNIX form first and then
 * the DOS form on each line, and drops lines that yield no name. readableName decides UTF-8 or
 * Latin-1 per name, and printableName and safeLocalName build on its result.
 */
#include "ftplisting.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <optional>

namespace zj8 {

namespace {

// Calls `each(start, length)` for every line of `raw`, line ends removed; a last empty line
// is no line. Nothing is copied: a long listing is walked in place.
template <class Each> void forEachLine(const QByteArray& raw, Each each)
{
    // Trace of "a\r\nb": the first line has end 2 and length 1 (the "\r" is dropped), and the
    // second has no "\n", so next becomes raw.size() and the loop stops after it. A trailing "\n"
    // leaves start equal to the size, so no empty last line is reported, but "a\n\nb" still gives
    // an empty middle line.
    qsizetype start = 0;
    while (start < raw.size()) {
        qsizetype end = raw.indexOf('\n', start);
        const qsizetype next = end < 0 ? raw.size() : end + 1;
        if (end < 0)
            end = raw.size();
        // The end > start test keeps an empty line from reading the byte before its own start.
        const qsizetype length =
            end > start && raw[end - 1] == '\r' ? end - start - 1 : end - start;
        each(start, length);
        start = next;
    }
}

bool isAscii(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x80; });
}

// The list's order: its text case-insensitively; plain ASCII compared in place.
int compareRows(QByteArrayView a, bool aAscii, QByteArrayView b, bool bAscii)
{
    // Non-ASCII names are compared as decoded text, so the order matches what the list shows
    // rather than raw byte values.
    if (!aAscii || !bAscii)
        return QString::compare(readableName(a.toByteArray()), readableName(b.toByteArray()),
                                Qt::CaseInsensitive);
    // Only A–Z are folded, and other bytes are compared as unsigned values. When one name is a
    // prefix of the other, the shorter one sorts first: "ab" comes before "ABC".
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char x = lower(a[i]);
        const char y = lower(b[i]);
        if (x != y)
            return uchar(x) < uchar(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::optional<int> monthOf(const QByteArray& word)
{
    static const std::array<const char*, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                       "jul", "aug", "sep", "oct", "nov", "dec"};
    // Only an exact three-letter word counts, in any case: "Mar" gives 3, while "March" or "mar."
    // give nothing.
    if (word.size() != 3)
        return std::nullopt;
    const QByteArray lower = word.toLower();
    for (int i = 0; i < 12; ++i) {
        if (lower == months[i])
            return i + 1;
    }
    return std::nullopt;
}

std::optional<qint64> wholeNumber(const QByteArray& word)
{
    bool ok = false;
    const qint64 n = word.toLongLong(&ok);
    // An empty word, a word with any non-digit, or a negative value is refused: "4096" gives 4096,
    // and "-1" or "4k" give nothing.
    if (!ok || n < 0)
        return std::nullopt;
    return n;
}

// Whitespace-separated words with where each starts, up to `limit` words.
struct Word {
    QByteArray text;
    qsizetype start = 0;
    qsizetype end = 0;
};

QList<Word> words(const QByteArray& line, int limit)
{
    QList<Word> out;
    qsizetype i = 0;
    // Words past `limit` are never split, and `end` is the index just after a word's last byte,
    // which parseUnix uses to find where the name starts.
    while (i < line.size() && out.size() < limit) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        const qsizetype start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        out.append({line.mid(start, i - start), start, i});
    }
    return out;
}

bool unixMode(const QByteArray& word)
{
    static const QByteArray kinds = "-dlbcpsDn";
    // A mode word needs at least ten characters and a known type letter, as in "drwxr-xr-x".
    return word.size() >= 10 && kinds.contains(word[0]);
}

std::optional<FtpEntry> parseUnix(const QByteArray& line, const QDateTime& now)
{
    // Nine words are enough to reach the time or year even with owner and group present. The name
    // itself is cut from the line and not from these words.
    const QList<Word> w = words(line, 9);
    if (w.size() < 6 || !unixMode(w[0].text))
        return std::nullopt;
    // The owner and group columns vary between servers: find the date by its month.
    for (int m = 2; m + 2 < w.size(); ++m) {
        const std::optional<int> month = monthOf(w[m].text);
        const std::optional<qint64> size = wholeNumber(w[m - 1].text);
        const std::optional<qint64> day = wholeNumber(w[m + 1].text);
        if (!month || !size || !day || *day < 1 || *day > 31)
            continue;
        const QByteArray& yearOrTime = w[m + 2].text;
        QDate date;
        QTime time(0, 0);
        if (yearOrTime.contains(':')) {
            time = QTime::fromString(QString::fromLatin1(yearOrTime), QStringLiteral("H:mm"));
            if (!time.isValid())
                continue;
            const QDate today = now.date();
            date = QDate(today.year(), *month, int(*day));
            // A time without a year takes the current year, unless that would place it more than a
            // day after `now`; a month later in the year than today therefore lands in the year
            // before. An impossible day, such as 31 in a 30-day month, leaves the date invalid and
            // moves the search on.
            if (date.isValid() && QDateTime(date, time) > now.addDays(1))
                date = QDate(today.year() - 1, *month, int(*day));
        } else {
            const std::optional<qint64> year = wholeNumber(yearOrTime);
            if (!year || *year < 1900 || *year > 9999)
                continue;
            date = QDate(int(*year), *month, int(*day));
        }
        if (!date.isValid())
            continue;
        // The name is what follows the time or year and one blank: names may hold blanks.
        const qsizetype nameStart = w[m + 2].end + 1;
        if (nameStart >= line.size())
            return std::nullopt;
        FtpEntry entry;
        entry.rawName = line.mid(nameStart);
        switch (w[0].text[0]) {
        case 'd':
            entry.kind = FtpEntry::Kind::Directory;
            break;
        case 'l': {
            entry.kind = FtpEntry::Kind::Link;
            const qsizetype arrow = entry.rawName.indexOf(" -> ");
            // The link's " -> target" part is cut away, but only when the arrow is not at the very
            // start of the name.
            if (arrow > 0)
                entry.rawName.truncate(arrow);
            break;
        }
        case '-':
            entry.kind = FtpEntry::Kind::File;
            break;
        default:
            // Block and character devices, pipes, sockets and the other type letters all become
            // Other.
            entry.kind = FtpEntry::Kind::Other;
        }
        entry.size = *size;
        entry.modified = QDateTime(date, time);
        return entry;
    }
    return std::nullopt;
}

std::optional<FtpEntry> parseDos(const QByteArray& line)
{
    // The pattern is MM-DD-YY or YYYY, then H:MM with an optional AM/PM, then "<DIR>" or a size,
    // then blanks. Whatever follows is the name.
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{2})-(\\d{2})-(\\d{2}|\\d{4})\\s+(\\d{1,2}):(\\d{2})\\s*([AaPp][Mm])?\\s+"
        "(<DIR>|\\d+)\\s+"));
    // Latin-1 maps each byte to one character, so match offsets equal byte offsets, and
    // line.mid(capturedEnd) takes the server's own bytes.
    const QString latin = QString::fromLatin1(line);
    const QRegularExpressionMatch match = form.match(latin);
    if (!match.hasMatch() || match.capturedEnd() >= latin.size())
        return std::nullopt;
    int year = match.captured(3).toInt();
    // Two-digit years pivot at 70: "69" becomes 2069 and "70" becomes 1970.
    if (match.captured(3).size() == 2)
        year += year < 70 ? 2000 : 1900;
    int hour = match.captured(4).toInt();
    const QString half = match.captured(6).toUpper();
    if (!half.isEmpty()) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        // 12AM gives hour 0, 12PM gives 12 and 2PM gives 14. Without AM or PM the hour is read as
        // 24-hour, and QTime rejects anything above 23.
        hour = hour % 12 + (half == QLatin1String("PM") ? 12 : 0);
    }
    const QDate date(year, match.captured(1).toInt(), match.captured(2).toInt());
    const QTime time(hour, match.captured(5).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    FtpEntry entry;
    entry.rawName = line.mid(match.capturedEnd());
    if (match.captured(7) == QLatin1String("<DIR>")) {
        entry.kind = FtpEntry::Kind::Directory;
        entry.size = 0;
    } else {
        entry.kind = FtpEntry::Kind::File;
        entry.size = match.captured(7).toLongLong();
    }
    entry.modified = QDateTime(date, time);
    return entry;
}

} // namespace

QStringList ftpListingLines(const QByteArray& raw)
{
    QStringList out;
    forEachLine(raw, [&](qsizetype start, qsizetype length) {
        out << readableName(raw.mid(start, length));
    });
    return out;
}

FtpListingRows::FtpListingRows(const QByteArray& raw) : raw_(raw)
{
    forEachLine(raw_, [&](qsizetype start, qsizetype length) {
        // Each line's ASCII flag is worked out once here, so the sort decodes only the lines that
        // need it.
        rows_.append({start, length, isAscii(QByteArrayView(raw_).sliced(start, length))});
    });
    const QByteArrayView all(raw_);
    // The sort is stable, so lines that differ only in case keep the server's order.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Line& a, const Line& b) {
        return compareRows(all.sliced(a.start, a.length), a.ascii, all.sliced(b.start, b.length),
                           b.ascii) < 0;
    });
    // The "total" test is made on the first row after sorting, not on the server's first line.
    if (!rows_.isEmpty() && all.sliced(rows_.first().start, rows_.first().length).contains("total"))
        rows_.removeFirst();
}

QString FtpListingRows::text(qsizetype row) const
{
    // `row` must be within 0 and size() - 1, and the bytes are decoded anew on each call.
    const Line& line = rows_.at(row);
    return printableName(readableName(raw_.mid(line.start, line.length)));
}

QList<FtpEntry> parseFtpListing(const QByteArray& raw, const QDateTime& now)
{
    QList<FtpEntry> entries;
    forEachLine(raw, [&](qsizetype start, qsizetype length) {
        const QByteArray line = raw.mid(start, length);
        std::optional<FtpEntry> entry = parseUnix(line, now);
        if (!entry)
            entry = parseDos(line);
        // Lines that neither parser accepts, or that give an empty name, are skipped; the rest
        // keep the server's order.
        if (!entry || entry->rawName.isEmpty())
            return;
        entry->name = readableName(entry->rawName);
        entries.append(std::move(*entry));
    });
    return entries;
}

QString safeLocalName(const QString& remoteName)
{
    QString name = remoteName;
    // lastIndexOf gives -1 when a separator is absent, so with neither present the cut is 0 and
    // the whole name stays. "a/b\\c" keeps "c".
    const qsizetype cut =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(cut + 1);
    // Control characters are removed before trimming, so "\tname " becomes "name".
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    name = name.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("download");
    return name;
}

QString readableName(const QByteArray& raw)
{
    // The decoder is stateless and the whole buffer is checked at once, so a single invalid byte
    // (a lone 0xE9, say) makes the entire name Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(raw);
    return utf8.hasError() ? QString::fromLatin1(raw) : text;
}

QString printableName(const QString& remoteName)
{
    QString name = remoteName;
    for (QChar& c : name) {
        // Each control character is replaced one for one, so the length and the positions of the
        // other characters stay the same.
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return name;
}

} // namespace zj8

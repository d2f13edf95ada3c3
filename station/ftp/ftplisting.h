#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace zj8 {

// One entry of a server's detailed folder listing.
struct FtpEntry {
    enum class Kind { File, Directory, Link, Other };

    QString name;       // for display: the server's bytes as readableName() reads them
    QByteArray rawName; // the server's own bytes, for commands that name the entry
    qint64 size = -1;   // bytes, -1 when the line gives none
    Kind kind = Kind::Other;
    QDateTime modified; // local time as the server shows it; invalid when not given
};

// The lines of a detailed listing as the server sent them (line ends removed; a last empty
// line is no line).
QStringList ftpListingLines(const QByteArray& raw);

// The list box's rows of a detailed listing: its lines sorted by their text
// (case-insensitively, as the list keeps them), without a first line that holds "total".
// The lines stay the server's bytes in one buffer, and a row becomes text only when asked:
// the longest listing allowed takes no more memory than it came in.
class FtpListingRows {
public:
    FtpListingRows() = default;
    explicit FtpListingRows(const QByteArray& raw);
    qsizetype size() const { return rows_.size(); }
    // Row `row` as text to show: control characters become "?".
    QString text(qsizetype row) const;

private:
    struct Line {
        qsizetype start = 0;
        qsizetype length = 0;
        bool ascii = true;
    };
    QByteArray raw_;
    QList<Line> rows_;
};

// The entries of a detailed listing in UNIX ("drwxr-xr-x 2 u g 4096 Mar  5 14:07 name") or
// DOS ("03-05-16  02:07PM  <DIR>  name") form, in the server's order. Lines of neither form
// ("total 12", blank or garbage lines) give no entry. A UNIX time without a year belongs to
// the latest year that does not put it more than a day after `now`.
QList<FtpEntry> parseFtpListing(const QByteArray& raw, const QDateTime& now);

// A name from the server as a file name for this machine: its last part after any "/" or
// "\", without control characters; never empty, "." or "..".
QString safeLocalName(const QString& remoteName);

// A server's bytes as text: UTF-8 when they are valid UTF-8, else Latin-1 (older servers
// send names in the machine's 8-bit code page).
QString readableName(const QByteArray& raw);

// A name from the server as text to show: control characters become "?".
QString printableName(const QString& remoteName);

} // namespace zj8

#pragma once

#include "ftplisting.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

namespace zj8 {

// A failed FTP command, with the text to show the operator.
class FtpError : public std::runtime_error {
public:
    enum class Cause { Failed, Aborted, ConnectionLost };
    FtpError(const QString& text, Cause cause)
        : std::runtime_error(text.toStdString()), cause_(cause)
    {
    }
    Cause cause() const { return cause_; }

private:
    Cause cause_;
};

// How a download treats a local file of the same name.
enum class FtpGetMode {
    New,       // no such file yet: written under a temporary name, renamed when complete
    Overwrite, // replaced only when the whole file has arrived
    Resume     // appended from its current size on
};

// One FTP account's connection, kept open between commands: passive mode, binary
// transfers. Every call blocks until the server has answered (or the abort check says
// stop), so it belongs on a worker thread; failures throw FtpError.
class FtpConnection {
public:
    struct Account {
        QString server; // host, or host:port
        QString user;
        QString password;
    };

    // What a call reports while it runs, on the calling thread.
    struct Reports {
        std::function<void(const QString&)> status;
        std::function<void(qint64 total)> workBegin; // total 0: not announced
        std::function<void(qint64 bytes)> work;      // at most every few tens of ms
        std::function<void(bool complete)> workEnd;
        std::function<bool()> aborted; // polled while a call waits on the network
        // Polled as `aborted` is, also by the clean-up after a failed upload: the owner is
        // going and must not wait on the server.
        std::function<bool()> closing;
    };

    // The largest folder listing taken in, in bytes and in lines: a server must not fill
    // the memory, nor the window with rows.
    static constexpr qint64 kMaxListingBytes = 64LL << 20;
    static constexpr qint64 kMaxListingEntries = 200000;
    // How long a silent server is waited for, at connection, between replies and on data.
    static constexpr long kResponseTimeout_s = 15;

    explicit FtpConnection(Reports reports);
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // Why `account` is never sent to a server (a control character in a field), or empty.
    static QString refusedAccount(const Account& account);
    // Connects and logs in; the current folder is then the login folder.
    void open(const Account& account);
    // True while the control connection is believed open (it is found closed by a command).
    bool isOpen() const;
    // Logs out and closes the connection, waiting at most half a second; never throws.
    void close();

    // Folders and names are the server's own bytes, never converted: a name that is not
    // UTF-8 reaches the server as it came. Folders are absolute paths.

    // CWD to an absolute path or a name relative to the current folder; returns the server's
    // current folder afterwards (PWD).
    QByteArray changeDir(const QByteArray& dir);
    QByteArray currentDir() const { return currentDir_; }
    // LIST of the current folder: the server's raw lines.
    QByteArray list();
    // SIZE of a file; -1 when the server gives none.
    qint64 size(const QByteArray& folder, const QByteArray& name);
    // RETR of a file into `localPath`. With `expectedSize` at 0 or above, a file that does
    // not end at that size is a failed download (and a new or overwritten file keeps no part).
    // A resume appends only once the server's first bytes are the local file's own end.
    void retrieve(const QByteArray& folder, const QByteArray& name, const QString& localPath,
                  FtpGetMode mode, qint64 expectedSize = -1);
    // Sends `localPath` from its start, under a temporary name in `folder` (hidden, or
    // visible when the server refuses hidden names; always within 255 bytes); it takes
    // `remoteName` only once the server holds every byte, and a file of that name is never
    // deleted before. A failed transfer's temporary file is deleted (best effort); a failed
    // rename leaves it. The error names every file touched and what became of it.
    void store(const QString& localPath, const QByteArray& folder, const QByteArray& remoteName);
    void deleteFile(const QByteArray& folder, const QByteArray& name);
    void removeDir(const QByteArray& folder, const QByteArray& name);

private:
    struct Handle;
    struct Transfer;
    enum class Interrupt { ByAbort, OnlyByClosing };

    void prepare(const QByteArray& pathInUrl);
    void checkStillOpen();
    void perform(const QString& what, Transfer* transfer = nullptr,
                 Interrupt interrupt = Interrupt::ByAbort);
    void command(const QList<QByteArray>& lines, const QByteArray& folder, const QString& what,
                 Interrupt interrupt = Interrupt::ByAbort);
    QByteArray listFolder(const QByteArray& folder, bool reported);
    qint64 confirmedSize(const QByteArray& folder, const QByteArray& name);
    // RNFR and RNTO; false with the server's refusal, throws when the connection failed.
    bool rename(const QByteArray& folder, const QByteArray& from, const QByteArray& to,
                const QString& what, QString* refusal = nullptr);
    // After a failed STOR: the server refused it before making any file.
    bool storeRefused() const;
    void status(const QString& text) const;

    Reports reports_;
    std::unique_ptr<Handle> handle_;
    Account account_;
    QByteArray currentDir_;
    bool open_ = false;
};

} // namespace zj8

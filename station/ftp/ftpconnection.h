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
    };

    explicit FtpConnection(Reports reports);
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // Connects and logs in; the current folder is then the login folder.
    void open(const Account& account);
    // True while the control connection is believed open (it is found closed by a command).
    bool isOpen() const;
    // Logs out and closes the connection; never throws.
    void close();

    // CWD to an absolute path or a name relative to the current folder; returns the server's
    // current folder afterwards (PWD).
    QString changeDir(const QByteArray& dir);
    QString currentDir() const { return currentDir_; }
    // LIST of the current folder: the server's raw lines.
    QByteArray list();
    // SIZE of a file of the current folder; -1 when the server gives none.
    qint64 size(const QByteArray& name);
    // RETR of a file of the current folder into `localPath`.
    void retrieve(const QByteArray& name, const QString& localPath, FtpGetMode mode);
    // STOR of `localPath` under `remoteName` in the current folder, from the start.
    void store(const QString& localPath, const QByteArray& remoteName);
    void deleteFile(const QByteArray& name);
    void removeDir(const QByteArray& name);

private:
    struct Handle;
    struct Transfer;

    void prepare(const QByteArray& pathInUrl);
    void perform(const QString& what, Transfer* transfer = nullptr);
    void command(const QByteArray& verb, const QByteArray& name, const QString& what);
    QByteArray folderUrlPath(const QString& folder) const;
    void status(const QString& text) const;

    Reports reports_;
    std::unique_ptr<Handle> handle_;
    Account account_;
    QString currentDir_;
    bool open_ = false;
};

} // namespace zj8

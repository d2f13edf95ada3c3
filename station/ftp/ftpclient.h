#pragma once

#include "ftpconnection.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace zj8 {

// What one command of the FTP client gave back.
struct FtpReply {
    bool ok = true;
    FtpError::Cause cause = FtpError::Cause::Failed; // when not ok
    QString error;                                   // text for the operator, when not ok
    QByteArray folder;                               // the current remote folder afterwards
    FtpListingRows rows;                             // list: the list box's rows
    QList<FtpEntry> entries;                         // list: parsed, in the server's order
    qint64 size = -1;                                // size: bytes, -1 when none
};

// The FTP client of the window. Commands run one after another on a thread of the client's
// own, over one connection kept open between them; each call returns at once, and its
// `done` runs later on the caller's (GUI) thread with the reply. Reports arrive as queued
// signals in the order they happened, each before the `done` of its command.
class FtpClient : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const FtpReply&)>;

    explicit FtpClient(QObject* parent = nullptr);
    ~FtpClient() override;

    void connectTo(const FtpConnection::Account& account, Done done = {});
    void changeDir(const QByteArray& dir, Done done = {});
    void list(Done done = {});
    // Entries are named by the folder they were listed in, whatever the current folder is
    // when the command runs.
    void size(const QByteArray& folder, const QByteArray& name, Done done = {});
    void get(const QByteArray& folder, const QByteArray& name, const QString& localPath,
             FtpGetMode mode, qint64 expectedSize, Done done = {});
    void put(const QString& localPath, const QByteArray& folder, const QByteArray& remoteName,
             Done done = {});
    void deleteFile(const QByteArray& folder, const QByteArray& name, Done done = {});
    void removeDir(const QByteArray& folder, const QByteArray& name, Done done = {});
    // Logs out and closes the connection.
    void quit(Done done = {});
    // Stops the running command and drops those queued before this call; returns at once.
    void abort();

    // The most the destructor waits for the client's thread: a silent server holds nothing.
    static constexpr int kCloseWait_ms = 2000;

    // As last reported by the client's thread.
    bool connected() const { return connected_; }
    QByteArray currentDir() const { return currentDir_; }
    // Commands given whose `done` has not run yet.
    int pending() const { return pending_; }

signals:
    void Connected();
    void Disconnected();
    void Status(const QString& text);
    void WorkBegin(qint64 total); // total 0: not announced
    void Work(qint64 bytes);
    void WorkEnd(bool complete);

private:
    class Worker;
    void post(std::function<FtpReply(FtpConnection&)> job, Done done);

    QThread thread_;
    Worker* worker_ = nullptr; // lives on thread_, deleted there when it ends
    std::shared_ptr<std::atomic<quint64>> abortUpTo_ = std::make_shared<std::atomic<quint64>>(0);
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
    quint64 lastId_ = 0;
    int pending_ = 0;
    bool connected_ = false;
    QByteArray currentDir_;
};

} // namespace zj8

/*
 * Queues FTP commands as closures onto a worker object that lives on the client's own thread. The
 * worker runs them, one after another, against a single FtpConnection, and each reply goes back to
 * the caller's thread as a queued call. post() numbers every command. abort() records the last
 * number given out, and the connection's aborted report compares the running command's number
 * against it. A closing flag, set only by the destructor, makes commands still queued fail without
 * a word to the server.
 */
#include "ftpclient.h"

#include <QDateTime>
#include <QMetaObject>

namespace zj8 {

// Runs the commands on the client's thread; its signals cross to the client queued.
class FtpClient::Worker : public QObject {
    Q_OBJECT
public:
    Worker(std::shared_ptr<std::atomic<quint64>> abortUpTo, std::shared_ptr<std::atomic<bool>> closing)
        : abortUpTo_(std::move(abortUpTo)), closing_(std::move(closing)), connection_(reports())
    {
    }

    void run(quint64 id, const std::function<FtpReply(FtpConnection&)>& job, QObject* client,
             const std::function<void(const FtpReply&)>& deliver)
    {
        // Set before the job runs so that the aborted report judges this command. For example,
        // with commands 3, 4 and 5 queued, abort() stores 5 and all three count as aborted, while
        // a command 6 posted afterwards runs normally.
        current_ = id;
        FtpReply reply;
        // Only a change of open state is signalled, e.g. a connectTo that succeeds from closed
        // emits openChanged(true) and a second one does not.
        const bool wasOpen = connection_.isOpen();
        try {
            if (closing_->load()) // the owner is going: no word to the server
                throw FtpError(QStringLiteral("Comando FTP interrompido."),
                               FtpError::Cause::Aborted);
            reply = job(connection_);
        } catch (const FtpError& failure) {
            reply.ok = false;
            reply.cause = failure.cause();
            reply.error = QString::fromUtf8(failure.what());
        }
        // Read even after a failure, so the client's currentDir_ follows whatever the connection
        // holds after every command.
        reply.folder = connection_.currentDir();
        if (connection_.isOpen() != wasOpen)
            emit openChanged(connection_.isOpen(), reply.folder);
        // Queued after openChanged was emitted, so on the client's thread Connected or
        // Disconnected fires before this command's done.
        QMetaObject::invokeMethod(
            client, [deliver, reply] { deliver(reply); }, Qt::QueuedConnection);
    }

signals:
    void openChanged(bool open, const QByteArray& folder);
    void status(const QString& text);
    void workBegin(qint64 total);
    void work(qint64 bytes);
    void workEnd(bool complete);

private:
    // Called on the client's thread, from inside the connection's calls.
    FtpConnection::Reports reports()
    {
        FtpConnection::Reports r;
        r.status = [this](const QString& text) { emit status(text); };
        r.workBegin = [this](qint64 total) { emit workBegin(total); };
        r.work = [this](qint64 bytes) { emit work(bytes); };
        r.workEnd = [this](bool complete) { emit workEnd(complete); };
        // Polled during transfers: true for any command numbered at or below the last abort, e.g.
        // running id 4 with abortUpTo 4.
        r.aborted = [this] { return current_.load() <= abortUpTo_->load(); };
        r.closing = [this] { return closing_->load(); };
        return r;
    }

    std::shared_ptr<std::atomic<quint64>> abortUpTo_;
    std::shared_ptr<std::atomic<bool>> closing_;
    std::atomic<quint64> current_{0};
    FtpConnection connection_;
};

FtpClient::FtpClient(QObject* parent) : QObject(parent)
{
    // Created without a parent so that moveToThread is allowed. The finished connection then
    // deletes it on thread_, taking the FtpConnection with it.
    worker_ = new Worker(abortUpTo_, closing_);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // The worker is on another thread, so this lambda runs queued on the client's thread and the
    // state it writes is touched only there.
    connect(worker_, &Worker::openChanged, this, [this](bool open, const QByteArray& folder) {
        connected_ = open;
        currentDir_ = folder;
        if (open)
            emit Connected();
        else
            emit Disconnected();
    });
    connect(worker_, &Worker::status, this, &FtpClient::Status);
    connect(worker_, &Worker::workBegin, this, &FtpClient::WorkBegin);
    connect(worker_, &Worker::work, this, &FtpClient::Work);
    connect(worker_, &Worker::workEnd, this, &FtpClient::WorkEnd);
    thread_.setObjectName(QStringLiteral("ftp client"));
    // Started only after every connection above is made, so no early signal is lost.
    thread_.start();
}

FtpClient::~FtpClient()
{
    // Whatever runs gives up within a second, and the connection's QUIT is bounded too.
    closing_->store(true);
    // Marks every command given so far as aborted. Together with closing_, both the running
    // command and the queued ones end at their next check.
    abort();
    thread_.quit(); // the worker, and with it the connection, ends on its own thread
    // Bounded by kCloseWait_ms, so a silent server cannot hold the destructor for the full
    // response time-out.
    if (!thread_.wait(QDeadlineTimer(kCloseWait_ms))) {
        qWarning("The FTP client's thread outlived its bound; waiting for it.");
        thread_.wait(); // never a running thread destroyed
    }
}

void FtpClient::post(std::function<FtpReply(FtpConnection&)> job, Done done)
{
    // Ids start at 1, so the initial abortUpTo_ of 0 aborts nothing.
    const quint64 id = ++lastId_;
    // Incremented here and decremented in deliver, both on the client's thread, so a plain int is
    // enough.
    ++pending_;
    auto deliver = [this, done = std::move(done)](const FtpReply& reply) {
        --pending_;
        currentDir_ = reply.folder;
        if (done)
            done(reply);
    };
    QMetaObject::invokeMethod(
        worker_,
        [worker = worker_, id, job = std::move(job), this, deliver] {
            worker->run(id, job, this, deliver);
        },
        Qt::QueuedConnection);
}

void FtpClient::abort()
{
    // Only lastId_ is stored: commands posted later get larger ids and are untouched.
    abortUpTo_->store(lastId_);
}

void FtpClient::connectTo(const FtpConnection::Account& account, Done done)
{
    post(
        [account](FtpConnection& c) {
            c.open(account);
            return FtpReply();
        },
        std::move(done));
}

void FtpClient::changeDir(const QByteArray& dir, Done done)
{
    post(
        [dir](FtpConnection& c) {
            c.changeDir(dir);
            return FtpReply();
        },
        std::move(done));
}

void FtpClient::list(Done done)
{
    post(
        [](FtpConnection& c) {
            // Read and parsed here: a long listing never holds the GUI thread.
            FtpReply reply;
            const QByteArray raw = c.list();
            reply.rows = FtpListingRows(raw);
            reply.entries = parseFtpListing(raw, QDateTime::currentDateTime());
            return reply;
        },
        std::move(done));
}

void FtpClient::size(const QByteArray& folder, const QByteArray& name, Done done)
{
    post(
        [folder, name](FtpConnection& c) {
            FtpReply reply;
            // FtpConnection::size gives -1 when the server answers SIZE with a plain failure, and
            // it throws on a lost connection or an abort.
            reply.size = c.size(folder, name);
            return reply;
        },
        std::move(done));
}

void FtpClient::get(const QByteArray& folder, const QByteArray& name, const QString& localPath,
                    FtpGetMode mode, qint64 expectedSize, Done done)
{
    post(
        [folder, name, localPath, mode, expectedSize](FtpConnection& c) {
            c.retrieve(folder, name, localPath, mode, expectedSize);
            return FtpReply();
        },
        std::move(done));
}

void FtpClient::put(const QString& localPath, const QByteArray& folder,
                    const QByteArray& remoteName, Done done)
{
    post(
        [localPath, folder, remoteName](FtpConnection& c) {
            c.store(localPath, folder, remoteName);
            return FtpReply();
        },
        std::move(done));
}

void FtpClient::deleteFile(const QByteArray& folder, const QByteArray& name, Done done)
{
    post(
        [folder, name](FtpConnection& c) {
            c.deleteFile(folder, name);
            return FtpReply();
        },
        std::move(done));
}

void FtpClient::removeDir(const QByteArray& folder, const QByteArray& name, Done done)
{
    post(
        [folder, name](FtpConnection& c) {
            c.removeDir(folder, name);
            return FtpReply();
        },
        std::move(done));
}

void FtpClient::quit(Done done)
{
    post(
        [](FtpConnection& c) {
            // The connection's close sends a bounded QUIT when it is open. The resulting change of
            // state reaches the client as Disconnected.
            c.close();
            return FtpReply();
        },
        std::move(done));
}

} // namespace zj8

#include "ftpclient.moc"

#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <optional>

#include <signal.h>

// Whether this test program runs in a D-Bus session and keyring of its own (ctest starts
// those runs in one), so that holding the keyring stalls no other test.
inline bool ownKeyringSession()
{
    return qgetenv("ZJ8_OWN_KEYRING") == "1";
}

// Stores a password for `name` of the settings store in use, from outside this program,
// so that the program has not seen it yet.
inline bool seedPassword(const QString& service, const QString& name, const QString& text)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=") + name, QStringLiteral("user"),
                name, QStringLiteral("server"), service, QStringLiteral("type"),
                QStringLiteral("plaintext")});
    tool.write(text.toUtf8());
    tool.closeWriteChannel();
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

// What the credential store holds for `name` of the settings store in use, read from outside
// this program; nullopt when it holds nothing or cannot be asked.
inline std::optional<QString> storedPassword(const QString& service, const QString& name) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("user"),
                                               name, QStringLiteral("server"), service});
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The credential store of the session, stopped for `heldMs` from its making: it takes calls
// and answers them only once released (by the event loop), like a store slow to answer.
class HeldKeyring {
public:
    explicit HeldKeyring(int heldMs)
    {
        QProcess ask;
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                   QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                   QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
                   QStringLiteral("string:org.freedesktop.secrets")});
        ask.waitForFinished(10000);
        const auto found =
            QRegularExpression(QStringLiteral("uint32 (\\d+)")).match(ask.readAllStandardOutput());
        if (found.hasMatch() && ::kill(found.captured(1).toInt(), SIGSTOP) == 0)
            pid_ = found.captured(1).toInt();
        clock_.start();
        release_.setSingleShot(true);
        release_.setTimerType(Qt::PreciseTimer); // a coarse one may fire 5 % early
        QObject::connect(&release_, &QTimer::timeout, [this] { release(); });
        release_.start(heldMs);
    }
    ~HeldKeyring() { release(); }
    HeldKeyring(const HeldKeyring&) = delete;
    HeldKeyring& operator=(const HeldKeyring&) = delete;

    bool held() const { return pid_ > 0; }
    // Time since the store was stopped.
    qint64 elapsedMs() const { return clock_.elapsed(); }

private:
    void release()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGCONT);
        pid_ = 0;
    }

    pid_t pid_ = 0;
    QElapsedTimer clock_;
    QTimer release_;
};

// The longest time this thread's event loop went without running a timer due every
// 10 ms, while the probe lives: how long the window's clock and meters stood still because
// of the station, working or waiting. Time the kernel kept the thread ready but off every
// processor (another program's load, a CPU hog) is not the station's and is left out; time
// it slept on a lock, a disk or a peer counts in full.
class StallProbe {
public:
    StallProbe()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        lastQueuedNs_ = queuedNs();
        timer_.start();
    }
    // Called on the thread that made the probe.
    qint64 longestMs() const { return std::max(longest_, heldSinceLastTickMs()); }

private:
    // Nanoseconds this thread has spent ready to run but waiting for a processor
    // (second field of the kernel's schedstat); 0 where the kernel does not say.
    static qint64 queuedNs()
    {
        QFile f(QStringLiteral("/proc/thread-self/schedstat"));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = f.readAll().simplified().split(' ');
        return fields.size() >= 2 ? fields[1].toLongLong() : 0;
    }
    qint64 heldSinceLastTickMs() const
    {
        return (clock_.elapsed() - last_) - (queuedNs() - lastQueuedNs_) / 1'000'000;
    }
    void tick()
    {
        longest_ = std::max(longest_, heldSinceLastTickMs());
        last_ = clock_.elapsed();
        lastQueuedNs_ = queuedNs();
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 lastQueuedNs_ = 0;
    qint64 longest_ = 0;
};

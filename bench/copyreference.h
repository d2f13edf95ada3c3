#pragma once

// What the two copy benchmarks share: the source file, the `cp` reference runs, a 33 ms
// timer that records how late it fires, and the report.

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>

inline bool writeSourceFile(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, 'z');
    for (qint64 i = 0; i < size / block.size(); ++i) {
        block[int(i % block.size())] = char(i);
        if (f.write(block) != block.size())
            return false;
    }
    return true;
}

// The station's copy is durable before it takes the target's name, so the fair reference
// is cp followed by a sync of the copy; plain cp is timed too. Best of the rounds run.
struct CopyReference {
    double cp = 1e9;
    double cpSync = 1e9;

    void measure(const QString& source, const QString& target)
    {
        QFile::remove(target);
        QElapsedTimer t;
        t.start();
        QProcess::execute("cp", {source, target});
        cp = std::min(cp, t.elapsed() / 1000.0);
        QFile::remove(target);
        QProcess::execute("sync", {});
        t.restart();
        QProcess::execute("sh", {"-c", QString("cp '%1' '%2' && sync '%2'").arg(source, target)});
        cpSync = std::min(cpSync, t.elapsed() / 1000.0);
        QFile::remove(target);
        QProcess::execute("sync", {});
    }
};

// A 33 ms timer, as the window's, that keeps the worst lateness seen while it runs.
class LatenessProbe {
public:
    explicit LatenessProbe(qint64& worstLateMs)
    {
        timer_.setInterval(33);
        sinceTick_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this, &worstLateMs] {
            worstLateMs = std::max(worstLateMs, sinceTick_.elapsed() - 33);
            sinceTick_.restart();
        });
        timer_.start();
    }

private:
    QTimer timer_;
    QElapsedTimer sinceTick_;
};

inline void printCopyReport(const char* what, qint64 size, const CopyReference& ref,
                            double oursSeconds, qint64 worstLateMs)
{
    const double mib = double(size) / (1 << 20);
    std::printf("%-12s %.2f s  %.0f MiB/s\n", "cp:", ref.cp, mib / ref.cp);
    std::printf("%-12s %.2f s  %.0f MiB/s\n", "cp + sync:", ref.cpSync, mib / ref.cpSync);
    std::printf("%-12s %.2f s  %.0f MiB/s\n", (QByteArray(what) + ':').constData(), oursSeconds,
                mib / oursSeconds);
    std::printf("throughput ratio %s/cp: %.2f (goal >= 0.8)\n", what, ref.cp / oursSeconds);
    std::printf("throughput ratio %s/(cp + sync): %.2f\n", what, ref.cpSync / oursSeconds);
    std::printf("worst timer lateness during copies: %lld ms\n", worstLateMs);
}

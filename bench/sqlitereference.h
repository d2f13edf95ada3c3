#pragma once

// The reference of the catalogue benchmarks: the sqlite3 command line running the same
// statements on the same file, timed by its own timer (its start-up left out).

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// Milliseconds the sqlite3 command line reports for running `statements` on `path`.
inline double cliMs(const QString& path, const QStringList& statements)
{
    QProcess cli;
    cli.start(QStringLiteral("sqlite3"), {path});
    if (!cli.waitForStarted())
        return -1;
    QByteArray script = ".output /dev/null\n.timer on\n";
    for (const QString& statement : statements)
        script += statement.toUtf8() + ";\n";
    cli.write(script);
    cli.closeWriteChannel();
    cli.waitForFinished(-1);
    double total = 0;
    const QList<QByteArray> lines = cli.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("Run Time: real "))
            total += line.mid(15, line.indexOf(' ', 15) - 15).toDouble() * 1000;
    }
    return total;
}

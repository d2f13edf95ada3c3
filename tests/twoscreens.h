#pragma once

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace test {

// The picture on screen `screen` of X display `display`, taken by ImageMagick as the judge.
inline QImage screenshot(const QString& display, int screen, const QString& file) {
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"),
                       QStringLiteral("-display"), display + QStringLiteral(".%1").arg(screen),
                       file});
    return QImage(file);
}

inline bool near(QRgb px, int r, int g, int b) {
    return std::abs(qRed(px) - r) < 40 && std::abs(qGreen(px) - g) < 40 &&
           std::abs(qBlue(px) - b) < 40;
}

// Runs a test object on an X server of its own with two screens (Qt lists each as a
// screen): the first of `firstScreen` ("WxHxD"), the second 1280x720. `display` gets ":N".
template <class Test>
int runOnTwoScreens(int argc, char** argv, int firstNumber, const char* firstScreen,
                    QString& display) {
    int number = firstNumber + (getpid() % 400);
    QProcess xvfb;
    for (int attempt = 0; attempt < 20; ++attempt, ++number) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            continue;
        xvfb.start(QStringLiteral("Xvfb"),
                   {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"),
                    QStringLiteral("0"), QString::fromLatin1(firstScreen),
                    QStringLiteral("-screen"), QStringLiteral("1"), QStringLiteral("1280x720x24"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (xvfb.waitForStarted() && !xvfb.waitForFinished(1500))
            break;
    }
    if (xvfb.state() != QProcess::Running) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    display = QStringLiteral(":%1").arg(number);
    qputenv("DISPLAY", display.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int rc;
    {
        QApplication app(argc, argv);
        Test test;
        rc = QTest::qExec(&test, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return rc;
}

} // namespace test

#pragma once

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Points the settings store at a private folder for the life of one test, so tests
// never touch an operator's settings.
class TestSettingsHome {
public:
    TestSettingsHome()
    {
        QVERIFY2(dir_.isValid(), "no temporary folder");
        previous_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
        // QSettings resolves the user folder once per process; point it here explicitly.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    }
    ~TestSettingsHome() { qputenv("XDG_CONFIG_HOME", previous_); }
    TestSettingsHome(const TestSettingsHome&) = delete;
    TestSettingsHome& operator=(const TestSettingsHome&) = delete;

    QString path() const { return dir_.path(); }
    QString settingsFile() const { return dir_.path() + QStringLiteral("/Brenlow/Zoravel-J8.conf"); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
};

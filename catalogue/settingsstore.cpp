#include "settingsstore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSettings>

#include <qt6keychain/keychain.h>

namespace zj8 {

namespace {

const QString kOrganisation = QStringLiteral("Brenlow");
const QString kApplication = QStringLiteral("Zoravel-J8");

// The keychain jobs are asynchronous; the store's callers expect an answer at once.
// Wait for the job itself rather than a nested loop's exit: an application quitting
// meanwhile ends every loop, and the job must not die with its call still pending.
void runJob(QKeychain::Job& job)
{
    job.setAutoDelete(false);
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, [&finished] { finished = true; });
    job.start();
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                        QEventLoop::ExcludeUserInputEvents);
}

// Passwords belong to the settings store they sit beside: a store at another place
// (another user, or a test's private store) has passwords of its own.
QString keychainService()
{
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation,
                             kApplication);
    return kOrganisation + QLatin1Char('/') + kApplication + QStringLiteral(" (") +
           settings.fileName() + QLatin1Char(')');
}

QString readSecret(const QString& name, const QString& fallback)
{
    QKeychain::ReadPasswordJob job(keychainService());
    job.setInsecureFallback(false);
    job.setKey(name);
    runJob(job);
    if (job.error() != QKeychain::NoError)
        return fallback; // not stored, or no credential store: the reader's default
    return job.textData();
}

void writeSecret(const QString& name, const QString& value)
{
    QKeychain::WritePasswordJob job(keychainService());
    job.setInsecureFallback(false);
    job.setKey(name);
    job.setTextData(value);
    runJob(job);
    if (job.error() != QKeychain::NoError)
        throw SettingsError(QStringLiteral("Não foi possível guardar a senha \"%1\" no cofre de "
                                           "credenciais do sistema: %2")
                                .arg(name, job.errorString())
                                .toStdString());
}

bool wholeNumber(const QString& text, int& out)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (ok)
        out = n;
    return ok;
}

} // namespace

bool isSecretSetting(const QString& name)
{
    return name == QLatin1String("pass1") || name == QLatin1String("pass2") ||
           name == QLatin1String("pass3") || name.endsWith(QLatin1String("_senha"));
}

QString leGravaRegistro(const QString& operation, const QString& name, const QString& value)
{
    const bool read = operation == QLatin1String("ler");
    if (isSecretSetting(name)) {
        if (read)
            return readSecret(name, value);
        writeSecret(name, value);
        return QStringLiteral("OK");
    }

    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation,
                       kApplication);
    if (read)
        return settings.contains(name) ? settings.value(name).toString() : value;

    settings.setValue(name, value);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw SettingsError(
            QStringLiteral("Não foi possível gravar a configuração \"%1\" em %2")
                .arg(name, settings.fileName())
                .toStdString());
    return QStringLiteral("OK");
}

int settingNumber(const QString& text, int fallback)
{
    int n = fallback;
    wholeNumber(text, n);
    return n;
}

bool settingSwitchStrict(const QString& text)
{
    int n = 0;
    if (wholeNumber(text, n))
        return n != 0;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    throw ConversionError(
        QStringLiteral("'%1' is not a valid boolean value").arg(text).toStdString());
}

bool settingSwitch(const QString& text)
{
    try {
        return settingSwitchStrict(text);
    } catch (const ConversionError&) {
        return false;
    }
}

} // namespace zj8

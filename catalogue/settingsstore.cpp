#include "settingsstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QSettings>
#include <QThread>

#include <functional>
#include <memory>

#include <qt6keychain/keychain.h>

namespace zj8 {

namespace {

const QString kOrganisation = QStringLiteral("Brenlow");
const QString kApplication = QStringLiteral("Zoravel-J8");

constexpr int kKeychainWaitMs = 30000;

// The credential store's jobs run on a thread of their own, whose event loop carries
// them; the caller waits for the answer without running the window's events, so no timer
// or click can run inside a settings read. One thread for the whole run: the store's
// library keeps its job queue on the thread that ran the first job.
class KeychainThread final : public QThread {
public:
    static KeychainThread& instance()
    {
        static KeychainThread thread;
        return thread;
    }

    // An object living on the thread, to post work to.
    QObject* context()
    {
        const QMutexLocker lock(&mutex_);
        if (!isRunning()) {
            start();
            ready_.acquire();
        }
        return context_;
    }

protected:
    void run() override
    {
        QObject context;
        context_ = &context;
        ready_.release();
        exec();
        context_ = nullptr;
    }

private:
    KeychainThread()
    {
        setObjectName(QStringLiteral("credential store"));
        // Stopped with the application; a later use starts it again.
        qAddPostRoutine([] {
            KeychainThread& thread = instance();
            thread.quit();
            thread.wait();
        });
    }

    QMutex mutex_;
    QSemaphore ready_;
    QObject* context_ = nullptr;
};

struct JobOutcome {
    QSemaphore done;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString = QStringLiteral("O cofre de credenciais não respondeu.");
    QString text;
};

// Runs the job that `make` creates (on the credential store's thread, owned by it) and
// waits for its end.
std::shared_ptr<JobOutcome> runJob(std::function<QKeychain::Job*(QObject* owner)> make)
{
    auto outcome = std::make_shared<JobOutcome>();
    QObject* context = KeychainThread::instance().context();
    QMetaObject::invokeMethod(context, [outcome, make, context] {
        QKeychain::Job* job = make(context);
        job->setAutoDelete(true);
        QObject::connect(job, &QKeychain::Job::finished, job, [outcome, job] {
            outcome->error = job->error();
            outcome->errorString = job->errorString();
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job))
                outcome->text = read->textData();
            outcome->done.release();
        });
        job->start();
    });
    if (!outcome->done.tryAcquire(1, kKeychainWaitMs)) {
        auto late = std::make_shared<JobOutcome>();
        return late; // the job ends later on its own; its answer is dropped
    }
    return outcome;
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
    const QString service = keychainService();
    const auto outcome = runJob([service, name](QObject* owner) {
        auto* job = new QKeychain::ReadPasswordJob(service, owner);
        job->setInsecureFallback(false);
        job->setKey(name);
        return job;
    });
    if (outcome->error != QKeychain::NoError)
        return fallback; // not stored, or no credential store: the reader's default
    return outcome->text;
}

void writeSecret(const QString& name, const QString& value)
{
    const QString service = keychainService();
    const auto outcome = runJob([service, name, value](QObject* owner) {
        auto* job = new QKeychain::WritePasswordJob(service, owner);
        job->setInsecureFallback(false);
        job->setKey(name);
        job->setTextData(value);
        return job;
    });
    if (outcome->error != QKeychain::NoError)
        throw SettingsError(QStringLiteral("Não foi possível guardar a senha \"%1\" no cofre de "
                                           "credenciais do sistema: %2")
                                .arg(name, outcome->errorString)
                                .toStdString());
}

// QSettings reads an unquoted comma as a list of texts; a value edited by hand with a
// comma ("/srv/a,b") means the text as it stands in the file.
QString textAsWritten(const QString& file, const QString& name)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool general = true; // keys before any section belong to it
    while (!in.atEnd()) {
        const QString line = QString::fromUtf8(in.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            general = line == QLatin1String("[General]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (general && equals > 0 && line.left(equals).trimmed() == name)
            return line.mid(equals + 1).trimmed();
    }
    return {};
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
    for (const char* pass : {"pass1", "pass2", "pass3"}) {
        if (name.compare(QLatin1String(pass), Qt::CaseInsensitive) == 0)
            return true;
    }
    return name.endsWith(QLatin1String("_senha"), Qt::CaseInsensitive);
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
    if (read) {
        if (!settings.contains(name))
            return value;
        const QVariant stored = settings.value(name);
        if (stored.typeId() == QMetaType::QStringList)
            return textAsWritten(settings.fileName(), name);
        return stored.toString();
    }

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

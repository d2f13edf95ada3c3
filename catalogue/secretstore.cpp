#include "secretstore.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <functional>

#include <qt6keychain/keychain.h>

namespace zj8 {

namespace {

// Past this a read counts as failed; an answer that still comes later is taken.
constexpr int kNoAnswerMs = 30000;

QString noAnswerText()
{
    return QStringLiteral("O cofre de credenciais não respondeu.");
}

// The credential store's jobs run on a thread of their own, whose event loop carries
// them. One thread for the whole run: the store's library keeps its job queue (one job
// at a time, in order) on the thread that ran the first job.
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

// Starts the job that `make` creates on the store's thread; `done` runs there with it.
void startJob(std::function<QKeychain::Job*(QObject* owner)> make,
              std::function<void(QKeychain::Job*)> done)
{
    QObject* context = KeychainThread::instance().context();
    QMetaObject::invokeMethod(context, [make = std::move(make), done = std::move(done),
                                        context] {
        QKeychain::Job* job = make(context);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, job, [done, job] { done(job); });
        job->start();
    });
}

// Whether the system's store holds `name` of `service` locked. A locked store answers a
// read as if nothing were stored; its search still names the locked item.
bool storedLocked(const QString& service, const QString& name) {
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    const QMap<QString, QString> attributes{{QStringLiteral("user"), name},
                                            {QStringLiteral("server"), service}};
    search << QVariant::fromValue(attributes);
    const QDBusMessage found = QDBusConnection::sessionBus().call(search, QDBus::Block, 5000);
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 2)
        return false;
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(1));
    return !locked.isEmpty();
}

QString entryKey(const QString& service, const QString& name)
{
    return service + QLatin1Char('\n') + name;
}

} // namespace

QString secretService()
{
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                             QStringLiteral("Brenlow"), QStringLiteral("Zoravel-J8"));
    return QStringLiteral("Brenlow/Zoravel-J8 (") + settings.fileName() + QLatin1Char(')');
}

SecretStore::SecretStore()
{
    if (const QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

SecretStore& SecretStore::instance()
{
    static SecretStore store;
    return store;
}

quint64 SecretStore::startRead(const QString& service, const QString& name, Entry& entry)
{
    const quint64 generation = ++entry.generation;
    if (entry.answer.state != State::Known)
        entry.answer = Answer{};
    startJob(
        [service, name](QObject* owner) {
            auto* job = new QKeychain::ReadPasswordJob(service, owner);
            job->setKey(name);
            return job;
        },
        [this, service, name, generation](QKeychain::Job* job) {
            Answer result;
            switch (job->error()) {
            case QKeychain::NoError:
                result.state = State::Known;
                result.text = static_cast<QKeychain::ReadPasswordJob*>(job)->textData();
                result.stored = true;
                break;
            case QKeychain::EntryNotFound:
                if (storedLocked(service, name)) {
                    // Never taken for "no password": it is there, and unreadable now.
                    result.state = State::Unreadable;
                    result.error = QStringLiteral("o cofre de senhas está trancado.");
                } else {
                    result.state = State::Known;
                }
                break;
            default:
                result.state = State::Unreadable;
                result.error = job->errorString();
                break;
            }
            QMetaObject::invokeMethod(this, [=, this] {
                readDone(service, name, generation, result);
            });
        });
    QTimer::singleShot(kNoAnswerMs, this, [this, service, name, generation] {
        readDone(service, name, generation, Answer{});
    });
    return generation;
}

void SecretStore::readDone(const QString& service, const QString& name, quint64 generation,
                           const Answer& result)
{
    {
        const QMutexLocker lock(&mutex_);
        Entry& entry = entries_[entryKey(service, name)];
        if (entry.generation != generation)
            return; // a later read or write decides
        if (result.state == State::Reading) { // the time given to the store ran out
            if (entry.answer.state != State::Reading)
                return;
            entry.answer = Answer{State::Unreadable, {}, noAnswerText()};
        } else {
            entry.answer = result;
        }
    }
    emit answered(name);
}

void SecretStore::read(const QStringList& names)
{
    const QString service = secretService();
    const QMutexLocker lock(&mutex_);
    for (const QString& name : names)
        startRead(service, name, entries_[entryKey(service, name)]);
}

SecretStore::Answer SecretStore::answer(const QString& name)
{
    const QString service = secretService();
    const QMutexLocker lock(&mutex_);
    const QString key = entryKey(service, name);
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        Entry& entry = entries_[key];
        startRead(service, name, entry);
        return entry.answer;
    }
    return found->answer;
}

void SecretStore::write(const QString& name, const QString& text)
{
    const QString service = secretService();
    const QMutexLocker lock(&mutex_);
    Entry& entry = entries_[entryKey(service, name)];
    const quint64 generation = ++entry.generation;
    entry.answer = Answer{State::Known, text, {}, true};
    // Reported when the store answers, however late: a slow store's success is no failure.
    startJob(
        [service, name, text](QObject* owner) {
            auto* job = new QKeychain::WritePasswordJob(service, owner);
            job->setKey(name);
            job->setTextData(text);
            return job;
        },
        [this, service, name, generation](QKeychain::Job* job) {
            const QString error =
                job->error() == QKeychain::NoError ? QString() : job->errorString();
            QMetaObject::invokeMethod(this,
                                      [=, this] { writeDone(service, name, generation, error); });
        });
}

void SecretStore::writeDone(const QString& service, const QString& name, quint64 generation,
                            const QString& error)
{
    if (!error.isEmpty()) {
        // Memory no longer says what the store holds: ask the store, unless a later read
        // or write already does.
        const QMutexLocker lock(&mutex_);
        Entry& entry = entries_[entryKey(service, name)];
        if (entry.generation == generation) {
            entry.answer = Answer{};
            startRead(service, name, entry);
        }
    }
    emit writeFinished(name, error);
}

} // namespace zj8

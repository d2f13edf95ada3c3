#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

namespace zj8 {

// The station's passwords, answered from memory. The system's credential store is only
// reached from a thread of its own: a password is read the first time it is asked for,
// again when `read` names it (at start-up, after the setup dialog saves) and after a
// write that failed; reads and writes reach the store in the order they were made.
// No call waits for the store. Passwords belong to the settings store they sit beside
// (a test's private settings folder has passwords of its own).
// The one instance lives on the application's main thread; its signals arrive there.
class SecretStore final : public QObject {
    Q_OBJECT

public:
    enum class State {
        Reading,    // asked for, the store has not answered yet
        Known,      // `text` is the stored password ("" when none is stored)
        Unreadable, // the store refused or did not answer in time; `error` says why
    };
    struct Answer {
        State state = State::Reading;
        QString text;
        QString error;
        bool stored = false; // Known, and a password (maybe empty) is stored
    };

    static SecretStore& instance();

    // Starts reading `names` from the store. A password already known keeps answering
    // with its text until the store's answer replaces it.
    void read(const QStringList& names);

    // What memory holds for `name`. A name never asked for starts its read and answers
    // Reading; `answered` tells when that changes.
    Answer answer(const QString& name);

    // Memory holds `text` at once; the store is written on its thread. `writeFinished`
    // reports the store's outcome once, when it comes; after a failure the name is read
    // from the store again.
    void write(const QString& name, const QString& text);

signals:
    // The answer for `name` changed (read from the store, or the read failed).
    void answered(const QString& name);
    // A write ended; `error` is empty when the password was stored.
    void writeFinished(const QString& name, const QString& error);

private:
    SecretStore();

    struct Entry {
        Answer answer;
        quint64 generation = 0; // the latest read or write; older answers are dropped
    };

    // Under mutex_.
    quint64 startRead(const QString& service, const QString& name, Entry& entry);
    void readDone(const QString& service, const QString& name, quint64 generation,
                  const Answer& result);
    void writeDone(const QString& service, const QString& name, quint64 generation,
                   const QString& error);

    QMutex mutex_;
    QHash<QString, Entry> entries_; // by service and name
};

// The credential store's service name for the settings store in use now.
QString secretService();

} // namespace zj8

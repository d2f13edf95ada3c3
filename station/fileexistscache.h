#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zj8 {

// Whether clips' files are there, answered from memory on the GUI thread and looked up on
// a thread of its own: painting the grid never waits on the storage, however slow a network
// share answers. One answer per file (so per row, whatever the order of the list).
class FileExistsCache final : public QObject {
    Q_OBJECT
  public:
    enum class State { Unknown, Present, Missing };
    // Looks at the disk: runs on the cache's own thread.
    using Check = std::function<bool(const QString& path)>;

    // `check` defaults to "a regular file is there"; an answer older than `maxAge_ms` is
    // looked up again the next time it is asked for.
    explicit FileExistsCache(QObject* parent = nullptr, Check check = {}, int maxAge_ms = 5000);
    // Waits for the lookup under way, if any.
    ~FileExistsCache() override;

    // What is known of `path` now. An unknown or old answer is looked up in the background;
    // `changed` tells when answers arrive.
    State state(const QString& path);
    // Every answer becomes old (the list was refreshed): kept for painting until the new one
    // arrives, so nothing flickers.
    void invalidate();

  signals:
    void changed();

  private:
    struct Answer {
        bool present = false;
        qint64 at_ms = 0;
    };
    void run();
    void arrived(const QHash<QString, bool>& answers);

    Check check_;
    int maxAge_ms_;
    QElapsedTimer clock_;
    QHash<QString, Answer> answers_; // GUI thread
    QSet<QString> asked_;            // GUI thread: queued or being looked up

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<QString> queue_;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace zj8

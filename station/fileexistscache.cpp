/*
 * Answers whether files exist without blocking the GUI thread. state reads answers_, and for a
 * path that is unknown or too old and not yet asked, it pushes the path onto a queue guarded by
 * the mutex, which a worker thread drains in batches. The worker runs check_ outside the lock and
 * posts each batch back, where arrived stamps the answers, removes them from asked_ and emits
 * changed. answers_ and asked_ are used only on the GUI thread, and the queue and quit_ only under
 * mutex_.
 */
#include "fileexistscache.h"

#include <QFileInfo>
#include <QMetaObject>

namespace zj8 {

namespace {

// A bound on what is remembered: the grid paints a few dozen rows at a time.
constexpr int kMaxAnswers = 20000;

} // namespace

FileExistsCache::FileExistsCache(QObject* parent, Check check, int maxAge_ms)
    : QObject(parent), check_(std::move(check)), maxAge_ms_(maxAge_ms) {
    if (!check_)
        check_ = [](const QString& path) { return QFileInfo(path).isFile(); };
    clock_.start();
    // The thread starts last, after check_ and clock_ are ready, because run calls check_.
    thread_ = std::thread([this] { run(); });
}

FileExistsCache::~FileExistsCache() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        // Pending paths are dropped, so the worker leaves after its current batch and join does
        // not wait for the whole queue.
        queue_.clear();
    }
    cv_.notify_all();
    thread_.join();
}

FileExistsCache::State FileExistsCache::state(const QString& path) {
    const auto it = answers_.constFind(path);
    const bool known = it != answers_.constEnd();
    // Example: with maxAge_ms 5000, an answer stamped at 1000 and the clock at 7000, the age is
    // 6000 > 5000, so the path is queued again while the old answer is still returned. asked_
    // keeps it from being queued twice.
    if ((!known || clock_.elapsed() - it->at_ms > maxAge_ms_) && !asked_.contains(path)) {
        asked_.insert(path);
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(path);
        }
        cv_.notify_one();
    }
    if (!known)
        return State::Unknown;
    return it->present ? State::Present : State::Missing;
}

void FileExistsCache::invalidate() {
    // A stamp of -maxAge_ms-1 makes every age at least maxAge_ms+1, so every answer is past the
    // limit.
    for (Answer& answer : answers_)
        answer.at_ms = -maxAge_ms_ - 1;
}

// The cache's own thread: looks up what was asked, a batch at a time.
void FileExistsCache::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (quit_)
            return;
        std::deque<QString> batch;
        // The whole queue is taken under the lock and the checks run unlocked, so state can keep
        // queuing during a slow lookup.
        batch.swap(queue_);
        lock.unlock();
        QHash<QString, bool> found;
        for (const QString& path : batch)
            found.insert(path, check_(path));
        QMetaObject::invokeMethod(
            this, [this, found] { arrived(found); }, Qt::QueuedConnection);
        lock.lock();
    }
}

void FileExistsCache::arrived(const QHash<QString, bool>& answers) {
    // When the bound would be crossed, every stored answer is dropped rather than some. Example:
    // 19990 stored plus a batch of 20 makes 20010 > 20000, so only those 20 remain.
    if (answers_.size() + answers.size() > kMaxAnswers)
        answers_.clear();
    const qint64 now = clock_.elapsed();
    for (auto it = answers.constBegin(); it != answers.constEnd(); ++it) {
        answers_.insert(it.key(), {it.value(), now});
        asked_.remove(it.key());
    }
    emit changed();
}

} // namespace zj8

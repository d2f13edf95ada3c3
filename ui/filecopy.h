#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

namespace zj8 {

// Copies one file. The target appears under its name only when the whole copy
// succeeded (an existing target is replaced); it bears the source's modification time.
// afterCopy is emitted whatever happened.
class FileCopy : public QObject {
    Q_OBJECT

  public:
    explicit FileCopy(QObject* parent = nullptr);
    // A copy under way is stopped (its target left as it was) and waited for.
    ~FileCopy() override;

    // Copies on the calling thread. Returns false with errorString() set when it failed.
    bool copy(const QString& source, const QString& target);
    // Copies on a thread of its own and returns at once; false when a copy is already
    // under way. The signals are emitted on that thread (queued to receivers living
    // elsewhere, so a window hears them in order on its own thread), afterCopy last;
    // errorString() holds the outcome once afterCopy has been heard.
    bool start(const QString& source, const QString& target);
    bool isRunning() const;
    QString errorString() const { return error_; }

    void setBlockSize(qint64 bytes) { blockSize_ = bytes > 0 ? bytes : blockSize_; }
    qint64 blockSize() const { return blockSize_; }

  signals:
    // Before the source is opened (only when it exists), with its size in bytes.
    void beforeOpen(qint64 sourceSize);
    // After each block, with the bytes copied so far.
    void progress(qint64 copiedBytes);
    // After the copy, also when it failed.
    void afterCopy(bool ok);

  private:
    bool run(const QString& source, const QString& target);

    qint64 blockSize_ = 1 << 20;
    QString error_;
    std::unique_ptr<QThread> worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> running_{false};
};

// A progress bar counts in int; large files are shown in coarser units.
struct ProgressScale {
    int maximum = 0;
    int shift = 0; // bytes are shifted right by this many bits
    int position(qint64 bytes) const { return int(bytes >> shift); }
};
ProgressScale progressScaleFor(qint64 totalBytes);

} // namespace zj8

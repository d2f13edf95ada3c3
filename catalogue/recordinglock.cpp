/*
 * Builds the recording lock on POSIX open and flock. create makes the file exclusively and holds
 * an exclusive flock on its descriptor; isBeingRecorded probes with a non-blocking shared flock.
 * The descriptor in fd_ is the lock itself: moves hand it over and leave the source at -1, so only
 * one object closes it.
 */
#include "recordinglock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace zj8 {

RecordingLock::~RecordingLock() {
    release();
}

RecordingLock::RecordingLock(RecordingLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)),
      error_(std::move(other.error_)) {}

RecordingLock& RecordingLock::operator=(RecordingLock&& other) noexcept {
    if (this != &other) {
        // The lock this object held is closed first, so it is not left open once fd_ is
        // overwritten.
        release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

RecordingLock RecordingLock::create(const QString& path) {
    RecordingLock lock;
    lock.path_ = path;
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the open fail when the file already exists, so an existing name is never taken
    // over. O_CLOEXEC keeps child processes from inheriting the descriptor, and with it the lock.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        lock.error_ = QString::fromLocal8Bit(std::strerror(errno));
        return lock;
    }
    // Waits only for a station that looks at the file this very moment.
    int locked;
    do
        locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        lock.error_ = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        ::unlink(name.constData());
        return lock;
    }
    lock.fd_ = fd;
    return lock;
}

void RecordingLock::release() {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1)); // closing lets the lock go
}

bool isBeingRecorded(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // Only EWOULDBLOCK counts as recording. A file that cannot be opened, or any other flock
    // error, reads as not recorded.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

} // namespace zj8

#pragma once

#include <QString>

namespace zj8 {

// A recording holds its file locked (an advisory lock on the file itself) from the moment
// its name is taken until the file is complete, so that every station on the same files,
// this one included, can tell a file still being written. The lock goes with the process
// that held it: a station that crashed leaves none behind.
class RecordingLock {
  public:
    RecordingLock() = default;
    ~RecordingLock();
    RecordingLock(RecordingLock&& other) noexcept;
    RecordingLock& operator=(RecordingLock&& other) noexcept;
    RecordingLock(const RecordingLock&) = delete;
    RecordingLock& operator=(const RecordingLock&) = delete;

    // Creates `path`, which must not exist yet, and locks it. Not held when the file exists
    // already or cannot be made; errorString() then says why.
    static RecordingLock create(const QString& path);

    bool held() const { return fd_ >= 0; }
    const QString& path() const { return path_; }
    const QString& errorString() const { return error_; }
    void release();

  private:
    int fd_ = -1;
    QString path_;
    QString error_;
};

// Whether a station, this one or another, is recording into `path`.
bool isBeingRecorded(const QString& path);

} // namespace zj8

#pragma once

// What is left to do once a caller has let go of something that can take a while to end
// (a delay buffer file of gigabytes, a sound device draining): each job runs on a thread of
// its own, so the call that switched it off returns at once.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zj8 {

class Closer {
  public:
    Closer() = default;
    // Waits for the jobs still running: the owner goes only once its leftovers are gone.
    ~Closer();
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;

    // Any thread; never waits on a job. What `job` captures is released on its thread.
    void run(std::function<void()> job);

  private:
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex_;
    std::vector<Job> jobs_;
};

} // namespace zj8

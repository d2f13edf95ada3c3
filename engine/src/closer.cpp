#include "closer.h"

#include <algorithm>

namespace zj8 {

Closer::~Closer() {
    std::vector<Job> jobs;
    {
        std::lock_guard lock(mutex_);
        jobs.swap(jobs_);
    }
    for (auto& j : jobs)
        j.thread.join();
}

void Closer::run(std::function<void()> job) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([job = std::move(job), done]() mutable {
        job();
        job = nullptr; // what it held goes here, not on the caller's thread
        done->store(true);
    });
    std::vector<Job> finished;
    {
        std::lock_guard lock(mutex_);
        // Jobs that have ended are only left to join, which takes no time.
        auto ended = std::partition(jobs_.begin(), jobs_.end(),
                                    [](const Job& j) { return !j.done->load(); });
        std::move(ended, jobs_.end(), std::back_inserter(finished));
        jobs_.erase(ended, jobs_.end());
        jobs_.push_back({std::move(thread), std::move(done)});
    }
    for (auto& j : finished)
        j.thread.join();
}

} // namespace zj8

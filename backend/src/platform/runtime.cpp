/*
 * Runs the pools behind Runtime and the counting semaphore. Each pool's queue and counters live in
 * a State that every detached worker holds by shared_ptr. Submit queues a job and either starts a
 * thread or wakes one. A worker runs jobs until the queue is empty and the pool stops, or, if it
 * was started on demand, until it has idled past kIdleRetirement.
 */
#include "platform/runtime.h"

#include <algorithm>
#include <chrono>

namespace platform {
namespace {
constexpr auto kIdleRetirement = std::chrono::seconds(10);
}

ThreadPool::ThreadPool(std::size_t min_threads, std::size_t max_threads)
    : state_(std::make_shared<State>(std::max(min_threads, max_threads))) {
    util::MutexLock lock(state_->mutex);
    for (std::size_t i = 0; i < min_threads; ++i) {
        ++state_->threads;
        std::thread(worker_loop, state_, true).detach();
    }
}

ThreadPool::~ThreadPool() {
    util::MutexLock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
    while (state_->threads != 0) state_->drained.wait(state_->mutex);
}

void ThreadPool::submit(std::function<void()> job) {
    util::MutexLock lock(state_->mutex);
    state_->queue.push_back(std::move(job));
    // Idle threads that were woken but have not yet taken a job still count as idle,
    // so compare with the queue rather than with zero: every queued job needs a thread.
    if (state_->queue.size() > state_->idle && state_->threads < state_->max_threads) {
        ++state_->threads;
        std::thread(worker_loop, state_, false).detach();
    } else {
        state_->wake.notify_one();
    }
}

void ThreadPool::worker_loop(std::shared_ptr<State> state, bool permanent) {
    util::MutexLock lock(state->mutex);
    for (;;) {
        if (!state->queue.empty()) {
            auto job = std::move(state->queue.front());
            state->queue.pop_front();
            lock.unlock();
            try {
                job();
            } catch (...) {
                // A job reports its own failures; one that escapes must not end the pool.
            }
            // The job is destroyed before relocking, so its captures are released outside the
            // pool's mutex.
            job = nullptr;
            lock.lock();
            continue;
        }
        if (state->stopping) break;
        ++state->idle;
        bool woke = true;
        if (permanent) {
            state->wake.wait(state->mutex);
        } else {
            const auto until = std::chrono::steady_clock::now() + kIdleRetirement;
            // Spurious wake-ups loop back; wait_until turns false at the deadline, and woke then
            // tells whether there is work or a stop.
            while (state->queue.empty() && !state->stopping && state->wake.wait_until(state->mutex, until)) {}
            woke = !state->queue.empty() || state->stopping;
        }
        --state->idle;
        if (!woke) break;
    }
    --state->threads;
    state->drained.notify_all();
}

// hardware_concurrency may report 0; at least four workers are kept, all permanent since min
// equals max.
Runtime::Runtime() : Runtime(std::max<std::size_t>(4, std::thread::hardware_concurrency())) {}

Runtime::Runtime(std::size_t workers, std::size_t blocking_max)
    : blocking_(0, blocking_max), workers_(workers, workers) {}

void Runtime::spawn(std::function<void()> task) { workers_.submit(std::move(task)); }

void Semaphore::Permit::release() {
    if (!owner_) return;
    {
        util::MutexLock lock(owner_->mutex_);
        ++owner_->available_;
    }
    owner_->freed_.notify_one();
    // Clearing owner_ makes a second release, or the destructor after it, do nothing.
    owner_ = nullptr;
}

Semaphore::Permit Semaphore::acquire() {
    util::MutexLock lock(mutex_);
    while (available_ == 0) freed_.wait(mutex_);
    --available_;
    return Permit(this);
}

std::size_t Semaphore::available() const {
    util::MutexLock lock(mutex_);
    return available_;
}

}  // namespace platform

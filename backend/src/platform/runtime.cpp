#include "platform/runtime.h"

#include <algorithm>
#include <chrono>

namespace platform {
namespace {
constexpr auto kIdleRetirement = std::chrono::seconds(10);
}

ThreadPool::ThreadPool(std::size_t min_threads, std::size_t max_threads) : state_(std::make_shared<State>()) {
    state_->min_threads = min_threads;
    state_->max_threads = std::max(min_threads, max_threads);
    std::lock_guard lock(state_->mutex);
    for (std::size_t i = 0; i < min_threads; ++i) {
        ++state_->threads;
        std::thread(worker_loop, state_, true).detach();
    }
}

ThreadPool::~ThreadPool() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
    state_->drained.wait(lock, [&] { return state_->threads == 0; });
}

void ThreadPool::submit(std::function<void()> job) {
    std::lock_guard lock(state_->mutex);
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
    std::unique_lock lock(state->mutex);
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
            job = nullptr;
            lock.lock();
            continue;
        }
        if (state->stopping) break;
        ++state->idle;
        bool woke = true;
        if (permanent) state->wake.wait(lock);
        else
            woke =
                state->wake.wait_for(lock, kIdleRetirement, [&] { return !state->queue.empty() || state->stopping; });
        --state->idle;
        if (!woke) break;
    }
    --state->threads;
    state->drained.notify_all();
}

Runtime::Runtime() : Runtime(std::max<std::size_t>(4, std::thread::hardware_concurrency())) {}

Runtime::Runtime(std::size_t workers, std::size_t blocking_max)
    : blocking_(0, blocking_max), workers_(workers, workers) {}

void Runtime::spawn(std::function<void()> task) { workers_.submit(std::move(task)); }

void Semaphore::Permit::release() {
    if (!owner_) return;
    {
        std::lock_guard lock(owner_->mutex_);
        ++owner_->available_;
    }
    owner_->freed_.notify_one();
    owner_ = nullptr;
}

Semaphore::Permit Semaphore::acquire() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return available_ > 0; });
    --available_;
    return Permit(this);
}

std::size_t Semaphore::available() const {
    std::lock_guard lock(mutex_);
    return available_;
}

}  // namespace platform

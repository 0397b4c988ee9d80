// The asynchronous runtime the shell owns: a fixed worker pool for tasks, an
// elastic pool for blocking work, a counting semaphore without fixed maximum,
// join sets whose outcomes arrive in completion order, and detached tasks.
//
// Rule of use: a task on the worker pool never waits for work queued behind it
// on the worker pool; whatever it waits for goes to the blocking pool.
#pragma once

#include "util/mutex.h"

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace platform {

class ThreadPool {
public:
    // min_threads are started at once and stay; up to max_threads are started on
    // demand and retire after being idle for a while.
    ThreadPool(std::size_t min_threads, std::size_t max_threads);
    ~ThreadPool();  // finishes queued work, then joins every thread
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(std::function<void()> job);

private:
    // Shared with the threads, so a thread that is leaving never touches a freed pool.
    struct State {
        explicit State(std::size_t max) : max_threads(max) {}
        const std::size_t max_threads;
        util::Mutex mutex;
        util::ConditionVariable wake;     // a job was queued, or the pool is stopping
        util::ConditionVariable drained;  // a thread has left
        std::deque<std::function<void()>> queue UTIL_GUARDED_BY(mutex);
        std::size_t threads UTIL_GUARDED_BY(mutex) = 0;
        std::size_t idle UTIL_GUARDED_BY(mutex) = 0;  // threads waiting for a job
        bool stopping UTIL_GUARDED_BY(mutex) = false;
    };
    static void worker_loop(std::shared_ptr<State> state, bool permanent);

    std::shared_ptr<State> state_;
};

class Runtime {
public:
    // Worker pool of max(4, hardware threads); blocking pool up to 512 threads.
    Runtime();
    explicit Runtime(std::size_t workers, std::size_t blocking_max = 512);

    // A task on the worker pool; nobody waits for it.
    void spawn(std::function<void()> task);
    // Work on the blocking pool; the future carries its value or its exception.
    template <class F>
    auto spawn_blocking(F work) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto job = std::make_shared<std::packaged_task<R()>>(std::move(work));
        auto future = job->get_future();
        blocking_.submit([job] { (*job)(); });
        return future;
    }
    ThreadPool& blocking_pool() { return blocking_; }

private:
    // Declared first so it is destroyed last: workers may still queue blocking work.
    ThreadPool blocking_;
    ThreadPool workers_;
};

// A counting semaphore; permits are RAII values.
class Semaphore {
public:
    explicit Semaphore(std::size_t permits) : available_(permits) {}

    class Permit {
    public:
        Permit() = default;
        Permit(Permit&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
        Permit& operator=(Permit&& other) noexcept {
            release();
            owner_ = other.owner_;
            other.owner_ = nullptr;
            return *this;
        }
        ~Permit() { release(); }
        void release();

    private:
        friend class Semaphore;
        explicit Permit(Semaphore* owner) : owner_(owner) {}
        Semaphore* owner_ = nullptr;
    };

    Permit acquire();
    std::size_t available() const;

private:
    mutable util::Mutex mutex_;
    util::ConditionVariable freed_;
    std::size_t available_ UTIL_GUARDED_BY(mutex_);
};

// The outcome of one task of a join set: its value, or the text of how it ended abnormally.
template <class T>
struct TaskOutcome {
    std::variant<T, std::string> state;
    bool ok() const { return state.index() == 0; }
    T& value() { return std::get<0>(state); }
    const std::string& failure() const { return std::get<1>(state); }
};

// Tasks run on the blocking pool; join_next() hands their outcomes out in the
// order they finish. The set must outlive its tasks: its destructor waits for them.
template <class T>
class JoinSet {
public:
    explicit JoinSet(Runtime& runtime) : state_(std::make_shared<State>()), runtime_(runtime) {}
    JoinSet(const JoinSet&) = delete;
    JoinSet& operator=(const JoinSet&) = delete;
    ~JoinSet() {
        util::MutexLock lock(state_->mutex);
        while (state_->running != 0) state_->changed.wait(state_->mutex);
    }

    template <class F>
    void spawn(F work) {
        {
            util::MutexLock lock(state_->mutex);
            ++state_->running;
        }
        runtime_.blocking_pool().submit([state = state_, work = std::move(work)]() mutable {
            TaskOutcome<T> outcome{std::string("task ended abnormally")};
            try {
                outcome.state.template emplace<0>(work());
            } catch (const std::exception& error) {
                outcome.state.template emplace<1>(std::string("task panicked: ") + error.what());
            } catch (...) {
                outcome.state.template emplace<1>("task panicked");
            }
            util::MutexLock lock(state->mutex);
            state->finished.push_back(std::move(outcome));
            --state->running;
            state->changed.notify_all();
        });
    }

    // The next finished outcome, waiting for one; empty when no task is left.
    std::optional<TaskOutcome<T>> join_next() {
        util::MutexLock lock(state_->mutex);
        while (state_->finished.empty() && state_->running != 0) state_->changed.wait(state_->mutex);
        if (state_->finished.empty()) return std::nullopt;
        auto outcome = std::move(state_->finished.front());
        state_->finished.pop_front();
        return outcome;
    }

    std::size_t pending() const {
        util::MutexLock lock(state_->mutex);
        return state_->running + state_->finished.size();
    }

private:
    struct State {
        util::Mutex mutex;
        util::ConditionVariable changed;  // a task has finished
        std::deque<TaskOutcome<T>> finished UTIL_GUARDED_BY(mutex);
        std::size_t running UTIL_GUARDED_BY(mutex) = 0;
    };
    std::shared_ptr<State> state_;
    Runtime& runtime_;
};

}  // namespace platform

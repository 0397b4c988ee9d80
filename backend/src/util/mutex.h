// Mutexes whose use the compiler checks. Every member that a mutex guards says so
// (UTIL_GUARDED_BY), every function that must be called with it held says so
// (UTIL_REQUIRES), and clang's thread-safety analysis, which make lint runs, refuses an
// access or a call without it. libstdc++'s std::mutex and std::shared_mutex carry no
// such attributes, so the code locks these thin wrappers instead; they cost what the
// std types cost. Under any other compiler than clang the attributes are empty.
//
// A wait takes the mutex itself, so the analysis sees it held across the wait. Write
// the condition as the loop around the wait, not as a predicate: a lambda is analysed
// as a function of its own, which holds no lock.
//     util::MutexLock lock(mutex_);
//     while (jobs_.empty()) changed_.wait(mutex_);
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define UTIL_THREAD_ATTRIBUTE_(x) __attribute__((x))
#else
#define UTIL_THREAD_ATTRIBUTE_(x)
#endif

// On a type: it is a lock. On an RAII type: it holds the locks its constructor takes.
#define UTIL_CAPABILITY(name) UTIL_THREAD_ATTRIBUTE_(capability(name))
#define UTIL_SCOPED_CAPABILITY UTIL_THREAD_ATTRIBUTE_(scoped_lockable)
// On a member or a global: read or written only with the mutex held.
#define UTIL_GUARDED_BY(mutex) UTIL_THREAD_ATTRIBUTE_(guarded_by(mutex))
// On a function: what its caller must hold, or what it takes and lets go.
#define UTIL_REQUIRES(...) UTIL_THREAD_ATTRIBUTE_(requires_capability(__VA_ARGS__))
#define UTIL_ACQUIRE(...) UTIL_THREAD_ATTRIBUTE_(acquire_capability(__VA_ARGS__))
#define UTIL_ACQUIRE_SHARED(...) UTIL_THREAD_ATTRIBUTE_(acquire_shared_capability(__VA_ARGS__))
#define UTIL_RELEASE(...) UTIL_THREAD_ATTRIBUTE_(release_capability(__VA_ARGS__))
#define UTIL_RELEASE_SHARED(...) UTIL_THREAD_ATTRIBUTE_(release_shared_capability(__VA_ARGS__))
// On a function: left out of the analysis. Only for a lock taken in one callback and let go
// in another, which the analysis cannot pair; the line says why.
#define UTIL_NO_THREAD_SAFETY_ANALYSIS UTIL_THREAD_ATTRIBUTE_(no_thread_safety_analysis)

namespace util {

class UTIL_CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() UTIL_ACQUIRE() { mutex_.lock(); }
    void unlock() UTIL_RELEASE() { mutex_.unlock(); }

private:
    friend class ConditionVariable;
    std::mutex mutex_;
};

// Holds the mutex for its scope; unlock() and lock() let a stretch of work run without it.
class UTIL_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) UTIL_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() UTIL_RELEASE() {
        if (held_) mutex_.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() UTIL_RELEASE() {
        mutex_.unlock();
        held_ = false;
    }
    void lock() UTIL_ACQUIRE() {
        mutex_.lock();
        held_ = true;
    }

private:
    Mutex& mutex_;
    bool held_ = true;
};

// std::condition_variable bound to Mutex: the wait lends the held std::mutex to a
// unique_lock and takes it back, so nothing is paid beyond the std wait.
class ConditionVariable {
public:
    void wait(Mutex& mutex) UTIL_REQUIRES(mutex) {
        std::unique_lock lock(mutex.mutex_, std::adopt_lock);
        changed_.wait(lock);
        lock.release();
    }
    // False when it returns because the deadline has passed.
    template <class Clock, class Duration>
    bool wait_until(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline) UTIL_REQUIRES(mutex) {
        std::unique_lock lock(mutex.mutex_, std::adopt_lock);
        const bool woken = changed_.wait_until(lock, deadline) == std::cv_status::no_timeout;
        lock.release();
        return woken;
    }
    void notify_one() noexcept { changed_.notify_one(); }
    void notify_all() noexcept { changed_.notify_all(); }

private:
    std::condition_variable changed_;
};

// Many readers or one writer.
class UTIL_CAPABILITY("mutex") SharedMutex {
public:
    SharedMutex() = default;
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    void lock() UTIL_ACQUIRE() { mutex_.lock(); }
    void unlock() UTIL_RELEASE() { mutex_.unlock(); }
    void lock_shared() UTIL_ACQUIRE_SHARED() { mutex_.lock_shared(); }
    void unlock_shared() UTIL_RELEASE_SHARED() { mutex_.unlock_shared(); }

private:
    std::shared_mutex mutex_;
};

class UTIL_SCOPED_CAPABILITY ReaderLock {
public:
    explicit ReaderLock(SharedMutex& mutex) UTIL_ACQUIRE_SHARED(mutex) : mutex_(mutex) { mutex_.lock_shared(); }
    ~ReaderLock() UTIL_RELEASE() { mutex_.unlock_shared(); }
    ReaderLock(const ReaderLock&) = delete;
    ReaderLock& operator=(const ReaderLock&) = delete;

private:
    SharedMutex& mutex_;
};

class UTIL_SCOPED_CAPABILITY WriterLock {
public:
    explicit WriterLock(SharedMutex& mutex) UTIL_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~WriterLock() UTIL_RELEASE() { mutex_.unlock(); }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    SharedMutex& mutex_;
};

}  // namespace util

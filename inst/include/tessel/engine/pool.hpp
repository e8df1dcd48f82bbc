#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace tessel {
namespace detail {

// The most threads a job runs on, whatever it is asked for.
inline constexpr std::size_t max_workers = 64;

// A point where a test makes the code fail as the system could: armed with
// `after`, the after-th time the point is passed from then on fails, once.
class FaultPoint {
 public:
  void arm(long after) { countdown_.store(after > 0 ? after : 0); }
  // Whether this passage fails.
  bool fires() {
    long left = countdown_.load(std::memory_order_relaxed);
    while (left > 0 && !countdown_.compare_exchange_weak(left, left - 1)) {
    }
    return left == 1;
  }

 private:
  std::atomic<long> countdown_{0};
};

// Passed before each thread a job starts: a start that fails here fails as
// a start the system refuses.
inline FaultPoint& thread_start_fault() {
  static FaultPoint point;
  return point;
}

// Starts a thread running f(args...), or throws std::system_error as
// std::thread does where the system refuses (or thread_start_fault() fires).
template <typename... Args>
std::thread start_thread(Args&&... args) {
  if (thread_start_fault().fires()) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
  return std::thread(std::forward<Args>(args)...);
}

// A job of `parts` shares as the threads see it: call(job, t, parts) runs
// share t.
struct PoolTask {
  const void* job = nullptr;
  void (*call)(const void*, std::size_t, std::size_t) = nullptr;
  std::size_t parts = 0;

  template <typename Job>
  static PoolTask of(const Job& job, std::size_t parts) {
    return {&job,
            [](const void* j, std::size_t t, std::size_t n) { (*static_cast<const Job*>(j))(t, n); },
            parts};
  }
};

// Threads kept from one job to the next, since starting threads costs more
// than a short job takes. A job's share 0 runs on the calling thread, the
// others on the pool's threads, which are started when a job first asks for
// them. Between jobs a thread watches for the next one for a short while,
// since jobs often come one after another, then blocks until woken. One job
// runs at a time.
class WorkerPool {
 public:
  // How long a thread watches for the next job before it blocks.
  static constexpr std::chrono::microseconds watch{1000};

  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() {
    stopping_.store(true);
    for (auto& helper : helpers_) {
      wake(*helper);
      helper->thread.join();
    }
  }

  // Takes the pool for a job; false where another job has it.
  bool try_acquire() { return !busy_.exchange(true, std::memory_order_acquire); }
  void release() { busy_.store(false, std::memory_order_release); }

  // Runs job(t, parts) for each share t in [0, parts) and returns `parts`
  // when all are done, after rethrowing what a share threw (the lowest
  // share's). `parts` is at most what was asked: fewer where the system
  // refuses to start more threads. The caller holds the pool.
  template <typename Job>
  std::size_t run(std::size_t parts, const Job& job) {
    parts = std::max<std::size_t>(1, std::min(parts, max_workers));
    grow(parts - 1);
    parts = std::min(parts, helpers_.size() + 1);
    failures_.assign(parts, nullptr);
    if (parts > 1) {
      task_ = PoolTask::of(job, parts);
      pending_.store(parts - 1, std::memory_order_relaxed);
      ++posted_;
      for (std::size_t s = 1; s < parts; ++s) {
        Helper& helper = *helpers_[s - 1];
        helper.job.store(posted_);
        if (helper.asleep.load()) wake(helper);
      }
    }
    try {
      job(std::size_t(0), parts);
    } catch (...) {
      failures_[0] = std::current_exception();
    }
    if (parts > 1) {
      wait_for_shares();
    }
    for (const std::exception_ptr& failure : failures_) {
      if (failure) std::rethrow_exception(failure);
    }
    return parts;
  }

  std::size_t threads() const { return helpers_.size(); }

 private:
  // A thread of the pool, on a cache line of its own: the job it was last
  // given, and whether it is blocked waiting for the next.
  struct alignas(64) Helper {
    std::atomic<std::size_t> job{0};
    std::atomic<bool> asleep{false};
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
  };

  // Wakes a helper that may be blocked: once its lock has been free, it is
  // either waiting or sees what was stored before. It is notified outside
  // the lock, so that it does not wake only to wait for the lock.
  static void wake(Helper& helper) {
    { std::lock_guard<std::mutex> lock(helper.mutex); }
    helper.wake.notify_one();
  }

  void grow(std::size_t helpers) {
    while (helpers_.size() < helpers) {
      try {
        helpers_.reserve(helpers);
        auto helper = std::make_unique<Helper>();
        helper->thread = start_thread(&WorkerPool::serve, this, std::ref(*helper), helpers_.size() + 1);
        helpers_.push_back(std::move(helper));
      } catch (...) {
        return;  // fewer shares, one per thread there is
      }
    }
  }

  // The shares usually end close together: a short spin, then a block.
  void wait_for_shares() {
    for (int spin = 0; spin < 256; ++spin) {
      if (pending_.load(std::memory_order_acquire) == 0) return;
      std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return pending_.load(std::memory_order_acquire) == 0; });
  }

  // Watches, then waits, for a job after `seen`; gives the job, or `seen`
  // where the pool is stopping.
  std::size_t next_job(Helper& me, std::size_t seen) {
    const auto start = std::chrono::steady_clock::now();
    for (unsigned spin = 1;; ++spin) {
      const std::size_t job = me.job.load(std::memory_order_acquire);
      if (job != seen || stopping_.load(std::memory_order_relaxed)) return job;
      if (spin % 64 == 0 && std::chrono::steady_clock::now() - start > watch) break;
      std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(me.mutex);
    me.asleep.store(true);
    me.wake.wait(lock, [&] { return me.job.load() != seen || stopping_.load(); });
    me.asleep.store(false, std::memory_order_relaxed);
    return me.job.load(std::memory_order_acquire);
  }

  // Thread `share` of the pool: runs its share of each job it is given.
  void serve(Helper& me, std::size_t share) {
    std::size_t seen = 0;
    for (;;) {
      const std::size_t job = next_job(me, seen);
      if (stopping_.load()) return;
      seen = job;
      try {
        task_.call(task_.job, share, task_.parts);
      } catch (...) {
        failures_[share] = std::current_exception();
      }
      if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.notify_one();
      }
    }
  }

  std::atomic<bool> busy_{false};
  std::atomic<bool> stopping_{false};
  // What the caller writes before it gives the threads a job, and they read.
  std::vector<std::unique_ptr<Helper>> helpers_;
  PoolTask task_;
  std::size_t posted_ = 0;  // jobs given out
  std::vector<std::exception_ptr> failures_;
  std::atomic<std::size_t> pending_{0};  // shares of the job still running
  std::mutex mutex_;
  std::condition_variable done_;
};

// The process's pool, made on first use and joined at exit, when the
// library holding it is unloaded, or at stop(). A child of fork() has none
// of its parent's threads: it makes a pool of its own and leaves the
// parent's, whose threads it cannot join, as it is.
class PoolHolder {
 public:
  ~PoolHolder() {
#if !defined(_WIN32)
    stop();
#endif
    // On Windows the threads are gone by the time a library's objects are
    // destroyed at exit, and cannot be joined while it is unloaded: a host
    // that unloads the library calls stop() first.
  }

  WorkerPool& get() {
    std::lock_guard<std::mutex> lock(mutex_);
    const long now = process();
    if (pool_ == nullptr || owner_ != now) {
      pool_ = new WorkerPool;
      owner_ = now;
    }
    return *pool_;
  }

  // Joins the pool's threads; a later job starts new ones. Not while a job
  // runs.
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pool_ != nullptr && owner_ == process()) delete pool_;
    pool_ = nullptr;
  }

 private:
  static long process() {
#if defined(_WIN32)
    return 0;
#else
    return static_cast<long>(::getpid());
#endif
  }

  std::mutex mutex_;
  WorkerPool* pool_ = nullptr;
  long owner_ = 0;
};

inline PoolHolder& pool_holder() {
  static PoolHolder holder;
  return holder;
}

inline WorkerPool& worker_pool() { return pool_holder().get(); }

// Joins the threads of the process's pool, as a host does before it unloads
// the library; a later job starts new ones. Not while a job runs.
inline void stop_worker_pool() { pool_holder().stop(); }

// Runs job(t, parts) for shares t in [0, parts) on fresh threads, the
// calling thread among them, for a job that cannot have the pool. `parts`
// is at most what was asked, one share per thread started.
template <typename Job>
std::size_t run_on_new_threads(std::size_t parts, const Job& job) {
  std::atomic<std::size_t> started_parts{0};
  std::vector<std::exception_ptr> failures(std::max<std::size_t>(parts, 1));
  std::vector<std::thread> started;
  auto share = [&](std::size_t t) {
    std::size_t n;
    while ((n = started_parts.load(std::memory_order_acquire)) == 0) {
      std::this_thread::yield();
    }
    try {
      job(t, n);
    } catch (...) {
      failures[t] = std::current_exception();
    }
  };
  try {
    started.reserve(parts > 1 ? parts - 1 : 0);
    for (std::size_t t = 1; t < parts; ++t) {
      started.push_back(start_thread(share, t));
    }
  } catch (...) {
    // fewer shares, one per thread started
  }
  const std::size_t n = started.size() + 1;
  started_parts.store(n, std::memory_order_release);
  share(0);
  for (std::thread& thread : started) {
    thread.join();
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return n;
}

// Runs job(t, parts) for shares t in [0, parts) (at most max_workers), the
// calling thread running share 0, and returns `parts` when all are done,
// after rethrowing what a share threw. The job runs on the pool's threads,
// or on threads of its own where the pool is running another job (one
// started from another thread, or from within a job). `parts` is at most
// what was asked: fewer where the system refuses to start threads.
template <typename Job>
std::size_t run_shares(std::size_t parts, const Job& job) {
  parts = std::max<std::size_t>(1, std::min(parts, max_workers));
  if (parts == 1) {
    job(std::size_t(0), std::size_t(1));
    return 1;
  }
  WorkerPool& pool = worker_pool();
  if (!pool.try_acquire()) {
    return run_on_new_threads(parts, job);
  }
  struct Release {
    WorkerPool& pool;
    ~Release() { pool.release(); }
  } release{pool};
  return pool.run(parts, job);
}

}  // namespace detail
}  // namespace tessel

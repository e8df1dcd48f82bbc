#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

#include "pool.hpp"

namespace tessel {
namespace detail {

// The start of share t of n things cut into `parts` (at most max_workers)
// shares of nearly equal size: share t is [share_start(t), share_start(t + 1)).
inline std::size_t share_start(std::size_t n, std::size_t parts, std::size_t t) {
  return n / parts * t + n % parts * t / parts;
}

// Holds each of the `parts` threads of a job at wait() until all have come.
// The waits are short, so a thread spins, giving way to others as it does.
class Barrier {
 public:
  void wait(std::size_t parts) {
    const std::size_t round = round_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == parts) {
      arrived_.store(0, std::memory_order_relaxed);
      round_.store(round + 1, std::memory_order_release);
      return;
    }
    while (round_.load(std::memory_order_acquire) == round) {
      std::this_thread::yield();
    }
  }

 private:
  std::atomic<std::size_t> arrived_{0};
  std::atomic<std::size_t> round_{0};
};

// A job cut into shares that run at the same time, each on a thread of its
// own, and meet at a barrier between its steps. A step that one thread
// takes alone, such as an allocation, runs in serial(): between two
// barriers, on the thread of share 0, which keeps what it throws for the
// caller, and after which every share learns whether the job goes on.
class Team {
 public:
  Team(std::size_t t, std::size_t parts, Barrier& barrier, bool& stop,
       std::exception_ptr& failure)
      : t(t), parts(parts), barrier_(barrier), stop_(stop), failure_(failure) {}

  const std::size_t t;
  const std::size_t parts;

  void sync() { barrier_.wait(parts); }

  // Runs step() on share 0, which may end the job by giving false or by
  // throwing; true where the job goes on.
  template <typename Step>
  bool serial(const Step& step) {
    barrier_.wait(parts);
    if (t == 0) {
      try {
        stop_ = !step();
      } catch (...) {
        failure_ = std::current_exception();
        stop_ = true;
      }
    }
    barrier_.wait(parts);
    return !stop_;
  }

 private:
  Barrier& barrier_;
  bool& stop_;
  std::exception_ptr& failure_;
};

// Runs work(team) for `threads` shares (at most max_workers), each on a
// thread of its own, the calling thread among them (see run_shares), and
// returns when all shares are done: false where a step ended the job, after
// rethrowing what a step threw. Where the system refuses to start a thread,
// the job runs in as many shares as there are threads. Only a step may
// throw: a share that throws elsewhere leaves the others at the barrier.
template <typename Work>
bool run_team(std::size_t threads, const Work& work) {
  bool stop = false;
  std::exception_ptr failure;
  Barrier barrier;
  run_shares(threads, [&](std::size_t t, std::size_t parts) {
    Team team(t, parts, barrier, stop, failure);
    work(team);
  });
  if (failure) {
    std::rethrow_exception(failure);
  }
  return !stop;
}

// Runs item(k, scratch, t) for each k in [0, n) on up to `threads` threads
// (the calling one among them), where t is the share that runs it and
// `scratch` a Scratch of that share's own. The items go in rounds of
// `per_share` items a share; after each round the calling thread runs
// between(first, end) for the round's items [first, end), which may end the
// job by throwing. What an item throws ends the job after its round and
// reaches the caller.
template <typename Scratch, typename Item, typename Between>
void for_each_in_rounds(std::size_t n, std::size_t threads, std::size_t per_share,
                        const Item& item, const Between& between) {
  if (n == 0) return;
  std::vector<std::exception_ptr> failures(max_workers);
  run_team(std::min(threads, n), [&](Team& team) {
    Scratch scratch;
    const std::size_t round = std::max<std::size_t>(per_share, 1) * team.parts;
    for (std::size_t first = 0; first < n; first += round) {
      const std::size_t end = std::min(first + round, n);
      try {
        for (std::size_t k = first + team.t; k < end; k += team.parts) {
          item(k, scratch, team.t);
        }
      } catch (...) {
        failures[team.t] = std::current_exception();
      }
      if (!team.serial([&] {
            for (const std::exception_ptr& failure : failures) {
              if (failure) std::rethrow_exception(failure);
            }
            between(first, end);
            return true;
          })) {
        return;
      }
    }
  });
}

// Runs item(k, scratch, t) for each k in [0, n) on up to `threads` threads
// (the calling one among them), where t is the share that runs it and
// `scratch` a Scratch of that share's own. The items go in chunks of
// `chunk` consecutive ones. Each share runs the chunks of a range of its
// own, the same range on every call of the same size, so that a thread
// finds what its items read in its cache; a share done with its range takes
// chunks left in the others', so that the shares end together. The calling
// thread runs between() after each chunk it ran and once more when every
// item is done; between() may end the job by throwing. What it or an item
// throws stops every share before its next chunk and reaches the caller.
template <typename Scratch, typename Item, typename Between>
void for_each_in_chunks(std::size_t n, std::size_t threads, std::size_t chunk, const Item& item,
                        const Between& between) {
  if (n == 0) return;
  chunk = std::max<std::size_t>(chunk, 1);
  const std::size_t chunks = n / chunk + (n % chunk != 0);
  const std::size_t parts = std::max<std::size_t>(1, std::min({threads, chunks, max_workers}));
  struct alignas(64) Range {
    std::atomic<std::size_t> next;
    std::size_t end;
  };
  std::vector<Range> ranges(parts);
  for (std::size_t t = 0; t < parts; ++t) {
    ranges[t].next.store(share_start(chunks, parts, t), std::memory_order_relaxed);
    ranges[t].end = share_start(chunks, parts, t + 1);
  }
  std::atomic<bool> stop{false};
  // A share runs its own range first, then what is left of the others'
  // (those of shares that got no thread among them).
  run_shares(parts, [&](std::size_t t, std::size_t) {
    try {
      Scratch scratch;
      for (std::size_t r = 0; r < parts; ++r) {
        Range& range = ranges[(t + r) % parts];
        std::size_t c;
        while (!stop.load(std::memory_order_relaxed) &&
               (c = range.next.fetch_add(1, std::memory_order_relaxed)) < range.end) {
          const std::size_t end = std::min(n, (c + 1) * chunk);
          for (std::size_t k = c * chunk; k < end; ++k) {
            item(k, scratch, t);
          }
          if (t == 0) between();
        }
      }
    } catch (...) {
      stop.store(true, std::memory_order_relaxed);
      throw;
    }
  });
  between();
}

}  // namespace detail
}  // namespace tessel

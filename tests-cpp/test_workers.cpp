#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "expect_error.hpp"
#include "tessel/engine/workers.hpp"

namespace {

using test_support::expect_error;
using tessel::detail::for_each_in_chunks;
using tessel::detail::for_each_in_rounds;
using tessel::detail::run_shares;
using tessel::detail::run_team;
using tessel::detail::worker_pool;
using tessel::detail::share_start;
using tessel::detail::Team;

TEST(Workers, SharesMeetAtEveryStepAndSeeWhatTheSerialStepMade) {
  for (std::size_t threads : {1, 2, 5}) {
    SCOPED_TRACE(threads);
    std::vector<int> seen(threads, 0);
    std::atomic<int> serial_calls{0};
    std::atomic<int> arrived{0};
    int made = 0;
    const bool done = run_team(threads, [&](Team& team) {
      EXPECT_EQ(team.parts, threads);
      for (int step = 1; step <= 50; ++step) {
        ++arrived;
        const bool go_on = team.serial([&] {
          // every share has arrived for this step, and none has gone on
          EXPECT_EQ(arrived.load(), step * int(threads));
          ++serial_calls;
          made = step;
          return true;
        });
        EXPECT_TRUE(go_on);
        seen[team.t] += made;
        team.sync();
      }
    });
    EXPECT_TRUE(done);
    EXPECT_EQ(serial_calls.load(), 50);
    for (int s : seen) {
      EXPECT_EQ(s, 50 * 51 / 2);
    }
  }
}

TEST(Workers, AStepThatEndsOrThrowsStopsEveryShare) {
  struct Case {
    const char* name;
    bool throws;
  };
  for (const Case& c : std::vector<Case>{{"ends", false}, {"throws", true}}) {
    SCOPED_TRACE(c.name);
    std::atomic<int> later{0};
    auto job = [&] {
      return run_team(4, [&](Team& team) {
        const bool go_on = team.serial([&]() -> bool {
          if (c.throws) {
            throw std::runtime_error("no room");
          }
          return false;
        });
        if (go_on) {
          ++later;
        }
      });
    };
    if (c.throws) {
      EXPECT_THROW(job(), std::runtime_error);
    } else {
      EXPECT_FALSE(job());
    }
    EXPECT_EQ(later.load(), 0);
  }
}

TEST(Workers, SharesCoverTheRangeInOrder) {
  struct Case {
    std::size_t n;
    std::size_t parts;
  };
  for (const Case& c : std::vector<Case>{{0, 3}, {7, 3}, {10, 1}, {5, 8}, {1000003, 64}}) {
    EXPECT_EQ(share_start(c.n, c.parts, 0), 0u);
    EXPECT_EQ(share_start(c.n, c.parts, c.parts), c.n);
    for (std::size_t t = 0; t < c.parts; ++t) {
      const std::size_t size = share_start(c.n, c.parts, t + 1) - share_start(c.n, c.parts, t);
      EXPECT_LE(size, c.n / c.parts + 1);
      EXPECT_GE(size, c.n / c.parts);
    }
  }
}

TEST(Workers, RoundsRunEveryItemOnceAndMeetInOrderOnTheCallingThread) {
  struct Scratch {
    int uses = 0;
  };
  for (std::size_t threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    const std::size_t n = 23;
    std::vector<std::atomic<int>> runs(n);
    std::vector<std::size_t> rounds;  // the ends of the rounds met, in order
    const std::thread::id caller = std::this_thread::get_id();
    for_each_in_rounds<Scratch>(
        n, threads, 2,
        [&](std::size_t k, Scratch& scratch, std::size_t share) {
          EXPECT_LT(share, threads);
          ++scratch.uses;
          ++runs[k];
        },
        [&](std::size_t first, std::size_t end) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          EXPECT_EQ(first, rounds.empty() ? 0 : rounds.back());
          for (std::size_t k = first; k < end; ++k) EXPECT_EQ(runs[k].load(), 1);
          rounds.push_back(end);
        });
    EXPECT_EQ(rounds.back(), n);
    EXPECT_EQ(rounds.size(), (n + 2 * threads - 1) / (2 * threads));
  }
  // What an item or the step between rounds throws reaches the caller.
  EXPECT_THROW(for_each_in_rounds<Scratch>(
                   9, 3, 1,
                   [](std::size_t k, Scratch&, std::size_t) {
                     if (k == 4) throw std::runtime_error("item");
                   },
                   [](std::size_t, std::size_t) {}),
               std::runtime_error);
  EXPECT_THROW(for_each_in_rounds<Scratch>(
                   9, 3, 1, [](std::size_t, Scratch&, std::size_t) {},
                   [](std::size_t, std::size_t end) {
                     if (end > 3) throw std::runtime_error("between");
                   }),
               std::runtime_error);
}

// The threads that ran each share of a job of `parts` shares.
std::vector<std::thread::id> share_threads(std::size_t parts) {
  std::vector<std::thread::id> ids(parts);
  const std::size_t ran = run_shares(parts, [&](std::size_t t, std::size_t n) {
    EXPECT_EQ(n, parts);
    ids[t] = std::this_thread::get_id();
  });
  EXPECT_EQ(ran, parts);
  return ids;
}

TEST(Workers, PoolKeepsItsThreadsFromJobToJob) {
  const std::vector<std::thread::id> first = share_threads(4);
  EXPECT_EQ(first[0], std::this_thread::get_id());
  EXPECT_EQ(std::set<std::thread::id>(first.begin(), first.end()).size(), 4u);
  // (earlier tests in the same process may have grown the pool)
  const std::size_t kept = std::max<std::size_t>(worker_pool().threads(), 6);
  // Fewer shares, then more: the same threads run the same shares, and the
  // pool grows by what is missing.
  const std::vector<std::thread::id> fewer = share_threads(2);
  EXPECT_EQ(fewer[1], first[1]);
  const std::vector<std::thread::id> more = share_threads(7);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), more.begin()));
  EXPECT_EQ(std::set<std::thread::id>(more.begin(), more.end()).size(), 7u);
  EXPECT_EQ(worker_pool().threads(), kept);
  EXPECT_EQ(share_threads(1)[0], std::this_thread::get_id());
  // A thread that has waited long enough to block is woken for the next job.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(share_threads(7), more);
  // Stopped, as before the library is unloaded: the next job starts anew.
  tessel::detail::stop_worker_pool();
  EXPECT_EQ(worker_pool().threads(), 0u);
  EXPECT_EQ(share_threads(3).size(), 3u);
  EXPECT_EQ(worker_pool().threads(), 2u);
}

TEST(Workers, ARefusedThreadStartLeavesFewerShares) {
  const auto job = [](std::size_t, std::size_t) {};
  tessel::detail::stop_worker_pool();
  tessel::detail::thread_start_fault().arm(2);
  EXPECT_EQ(run_shares(4, job), 2u);  // the second thread start was refused
  EXPECT_EQ(run_shares(4, job), 4u);  // the next job starts what is missing
  // A job that cannot have the pool starts threads of its own, as many as
  // the system lets it.
  std::size_t inner = 0;
  run_shares(2, [&](std::size_t t, std::size_t) {
    if (t != 0) return;
    tessel::detail::thread_start_fault().arm(3);
    inner = run_shares(4, job);
  });
  tessel::detail::thread_start_fault().arm(0);
  EXPECT_EQ(inner, 3u);
}

TEST(Workers, PoolBusyWithAJobGivesAnotherThreadsOfItsOwn) {
  // A job within a job, and jobs from several threads at once: each runs
  // all its shares once.
  std::atomic<int> inner{0};
  run_shares(3, [&](std::size_t, std::size_t) {
    run_shares(3, [&](std::size_t, std::size_t) { ++inner; });
  });
  EXPECT_EQ(inner.load(), 9);
  std::atomic<int> shares{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      for (int job = 0; job < 20; ++job) run_shares(3, [&](std::size_t, std::size_t) { ++shares; });
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(shares.load(), 4 * 20 * 3);
}

TEST(Workers, ChunksRunEveryItemOnceWithBetweenOnTheCallingThread) {
  struct Scratch {
    std::size_t share = ~std::size_t(0);
  };
  const std::thread::id caller = std::this_thread::get_id();
  for (std::size_t threads : {1, 2, 7, 64}) {
    for (std::size_t chunk : {1, 3, 50}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, chunks of " << chunk);
      const std::size_t n = 101;
      std::vector<std::atomic<int>> runs(n);
      std::atomic<int> betweens{0};
      for_each_in_chunks<Scratch>(
          n, threads, chunk,
          [&](std::size_t k, Scratch& scratch, std::size_t share) {
            // a share's scratch is its own
            if (scratch.share == ~std::size_t(0)) scratch.share = share;
            EXPECT_EQ(scratch.share, share);
            ++runs[k];
          },
          [&] {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            ++betweens;
          });
      for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(runs[k].load(), 1) << k;
      EXPECT_GE(betweens.load(), 1);
      EXPECT_LE(betweens.load(), int((n + chunk - 1) / chunk) + 1);
    }
  }
}

TEST(Workers, AFailureInAChunkStopsTheOthersAndReachesTheCaller) {
  struct Scratch {};
  struct Case {
    const char* name;
    bool in_item;
  };
  for (const Case& c : std::vector<Case>{{"item", true}, {"between", false}}) {
    SCOPED_TRACE(c.name);
    const std::size_t n = 100000;
    std::atomic<std::size_t> ran{0};
    int betweens = 0;
    expect_error(
        [&] {
          for_each_in_chunks<Scratch>(
              n, 4, 1,
              [&](std::size_t k, Scratch&, std::size_t t) {
                ++ran;
                if (c.in_item && k == 10) throw std::runtime_error("stop");
                // The other shares go slowly, so that they cannot finish
                // the job before the failure, however late the calling
                // thread gets to run on a loaded machine.
                if (t != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
              },
              [&] {
                if (!c.in_item && ++betweens == 3) throw std::runtime_error("stop");
              });
        },
        typeid(std::runtime_error), "stop");
    // every share stopped soon after, far before the end
    EXPECT_LT(ran.load(), n / 2);
  }
  // The pool runs the next job as if nothing had happened.
  std::atomic<int> shares{0};
  EXPECT_EQ(run_shares(4, [&](std::size_t, std::size_t) { ++shares; }), 4u);
  EXPECT_EQ(shares.load(), 4);
}

// Not under ThreadSanitizer, which does not follow a child of a process
// with threads.
TEST(WorkerPoolFork, AChildOfForkGetsAPoolOfItsOwn) {
  std::atomic<int> shares{0};
  run_shares(4, [&](std::size_t, std::size_t) { ++shares; });
  ASSERT_EQ(shares.load(), 4);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The parent's threads are not here: a job that waited for them would
    // hang, until the alarm ends the child.
    alarm(10);
    std::atomic<int> child_shares{0};
    const std::size_t ran = run_shares(4, [&](std::size_t, std::size_t) { ++child_shares; });
    _exit(ran == 4 && child_shares.load() == 4 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  run_shares(4, [&](std::size_t, std::size_t) { ++shares; });
  EXPECT_EQ(shares.load(), 8);
}

}  // namespace

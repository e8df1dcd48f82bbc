#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tessel/array/workers.hpp"

namespace {

using tessel::detail::for_each_in_rounds;
using tessel::detail::run_team;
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

}  // namespace

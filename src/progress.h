#pragma once

#include <Rcpp.h>

#include <atomic>
#include <chrono>
#include <cstddef>

// A long count's progress, told to an R function `report` (NULL for none)
// on R's thread: the items done since it was last told, at most every 300
// ms, and the rest at the end. Threads mark items done; only R's thread
// tells.
class Progress {
 public:
  explicit Progress(SEXP report) : report_(report) {}

  void done(std::size_t items = 1) { done_.fetch_add(items, std::memory_order_relaxed); }

  // On R's thread: tells what was done since the last time, when 300 ms
  // have passed or `last`.
  void tell(bool last = false) {
    if (Rf_isNull(report_)) return;
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - told_at_ < std::chrono::milliseconds(300)) return;
    const std::size_t done = done_.load(std::memory_order_relaxed);
    told_at_ = now;
    if (done == told_) return;
    Rcpp::Function report(report_);
    report(static_cast<double>(done - told_));
    told_ = done;
  }

 private:
  SEXP report_;
  std::atomic<std::size_t> done_{0};
  std::size_t told_ = 0;
  std::chrono::steady_clock::time_point told_at_ = std::chrono::steady_clock::now();
};

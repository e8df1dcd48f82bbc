#pragma once

// The laws the null simulation draws a census from, and the stream it
// draws them with. Nothing here calls R, so perceivers can be simulated on
// threads of their own.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace null_laws {

// A perceiver's own stream of uniform numbers in [0, 1), seeded from R's
// generator, so that the draws do not depend on the threads: xoshiro256**,
// its state filled by splitmix64 from the seed, cheap to start for each of
// many perceivers.
class Stream {
 public:
  Stream(std::uint32_t a, std::uint32_t b) {
    std::uint64_t x = (static_cast<std::uint64_t>(a) << 32) | b;
    for (std::uint64_t& word : state_) {
      x += 0x9e3779b97f4a7c15u;
      std::uint64_t z = x;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
      word = z ^ (z >> 31);
    }
  }

  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  static std::uint64_t rotate(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  std::uint64_t next() {
    const std::uint64_t result = rotate(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotate(state_[3], 45);
    return result;
  }

  std::uint64_t state_[4];
};

// ln n! for whole n >= 0: a table below 256, above it Stirling's series,
// whose first omitted term is below 1e-23 there.
inline double log_factorial(double n) {
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = std::lgamma(static_cast<double>(i) + 1);
    return t;
  }();
  if (n < 256) return table[static_cast<std::size_t>(n)];
  const double x = n + 1;
  const double r = 1 / x, r2 = r * r;
  return (x - 0.5) * std::log(x) - x + 0.91893853320467274 +
         r * (1.0 / 12 - r2 * (1.0 / 360 - r2 * (1.0 / 1260 - r2 / 1680)));
}

inline double log_choose(double n, double k) {
  return log_factorial(n) - log_factorial(k) - log_factorial(n - k);
}

// A law on the whole numbers lo..hi given by its mode, the mode's
// probability and ratio(j) = P(j + 1) / P(j), drawn by inversion from the
// mode outwards: in about as many steps as the law's standard deviation.
struct ModeLaw {
  double lo, hi, mode, p_mode;

  template <typename Ratio>
  double draw(double u, const Ratio& ratio) const {
    u -= p_mode;
    if (u <= 0 || lo >= hi) return mode;
    double up = mode, down = mode, p_up = p_mode, p_down = p_mode;
    while (up < hi || down > lo) {
      if (up < hi) {
        p_up *= ratio(up);
        up += 1;
        u -= p_up;
        if (u <= 0) return up;
      }
      if (down > lo) {
        down -= 1;
        p_down /= ratio(down);
        u -= p_down;
        if (u <= 0) return down;
      }
    }
    return mode;  // what rounding left of the unit mass
  }
};

// A law that many draws share, from a table of its cumulative
// probabilities over the values whose probability is not negligible (below
// 1e-17 of the mode's): a binary search per draw instead of a walk.
class TableLaw {
 public:
  TableLaw() = default;

  template <typename Ratio>
  TableLaw(const ModeLaw& law, const Ratio& ratio) : mode_(law.mode) {
    const double floor = law.p_mode * 1e-17;
    std::vector<double> below, above;
    double p = law.p_mode;
    for (double j = law.mode; j > law.lo && p >= floor;) {
      --j;
      p /= ratio(j);
      below.push_back(p);
    }
    p = law.p_mode;
    for (double j = law.mode; j < law.hi && p >= floor; ++j) {
      p *= ratio(j);
      above.push_back(p);
    }
    first_ = law.mode - static_cast<double>(below.size());
    cumulative_.reserve(below.size() + 1 + above.size());
    double sum = 0;
    for (auto q = below.rbegin(); q != below.rend(); ++q) cumulative_.push_back(sum += *q);
    cumulative_.push_back(sum += law.p_mode);
    for (double q : above) cumulative_.push_back(sum += q);
  }

  double draw(Stream& stream) const {
    const double u = stream.uniform();
    const auto at = std::upper_bound(cumulative_.begin(), cumulative_.end(), u);
    if (at == cumulative_.end()) return mode_;  // what rounding left of the unit mass
    return first_ + static_cast<double>(at - cumulative_.begin());
  }

 private:
  double mode_ = 0, first_ = 0;
  std::vector<double> cumulative_;
};

// What a law given by its mode and Law::ratio(j) = P(j + 1) / P(j) offers:
// a draw by the walk from the mode, or its table for many draws.
template <typename Law>
class RatioLaw {
 public:
  double draw(Stream& stream) const { return law_.draw(stream.uniform(), ratio()); }
  TableLaw table() const { return TableLaw(law_, ratio()); }

 protected:
  ModeLaw law_{};

 private:
  auto ratio() const {
    return [this](double j) { return static_cast<const Law&>(*this).ratio(j); };
  }
};

// The number of good items among `drawn` items drawn without replacement
// from `good` good and `bad` bad ones.
class Hypergeometric : public RatioLaw<Hypergeometric> {
  friend class RatioLaw<Hypergeometric>;

 public:
  Hypergeometric(double good, double bad, double drawn) : good_(good), bad_(bad), drawn_(drawn) {
    const double lo = std::max(0.0, drawn - bad), hi = std::min(drawn, good);
    const double guess = std::floor((drawn + 1) * (good + 1) / (good + bad + 2));
    const double mode = std::min(hi, std::max(lo, guess));
    law_ = {lo, hi, mode,
            lo >= hi ? 1.0
                     : std::exp(log_choose(good, mode) + log_choose(bad, drawn - mode) -
                                log_choose(good + bad, drawn))};
  }

 private:
  double ratio(double j) const {  // P(j + 1) / P(j)
    return (good_ - j) * (drawn_ - j) / ((j + 1) * (bad_ - drawn_ + j + 1));
  }

  double good_, bad_, drawn_;
};

// Of m pairs, the number with both members drawn when d of the 2m members
// are drawn uniformly at random: P(j) is proportional to
// C(m, j) C(m - j, d - 2j) 2^(d - 2j).
class Pairs : public RatioLaw<Pairs> {
  friend class RatioLaw<Pairs>;

 public:
  Pairs(double m, double d) : m_(m), d_(d) {
    const double lo = std::max(0.0, d - m), hi = std::floor(d / 2);
    double mode = std::min(hi, std::max(lo, std::floor(d * (d - 1) / (2 * (2 * m - 1)))));
    while (mode < hi && ratio(mode) > 1) ++mode;
    while (mode > lo && ratio(mode - 1) < 1) --mode;
    law_ = {lo, hi, mode,
            lo >= hi ? 1.0
                     : std::exp(log_choose(m, mode) + log_choose(m - mode, d - 2 * mode) +
                                (d - 2 * mode) * M_LN2 - log_choose(2 * m, d))};
  }

 private:
  double ratio(double j) const {  // P(j + 1) / P(j)
    return (d_ - 2 * j) * (d_ - 2 * j - 1) / (4 * (j + 1) * (m_ - d_ + j + 1));
  }

  double m_, d_;
};

// The pair laws of one stratum of m pairs, kept by d: a perceiver's
// simulations ask for few values of d, and a law's mode costs more than a
// draw.
class PairsByDraws {
 public:
  explicit PairsByDraws(double m) : m_(m) {}

  double draw(double d, Stream& stream) {
    auto found = laws_.find(d);
    if (found == laws_.end()) found = laws_.emplace(d, Pairs(m_, d)).first;
    return found->second.draw(stream);
  }

 private:
  double m_;
  std::unordered_map<double, Pairs> laws_;
};

}  // namespace null_laws

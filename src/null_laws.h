#pragma once

// The laws the null simulation draws a census from, and the stream it
// draws them with. Nothing here calls R, so perceivers can be simulated on
// threads of their own.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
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

// ln n! for whole n >= 0: a table below 2^16 (the draws by rejection
// evaluate it often, and its arguments seldom pass the number of one-way
// dyads), above it Stirling's series, whose first omitted term is below
// 1e-23 there. A law keeps a LogFactorial, which holds the table's address,
// so that its hot loop reads the table without a guard.
class LogFactorial {
 public:
  LogFactorial() : table_(table()) {}

  double operator()(double n) const {
    if (n < static_cast<double>(tabled)) return table_[static_cast<std::size_t>(n)];
    const double x = n + 1;
    const double r = 1 / x, r2 = r * r;
    return (x - 0.5) * std::log(x) - x + 0.91893853320467274 +
           r * (1.0 / 12 - r2 * (1.0 / 360 - r2 * (1.0 / 1260 - r2 / 1680)));
  }

 private:
  static constexpr std::size_t tabled = std::size_t(1) << 16;

  static const double* table() {
    static const std::vector<double> values = [] {
      std::vector<double> t(tabled);
      for (std::size_t i = 0; i < t.size(); ++i) t[i] = std::lgamma(static_cast<double>(i) + 1);
      return t;
    }();
    return values.data();
  }

  const double* table_;
};

inline double log_factorial(double n) { return LogFactorial()(n); }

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
// 1e-17 of the mode's), with a guide into it: a step or two per draw
// instead of a walk.
class TableLaw {
 public:
  TableLaw() = default;

  template <typename Ratio>
  TableLaw(const ModeLaw& law, const Ratio& ratio) : mode_(law.mode) {
    const double floor = law.p_mode * 1e-17;
    std::vector<double> below, above;
    below.reserve(64);
    above.reserve(64);
    double p = law.p_mode;
    for (double j = law.mode; j > law.lo && p >= floor;) {
      --j;
      p *= 1 / ratio(j);  // the reciprocal does not wait for p
      below.push_back(p);
    }
    p = law.p_mode;
    for (double j = law.mode; j < law.hi && p >= floor; ++j) {
      p *= ratio(j);
      above.push_back(p);
    }
    first_ = law.mode - static_cast<double>(below.size());
    const std::size_t size = below.size() + 1 + above.size();
    cumulative_.resize(size);
    double sum = 0;
    std::size_t at = 0;
    for (auto q = below.rbegin(); q != below.rend(); ++q) cumulative_[at++] = sum += *q;
    cumulative_[at++] = sum += law.p_mode;
    for (double q : above) cumulative_[at++] = sum += q;
    // guide_[i]: the first value whose cumulative probability passes i /
    // size, or one after it.
    guide_.resize(size);
    std::size_t i = 0;
    const double buckets = static_cast<double>(size);
    for (at = 0; at < size && i < size; ++at) {
      const double reach = cumulative_[at] * buckets;  // the buckets that start below
      const std::size_t end = reach < buckets ? static_cast<std::size_t>(reach) + 1 : size;
      for (; i < end; ++i) guide_[i] = at;
    }
    for (; i < size; ++i) guide_[i] = size - 1;
  }

  // The first value whose cumulative probability passes a uniform number:
  // the guide's entry for that number's bucket is at most a step or two
  // before it.
  double draw(Stream& stream) const {
    const double u = stream.uniform();
    const std::size_t size = cumulative_.size();
    if (size == 0) return mode_;
    std::size_t at = guide_[std::min(size - 1, static_cast<std::size_t>(u * size))];
    while (at > 0 && cumulative_[at - 1] > u) --at;  // where u * size rounded up
    while (at < size && cumulative_[at] <= u) ++at;
    if (at == size) return mode_;  // what rounding left of the unit mass
    return first_ + static_cast<double>(at);
  }

  // The values a draw can take: first()..last().
  double first() const { return first_; }
  double last() const { return first_ + static_cast<double>(cumulative_.size()) - 1; }

 private:
  double mode_ = 0, first_ = 0;
  std::vector<double> cumulative_;
  std::vector<std::size_t> guide_;
};

// A law's probabilities over first..first + p.size() - 1, those not
// negligible (below 1e-24 of the mode's are left out), summing to 1: what
// the exact p-values convolve.
struct Pmf {
  double first = 0;
  std::vector<double> p{1.0};

  double last() const { return first + static_cast<double>(p.size()) - 1; }
};

// The probabilities of a law given by its mode (ModeLaw::p_mode set) and
// ratio(j) = P(j + 1) / P(j).
template <typename Ratio>
Pmf mode_pmf(const ModeLaw& law, const Ratio& ratio) {
  const double floor = law.p_mode * 1e-24;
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
  Pmf out;
  out.first = law.mode - static_cast<double>(below.size());
  out.p.assign(below.rbegin(), below.rend());
  out.p.push_back(law.p_mode);
  out.p.insert(out.p.end(), above.begin(), above.end());
  double sum = 0;
  for (double q : out.p) sum += q;
  for (double& q : out.p) q /= sum;
  return out;
}

// A hat over a law whose log-probabilities are concave, for drawing by
// rejection. With g(j) = ln P(j) - ln P(mode): height 1 on a middle part
// about the mode, and beyond it, on each side, the line through g at the
// tail's first two values, which concavity keeps above g. The tails are
// geometric, the middle uniform, and about four draws in five are kept
// when the middle spans a standard deviation and a little more each side.
struct Hat {
  double left, right;  // the middle part, left..right
  // A tail from `at` outwards: g(at) is `height`, and each step outwards
  // lowers the line by `slope`. A mass of 0 means no tail on that side.
  struct Tail {
    double at = 0, height = 0, slope = 0, mass = 0;
  };
  Tail below, above;
};

// What a log-concave law given by its mode, Law::ratio(j) = P(j + 1) /
// P(j), Law::p_mode(mode) and Law::log_weight(j) (ln P(j) up to a
// constant) offers: a table for many draws, or a draw by rejection from
// its hat, in a number of steps that does not grow with the law's spread.
// Laws of little spread are walked from the mode instead, which is cheaper
// for them.
template <typename Law>
class RatioLaw {
 public:
  double draw(Stream& stream) const {
    if (walked_) return law_.draw(stream.uniform(), ratio());
    for (;;) {
      double at, line = 0;
      double x = stream.uniform() * area_;
      const bool middle = x >= hat_.below.mass && x - hat_.below.mass < middle_;
      if (middle) {
        at = std::min(hat_.right, hat_.left + std::floor(x - hat_.below.mass));
      } else if (x < hat_.below.mass) {
        const double steps = geometric(hat_.below, stream);
        at = hat_.below.at - steps;
        line = hat_.below.height - steps * hat_.below.slope;
      } else {
        const double steps = geometric(hat_.above, stream);
        at = hat_.above.at + steps;
        line = hat_.above.height - steps * hat_.above.slope;
      }
      if (at < law_.lo || at > law_.hi) continue;
      const double v = stream.uniform();
      if (middle && v < 1 + chord(at)) return at;  // under g, by concavity
      // Kept where v < e^y; 1 + y <= e^y <= 1 / (1 - y) decide most draws
      // without the exponential.
      const double y = g(at) - line;
      if (v <= 1 + y) return at;
      if (y < 1 && v * (1 - y) >= 1) continue;
      if (v < std::exp(y)) return at;
    }
  }

  // Whether draws walk from the mode, as for laws of little spread.
  bool walked() const { return walked_; }

  // The law's standard deviation.
  double spread() const { return sd_; }

  TableLaw table() const {
    ModeLaw law = law_;
    law.p_mode = law.lo >= law.hi ? 1.0 : self().p_mode(law.mode);
    return TableLaw(law, ratio());
  }

  Pmf pmf() const {
    ModeLaw law = law_;
    law.p_mode = law.lo >= law.hi ? 1.0 : self().p_mode(law.mode);
    return mode_pmf(law, ratio());
  }

 protected:
  // Called by the law once its parameters are set, with its support, its
  // mode and its standard deviation.
  void prepare(double lo, double hi, double mode, double sd) {
    law_ = {lo, hi, mode, 0};
    sd_ = sd;
    walked_ = lo >= hi || sd < walk_below;
    if (walked_) {
      law_.p_mode = lo >= hi ? 1.0 : self().p_mode(mode);
      return;
    }
    log_mode_ = self().log_weight(mode);
    const double half = std::max(1.0, std::ceil(1.1 * sd));
    hat_.left = lo;
    hat_.right = hi;
    if (mode - half > lo) {
      const double at = mode - half;
      hat_.left = at + 1;
      hat_.below = tail(at, 1 / self().ratio(at - 1));
    }
    if (mode + half < hi) {
      const double at = mode + half;
      hat_.right = at - 1;
      hat_.above = tail(at, self().ratio(at));
    }
    // The slopes of the chords of g from the mode to each tail's first
    // value. A side without a tail has no chord: a slope so steep that the
    // squeeze takes no value there but the mode.
    constexpr double steep = 1e300;
    const auto slope = [&](const Hat::Tail& t, double none) {
      return t.mass > 0 ? t.height / (t.at - mode) : none;
    };
    chords_[0] = slope(hat_.below, steep);
    chords_[1] = slope(hat_.above, -steep);
    middle_ = hat_.right - hat_.left + 1;
    area_ = hat_.below.mass + middle_ + hat_.above.mass;
  }

 private:
  // Below this standard deviation the walk costs less than the hat.
  static constexpr double walk_below = 4;

  const Law& self() const { return static_cast<const Law&>(*this); }

  auto ratio() const {
    return [this](double j) { return self().ratio(j); };
  }

  double g(double j) const { return self().log_weight(j) - log_mode_; }

  // The tail from `at` whose line falls by the factor `step` (< 1) a step.
  Hat::Tail tail(double at, double step) const {
    const double height = g(at);
    return {at, height, -std::log(step), std::exp(height) / (1 - step)};
  }

  // Steps k >= 0 with probability proportional to exp(-k slope).
  static double geometric(const Hat::Tail& tail, Stream& stream) {
    return std::floor(-std::log1p(-stream.uniform()) / tail.slope);
  }

  // The chord of g from the mode to the first value of the tail on the
  // side of `at`, which lies below g between them. Read without a branch,
  // as either side is as likely.
  double chord(double at) const {
    return chords_[at >= law_.mode] * (at - law_.mode);
  }

  ModeLaw law_{};
  bool walked_ = true;
  double sd_ = 0, log_mode_ = 0, middle_ = 0, area_ = 0;
  double chords_[2] = {0, 0};  // below the mode, above it
  Hat hat_{};
};

// The number of good items among `drawn` items drawn without replacement
// from `good` good and `bad` bad ones.
class Hypergeometric : public RatioLaw<Hypergeometric> {
  friend class RatioLaw<Hypergeometric>;

 public:
  Hypergeometric(double good, double bad, double drawn) : good_(good), bad_(bad), drawn_(drawn) {
    const double lo = std::max(0.0, drawn - bad), hi = std::min(drawn, good);
    const double guess = std::floor((drawn + 1) * (good + 1) / (good + bad + 2));
    const double total = good + bad;
    const double variance =
        total > 1 ? drawn * good * bad * (total - drawn) / (total * total * (total - 1)) : 0;
    prepare(lo, hi, std::min(hi, std::max(lo, guess)), std::sqrt(variance));
  }

 private:
  double ratio(double j) const {  // P(j + 1) / P(j)
    return (good_ - j) * (drawn_ - j) / ((j + 1) * (bad_ - drawn_ + j + 1));
  }

  double log_weight(double j) const {
    return -(lf_(j) + lf_(good_ - j) + lf_(drawn_ - j) + lf_(bad_ - drawn_ + j));
  }

  double p_mode(double mode) const {
    return std::exp(log_choose(good_, mode) + log_choose(bad_, drawn_ - mode) -
                    log_choose(good_ + bad_, drawn_));
  }

  double good_, bad_, drawn_;
  LogFactorial lf_;
};

// The laws Hypergeometric(good, total - good, drawn) for good in
// good_lo..good_hi and drawn in drawn_lo..drawn_hi, each set up when first
// asked for. A small group's simulations draw from few of them, many times
// each, and setting one up costs more than a draw from it.
class HypergeometricLaws {
 public:
  HypergeometricLaws(double total, double good_lo, double good_hi, double drawn_lo,
                     double drawn_hi)
      : total_(total), good_lo_(good_lo), drawn_lo_(drawn_lo),
        goods_(static_cast<std::size_t>(good_hi - good_lo + 1)),
        laws_(goods_ * static_cast<std::size_t>(drawn_hi - drawn_lo + 1)) {}

  const Hypergeometric& at(double good, double drawn) {
    std::unique_ptr<Hypergeometric>& law =
        laws_[static_cast<std::size_t>(drawn - drawn_lo_) * goods_ +
              static_cast<std::size_t>(good - good_lo_)];
    if (!law) law.reset(new Hypergeometric(good, total_ - good, drawn));
    return *law;
  }

 private:
  double total_, good_lo_, drawn_lo_;
  std::size_t goods_;
  std::vector<std::unique_ptr<Hypergeometric>> laws_;
};

// One draw of the hypergeometric law of Hypergeometric(good, bad, drawn),
// for laws that change from draw to draw: setting up a hat costs more than
// a draw from it. Laws of some spread are drawn by the ratio of uniforms
// (Stadlober's HRUA: a table-mountain hat about the mode, which needs a few
// log-factorials and a square root to set up, and a squeeze on each side
// of the acceptance test); laws of little spread are walked from the mode,
// taken from `kept` where given (which holds the laws of good + bad items).
// The draw is made for the smaller of the two kinds of items and the
// smaller of the drawn and the left, and mapped back.
inline double hypergeometric_draw(double good, double bad, double drawn, Stream& stream,
                                  HypergeometricLaws* kept = nullptr) {
  const double total = good + bad;
  const double few = std::min(good, bad), many = std::max(good, bad);
  const double m = std::min(drawn, total - drawn);
  const double p = total > 0 ? few / total : 0;
  const double variance = total > 1 ? (total - m) * m * p * (1 - p) / (total - 1) : 0;
  if (variance < 16) {
    if (kept != nullptr) return kept->at(good, drawn).draw(stream);
    return Hypergeometric(good, bad, drawn).draw(stream);
  }
  const LogFactorial lf;
  const auto log_weight = [&](double j) {
    return -(lf(j) + lf(few - j) + lf(m - j) + lf(many - m + j));
  };
  const double centre = m * p + 0.5;
  const double spread = std::sqrt(variance + 0.5);
  const double width = 1.7155277699214135 * spread + 0.8989161620588988;  // 2 sqrt(2/e), 3 - 2 sqrt(3/e)
  const double mode = std::floor((m + 1) * (few + 1) / (total + 2));
  const double top = log_weight(mode);
  // Beyond 16 standard deviations lies less than the precision of the hat.
  const double end = std::min(std::min(m, few) + 1, std::floor(centre + 16 * spread));
  double z;
  for (;;) {
    const double x = stream.uniform(), y = stream.uniform();
    if (x == 0) continue;
    const double w = centre + width * (y - 0.5) / x;
    if (w < 0 || w >= end) continue;
    z = std::floor(w);
    const double t = log_weight(z) - top;  // ln P(z) / P(mode)
    if (x * (4 - x) - 3 <= t) break;       // 2 ln x <= x (4 - x) - 3
    if (x * (x - t) >= 1) continue;        // 2 ln x >= x - 1 / x
    if (2 * std::log(x) <= t) break;
  }
  if (good > bad) z = m - z;
  if (m < drawn) z = good - z;
  return z;
}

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
    // Each pair is full with probability d(d - 1) / (2m(2m - 1)), two with
    // the chance of four members drawn.
    const double n = 2 * m;
    const double one = n > 1 ? d * (d - 1) / (n * (n - 1)) : 0;
    const double two = n > 3 ? one * (d - 2) * (d - 3) / ((n - 2) * (n - 3)) : 0;
    const double variance = m * one + m * (m - 1) * two - m * m * one * one;
    prepare(lo, hi, mode, std::sqrt(std::max(0.0, variance)));
  }

 private:
  double ratio(double j) const {  // P(j + 1) / P(j)
    return (d_ - 2 * j) * (d_ - 2 * j - 1) / (4 * (j + 1) * (m_ - d_ + j + 1));
  }

  double log_weight(double j) const {
    return (d_ - 2 * j) * M_LN2 -
           (lf_(j) + lf_(d_ - 2 * j) + lf_(m_ - d_ + j));
  }

  double p_mode(double mode) const {
    return std::exp(log_choose(m_, mode) + log_choose(m_ - mode, d_ - 2 * mode) +
                    (d_ - 2 * mode) * M_LN2 - log_choose(2 * m_, d_));
  }

  double m_, d_;
  LogFactorial lf_;
};

// The pair laws of strata of m pairs for the draws d in lo..hi. A
// perceiver's simulations ask for few values of d, and setting up a law
// costs more than a draw, so each law is set up when first asked for. The
// perceivers whose strata have the same m share one, from several threads:
// the first thread that asks for a law sets it up, and the first to store
// it wins. The laws for ready_lo..ready_hi, where most of the shared draws
// fall, are set up at once, side by side in memory. Laws of little spread
// are kept as tables, which are then cheap to build and to draw from.
class PairsLaws {
 public:
  PairsLaws(double m, double lo, double hi, double ready_lo = 1, double ready_hi = 0)
      : m_(m), lo_(lo), ready_lo_(ready_lo), ready_hi_(ready_hi),
        slots_(static_cast<std::size_t>(hi - lo + 1)) {
    for (std::atomic<Law*>& slot : slots_) slot.store(nullptr, std::memory_order_relaxed);
    if (ready_lo <= ready_hi) ready_.reserve(static_cast<std::size_t>(ready_hi - ready_lo + 1));
    for (double d = ready_lo; d <= ready_hi; ++d) ready_.push_back(law(d));
  }
  PairsLaws(const PairsLaws&) = delete;
  PairsLaws& operator=(const PairsLaws&) = delete;
  ~PairsLaws() {
    for (std::atomic<Law*>& slot : slots_) delete slot.load(std::memory_order_relaxed);
  }

  double draw(double d, Stream& stream) const {
    const Law& law = d >= ready_lo_ && d <= ready_hi_
                         ? ready_[static_cast<std::size_t>(d - ready_lo_)]
                         : at(d);
    return law.pairs.walked() ? law.table.draw(stream) : law.pairs.draw(stream);
  }

 private:
  struct Law {
    Pairs pairs;
    TableLaw table;
  };

  Law law(double d) const {
    Law law{Pairs(m_, d), {}};
    if (law.pairs.walked()) law.table = law.pairs.table();
    return law;
  }

  const Law& at(double d) const {
    std::atomic<Law*>& slot = slots_[static_cast<std::size_t>(d - lo_)];
    Law* found = slot.load(std::memory_order_acquire);
    if (found != nullptr) return *found;
    std::unique_ptr<Law> fresh(new Law(law(d)));
    if (slot.compare_exchange_strong(found, fresh.get(), std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
      return *fresh.release();
    }
    return *found;  // another thread's, the same law
  }

  double m_, lo_, ready_lo_, ready_hi_;
  std::vector<Law> ready_;
  mutable std::vector<std::atomic<Law*>> slots_;
};

// One draw of the binomial law of `n` trials with chance `p`: for a small
// mean by inversion from 0, else by the ratio of uniforms with the
// table-mountain hat the hypergeometric draw uses (both laws are
// log-concave), which needs a few log-factorials and a square root to set
// up, so that laws that change from draw to draw cost little.
inline double binomial_draw(double n, double p, Stream& stream) {
  if (!(n > 0) || !(p > 0)) return 0;
  if (p >= 1) return n;
  if (p > 0.5) return n - binomial_draw(n, 1 - p, stream);
  const double q = 1 - p;
  if (n * p < 16) {
    const double odds = p / q;
    double f = std::exp(n * std::log1p(-p));
    double u = stream.uniform();
    double x = 0;
    while (u > f && x < n) {
      u -= f;
      x += 1;
      f *= (n - x + 1) / x * odds;
    }
    return x;
  }
  const LogFactorial lf;
  const double log_odds = std::log(p / q);
  const auto log_weight = [&](double j) { return j * log_odds - lf(j) - lf(n - j); };
  const double centre = n * p + 0.5;
  const double spread = std::sqrt(n * p * q + 0.5);
  const double width = 1.7155277699214135 * spread + 0.8989161620588988;
  const double mode = std::floor((n + 1) * p);
  const double top = log_weight(mode);
  // Beyond 16 standard deviations lies less than the precision of the hat.
  const double end = std::min(n + 1, std::floor(centre + 16 * spread));
  for (;;) {
    const double x = stream.uniform(), y = stream.uniform();
    if (x == 0) continue;
    const double w = centre + width * (y - 0.5) / x;
    if (w < 0 || w >= end) continue;
    const double z = std::floor(w);
    const double t = log_weight(z) - top;
    if (x * (4 - x) - 3 <= t) return z;
    if (x * (x - t) >= 1) continue;
    if (2 * std::log(x) <= t) return z;
  }
}

}  // namespace null_laws

// libFuzzer harness for the tessel core: builds a composite graph from the
// input bytes, runs both census registrations and the state histogram (also
// with NA cells) and checks the counts against a census computed here dyad
// by dyad from the category definitions, and
// the families' tallies against the change functions cell by cell; the
// census of the same cells as compact rows must match the array's. A
// failure the input deserves must come as the right exception with the
// right message; anything else aborts and is reported by libFuzzer.
//
// Input bytes, read from the front; a missing byte reads as 0:
//   0        flags: bits 0-1 layout (0, 1 well formed; 2 endpoints from the
//            input; 3 the same, with hostile values), bit 2 edges may leave
//            the array, bit 3 one target fewer than sources, bit 4 build
//            with add = false, bit 5 a hostile netsize, bit 6 a hostile n
//   1        netsize, byte % 9
//   2        number of perceivers K, byte % 6
//   3        counter type: byte % 4, or a hostile value for bytes >= 250
//   4        well formed: rows past the last block, byte % 3; else n, byte % 65
//   5..      with layouts 2 and 3: K endpoints, byte % 70 (hostile >= 250)
//   rest     edges, two bytes each (see decode_edge), at most 256
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <tessel/tessel.hpp>

namespace {

namespace net = tessel::counters::network;
using Array = net::NetworkArray;
using Registry = tessel::Counters<Array, net::NetCounterData>;
using Rows = tessel::CompactRows<double>;
using Indices = std::vector<std::size_t>;

constexpr std::size_t widened_negative = std::size_t(1) << 63;

// ---------------------------------------------------------------------------
// Decoding

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::size_t left() const { return size_ - pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Values that R's integers turn into when widened from a negative or NA.
std::size_t hostile_value(std::uint8_t b) {
  switch (b % 4) {
    case 0: return widened_negative;                  // NA_integer_
    case 1: return ~std::size_t(0);                   // -1
    case 2: return ~std::size_t(0) - b;               // another negative
    default: return std::size_t(2147483647);          // .Machine$integer.max
  }
}

struct Case {
  std::size_t n = 0;
  std::size_t netsize = 0;
  Indices endpoints;
  std::size_t counter_type = 0;
  Indices source;
  Indices target;
  bool add = true;
};

// An edge inside a block (true or perceived) or anywhere in the array. With
// `outside`, raw edges may also point at row or column n, or at a widened
// negative index.
std::pair<std::size_t, std::size_t> decode_edge(const Case& c, std::size_t blocks,
                                                bool outside, std::uint8_t x,
                                                std::uint8_t y) {
  if (c.netsize > 0 && (y & 0x80) == 0) {
    const std::size_t start = (x >> 4) % blocks * c.netsize;
    return {start + (x & 0x0f) % c.netsize, start + (y & 0x3f) % c.netsize};
  }
  if (outside && x == 0xff) {
    return {hostile_value(y), 0};
  }
  const std::size_t span = c.n + (outside ? 1 : 0);
  if (span == 0 || c.n > std::size_t(1) << 32) {
    return {x, y};
  }
  return {x % span, y % span};
}

Case decode(Bytes& in) {
  Case c;
  const std::uint8_t flags = in.next();
  const int layout = flags & 3;
  const bool outside = flags & 4;
  const bool mismatch = flags & 8;
  c.add = !(flags & 16);

  c.netsize = in.next() % 9;
  if (flags & 32) {
    c.netsize = hostile_value(static_cast<std::uint8_t>(c.netsize));
  }
  const std::size_t k = in.next() % 6;
  const std::uint8_t type = in.next();
  c.counter_type = type >= 250 ? hostile_value(type) : type % 4;
  const std::uint8_t size_byte = in.next();

  if (layout < 2 && c.netsize <= 8) {
    for (std::size_t m = 0; m < k; ++m) {
      c.endpoints.push_back(c.netsize * (m + 2));
    }
    c.n = c.netsize * (k + 1) + size_byte % 3;
  } else {
    c.n = size_byte % 65;
    for (std::size_t m = 0; m < k; ++m) {
      const std::uint8_t b = in.next();
      c.endpoints.push_back(layout == 3 && b >= 250 ? hostile_value(b) : b % 70);
    }
  }
  if (flags & 64) {
    c.n = hostile_value(size_byte) | widened_negative;
  }

  const std::size_t blocks = k + 1;
  for (int e = 0; e < 256 && in.left() >= 2; ++e) {
    const std::uint8_t x = in.next();
    const std::uint8_t y = in.next();
    const auto [s, t] = decode_edge(c, blocks, outside, x, y);
    c.source.push_back(s);
    c.target.push_back(t);
  }
  if (mismatch && !c.source.empty()) {
    c.target.pop_back();
  }
  return c;
}

// ---------------------------------------------------------------------------
// What the input deserves, worked out without the core

struct Failure {
  const std::type_info* type;
  std::string message;  // empty: any message
};

using Failures = std::vector<Failure>;

// The failures building the array may raise; empty when it must succeed.
Failures construction_failures(const Case& c) {
  if (c.source.size() != c.target.size()) {
    return {{&typeid(std::length_error), "-source- and -target- don't match on length."}};
  }
  if (c.n >= widened_negative) {
    return {{&typeid(std::length_error), ""}};  // the row maps cannot be sized
  }
  std::set<std::pair<std::size_t, std::size_t>> seen;
  for (std::size_t e = 0; e < c.source.size(); ++e) {
    if (c.source[e] >= c.n || c.target[e] >= c.n) {
      return {{&typeid(std::range_error),
               "Either source or target point to an element outside of the range by (N,M)."}};
    }
    if (!seen.insert({c.source[e], c.target[e]}).second && !c.add) {
      return {{&typeid(std::logic_error), "The value already exists. Use 'add = true'."}};
    }
  }
  return {};
}

// A perceiver's block must start after the true block, be netsize wide and
// end inside the array.
bool block_fits(const Case& c, std::size_t k) {
  const std::size_t start = k == 0 ? c.netsize : c.endpoints[k - 1];
  const std::size_t end = c.endpoints[k];
  return start >= c.netsize && end >= start && end - start == c.netsize && end <= c.n;
}

// The failures a census may raise; empty when it must succeed.
Failures census_failures(const Case& c) {
  for (std::size_t m = 1; m < c.endpoints.size(); ++m) {
    if (c.endpoints[m] < c.endpoints[m - 1]) {
      return {{&typeid(std::logic_error), "Endpoints should be specified in order."}};
    }
  }
  if (c.endpoints.empty()) {
    return {{&typeid(std::logic_error),
             "No counters added: Cannot count without knowning what to count!"}};
  }
  Failures failures;
  for (std::size_t k = 0; k < c.endpoints.size(); ++k) {
    if (!block_fits(c, k)) {
      failures.push_back(
          {&typeid(std::range_error), "The network does not match the prescribed size."});
      break;
    }
  }
  if (c.counter_type > 2) {
    failures.push_back({&typeid(std::range_error), "Counter type should be 0, 1, or 2."});
  }
  return failures;
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "census_fuzzer: %s: %s\n", what, detail.c_str());
  std::abort();
}

void check_failure(const Failures& deserved, const std::exception& e) {
  for (const Failure& f : deserved) {
    if (typeid(e) == *f.type && (f.message.empty() || f.message == e.what())) {
      return;
    }
  }
  fail("unexpected exception", std::string(typeid(e).name()) + ": " + e.what());
}

// ---------------------------------------------------------------------------
// The reference census

// The ten categories by (t_ab, t_ba, p_ab, p_ba), as the definitions give
// them: true state null, asymmetric or mutual against the perceived one.
int category(bool t_ab, bool t_ba, bool p_ab, bool p_ba) {
  const int real = t_ab + t_ba;
  const int seen = p_ab + p_ba;
  if (real == 0) return seen == 0 ? 1 : seen == 1 ? 2 : 3;
  if (real == 2) return seen == 0 ? 8 : seen == 1 ? 9 : 10;
  if (seen == 0) return 4;
  if (seen == 2) return 7;
  return t_ab == p_ab ? 5 : 6;  // both asymmetric: the same way, or not
}

// The five reciprocity errors, in the order count_recip_errors reports them:
// a tie missed, a tie added, mutual seen as null, null seen as mutual, a
// one-sided tie seen the other way.
void add_recip_errors(int cat, double* errors) {
  errors[0] += cat == 4 || cat == 9;
  errors[1] += cat == 2 || cat == 7;
  errors[2] += cat == 8;
  errors[3] += cat == 3;
  errors[4] += cat == 6;
}

bool counted(std::size_t type, std::size_t perceiver, std::size_t a, std::size_t b) {
  if (type == 1) return a == perceiver || b == perceiver;
  if (type == 2) return a != perceiver && b != perceiver;
  return true;
}

struct Reference {
  std::vector<double> census;  // kind-major: category c of perceiver k at c * K + k
  std::vector<double> recip;   // the same layout, five kinds
};

Reference reference_census(const Case& c) {
  std::set<std::pair<std::size_t, std::size_t>> ties;
  for (std::size_t e = 0; e < c.source.size(); ++e) {
    ties.insert({c.source[e], c.target[e]});
  }
  const auto tie = [&](std::size_t i, std::size_t j) { return ties.count({i, j}) > 0; };

  const std::size_t k_count = c.endpoints.size();
  Reference ref{std::vector<double>(10 * k_count), std::vector<double>(5 * k_count)};
  for (std::size_t k = 0; k < k_count; ++k) {
    const std::size_t s = c.netsize * (k + 1);
    double census[10] = {0};
    double errors[5] = {0};
    for (std::size_t a = 0; a < c.netsize; ++a) {
      for (std::size_t b = a + 1; b < c.netsize; ++b) {
        if (!counted(c.counter_type, k, a, b)) continue;
        const int cat = category(tie(a, b), tie(b, a), tie(s + a, s + b), tie(s + b, s + a));
        census[cat - 1] += 1;
        add_recip_errors(cat, errors);
      }
    }
    for (int m = 0; m < 10; ++m) ref.census[m * k_count + k] = census[m];
    for (int m = 0; m < 5; ++m) ref.recip[m * k_count + k] = errors[m];
  }
  return ref;
}

template <typename Kinds>
void append_names(std::vector<std::string>& names, const Kinds& kinds, std::size_t k_count,
                  std::size_t type) {
  const char* suffix = type == 1 ? " (only perceiver)" : type == 2 ? " (only alters)" : "";
  for (const auto& kind : kinds) {
    for (std::size_t k = 0; k < k_count; ++k) {
      names.push_back(std::string(kind.name) + " (" + std::to_string(k) + ")" + suffix);
    }
  }
}

// ---------------------------------------------------------------------------
// Running the core

const auto& census_kinds = net::css_census_kinds<Array>();
const auto& recip_kinds = net::css_recip_error_kinds<Array>();

struct Counted {
  std::vector<double> values;
  std::vector<std::string> names;
};

// One census request as the binding makes it; counts twice, as a counter
// may be counted again and must give the same values, and once more with
// every record counted cell by cell through its change function, which
// the families' tallies must match.
template <typename A>
Counted run_census(const A& array, const Case& c, bool with_recip) {
  tessel::StatsCounter<A, net::NetCounterData> stats(&array);
  if (with_recip) {
    for (const auto& kind : net::css_recip_error_kinds<A>()) {
      kind.add(stats.registry, c.netsize, c.endpoints, c.counter_type);
    }
  }
  for (const auto& kind : net::css_census_kinds<A>()) {
    kind.add(stats.registry, c.netsize, c.endpoints, c.counter_type);
  }
  Counted result{stats.count_all_sparse(), stats.registry->get_names()};
  if (stats.count_all_sparse() != result.values) {
    fail("recount", "a second count gives other values");
  }
  for (std::size_t k = 0; k < stats.registry->size(); ++k) {
    (*stats.registry)[k].family = {};
  }
  if (stats.count_all_sparse() != result.values) {
    fail("tally", "the tallies differ from the change functions");
  }
  if (stats.working_array.cell_count != array.cell_count) {
    fail("working array", "does not hold every cell after a count cell by cell");
  }
  return result;
}

void check_entries(const Array& array, const Case& c) {
  std::map<std::pair<std::size_t, std::size_t>, double> cells;
  for (std::size_t e = 0; e < c.source.size(); ++e) {
    cells[{c.source[e], c.target[e]}] += 1;
  }
  const tessel::Entries<double> entries = array.get_entries();
  if (entries.source.size() != cells.size() || array.cell_count != cells.size()) {
    fail("entries", "cell count differs from the distinct pairs");
  }
  std::size_t e = 0;
  for (const auto& [pair, value] : cells) {
    if (entries.source[e] != pair.first || entries.target[e] != pair.second ||
        entries.value[e] != value || array.get_cell(pair.first, pair.second) != value) {
      fail("entries", "a cell differs from the edge list");
    }
    ++e;
  }
  const Array copy(array, true);
  if (copy.get_entries().value != entries.value || copy.data == array.data || !copy.owns_data) {
    fail("copy", "a deep copy differs from its source");
  }
}

// Printing: one line per row shown, and one footer line when anything is
// left out. The output goes to a line counter.
std::size_t printed_lines = 0;

void count_lines(const char* fmt, std::va_list args) {
  char buffer[64];
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  printed_lines += std::count(buffer, buffer + std::strlen(buffer), '\n');
}

void check_print(const Array& array, std::size_t limit) {
  printed_lines = 0;
  array.print_n(limit, limit, "");
  const std::size_t shown = std::min(limit, array.N);
  const std::size_t expected = shown + (shown < array.N ? 1 : 0);
  if (printed_lines != expected) {
    fail("print", std::to_string(printed_lines) + " lines, expected " + std::to_string(expected));
  }
}

std::string describe(const std::exception& e) {
  return std::string(typeid(e).name()) + ": " + e.what();
}

// The census on compact rows of the array's cells: the same values and
// names, or the same failure (`failure`, empty where the array's counted).
void check_compact(const Rows& rows, const Case& c, bool with_recip, const Counted& want,
                   const std::string& failure) {
  std::string got_failure;
  Counted got;
  try {
    got = run_census(rows, c, with_recip);
  } catch (const std::exception& e) {
    got_failure = describe(e);
  }
  if (got_failure != failure) fail("compact rows", "fail otherwise: " + got_failure);
  if (got.values != want.values || got.names != want.names) {
    fail("compact rows", "count otherwise than the array");
  }
}

void check_values(const Counted& got, const std::vector<double>& want,
                  const std::vector<std::string>& names, const char* what) {
  if (got.names != names) fail(what, "names differ");
  if (got.values != want) fail(what, "counts differ from the reference census");
}

// The state histogram with every third edge that lies in a block also
// taken as an NA cell, against the same dyad by dyad count with those dyads
// left out; without NA cells, its census is the reference census.
void check_histogram(const Array& array, const Case& c, const Failures& failures) {
  const std::size_t k_count = c.endpoints.size();
  std::vector<int> na_source;
  std::vector<int> na_target;
  for (std::size_t e = 0; e < c.source.size() && c.netsize > 0 && c.netsize <= 8; e += 3) {
    const std::size_t block = c.source[e] / c.netsize;
    if (block == c.target[e] / c.netsize && block <= k_count && c.source[e] < 1u << 20 &&
        c.target[e] < 1u << 20) {
      na_source.push_back(static_cast<int>(c.source[e]));
      na_target.push_back(static_cast<int>(c.target[e]));
    }
  }
  for (const bool with_na : {false, true}) {
    const net::CssExclusions excluded =
        with_na ? net::CssExclusions::from_cells(c.netsize, k_count, na_source.data(),
                                                 na_target.data(), na_source.size())
                : net::CssExclusions{};
    std::vector<double> got(16 * k_count, -1.0);
    try {
      net::css_state_histogram(array, c.netsize, c.endpoints, c.counter_type, excluded,
                               got.data(), [] {});
    } catch (const std::exception& e) {
      check_failure(failures, e);
      return;
    }
    if (!failures.empty()) fail("histogram", "counted a layout or counter type it must refuse");

    std::set<std::pair<std::size_t, std::size_t>> ties;
    for (std::size_t e = 0; e < c.source.size(); ++e) {
      ties.insert({c.source[e], c.target[e]});
    }
    std::set<std::pair<std::size_t, std::size_t>> na;
    for (std::size_t e = 0; with_na && e < na_source.size(); ++e) {
      na.insert({static_cast<std::size_t>(na_source[e]), static_cast<std::size_t>(na_target[e])});
    }
    const auto has = [](const auto& set, std::size_t i, std::size_t j) {
      return set.count({i, j}) > 0 || set.count({j, i}) > 0;
    };
    std::vector<double> want(16 * k_count, 0.0);
    for (std::size_t k = 0; k < k_count; ++k) {
      const std::size_t s = c.netsize * (k + 1);
      for (std::size_t a = 0; a < c.netsize; ++a) {
        for (std::size_t b = a + 1; b < c.netsize; ++b) {
          if (!counted(c.counter_type, k, a, b) || has(na, a, b) || has(na, s + a, s + b)) {
            continue;
          }
          const int state = 8 * ties.count({a, b}) + 4 * ties.count({b, a}) +
                            2 * ties.count({s + a, s + b}) + ties.count({s + b, s + a});
          want[state * k_count + k] += 1;
        }
      }
    }
    if (got != want) fail("histogram", with_na ? "differs with NA cells" : "differs");
    // The same count from the cells as compact rows, with their bitmaps.
    const tessel::CompactRows<double> rows(array.N, array.M, c.source, c.target);
    const net::StudyBits bits(rows, c.netsize, c.endpoints, 1);
    std::vector<double> from_rows(16 * k_count, -1.0);
    net::css_state_histogram(rows, c.netsize, c.endpoints, c.counter_type, excluded,
                             from_rows.data(), [] {}, &bits);
    if (from_rows != got) fail("histogram", "differs on compact rows");
    if (!with_na) {
      std::vector<double> census(10 * k_count, 0.0);
      for (std::size_t k = 0; k < k_count; ++k) {
        for (int state = 0; state < 16; ++state) {
          census[net::dyad_states()[state].category * k_count + k] += got[state * k_count + k];
        }
      }
      if (census != reference_census(c).census) fail("histogram", "census differs");
    }
  }
}

void run(const Case& c, std::uint8_t print_limit) {
  const Failures build_failures = construction_failures(c);
  std::optional<Array> array;
  try {
    array.emplace(c.n, c.n, c.source, c.target, c.add);
  } catch (const std::exception& e) {
    check_failure(build_failures, e);
    return;
  }
  if (!build_failures.empty()) fail("construction", "an array was built from a bad edge list");
  array->attach_data(new net::NetworkData(), true);

  check_entries(*array, c);
  check_print(*array, print_limit == 255 ? widened_negative : print_limit % 70);

  const Failures failures = census_failures(c);
  const std::size_t k_count = c.endpoints.size();
  // Compact rows count repeated pairs as a build with `add` does.
  std::optional<Rows> rows;
  if (c.add) rows.emplace(c.n, c.n, c.source, c.target);
  for (bool with_recip : {false, true}) {
    Counted got;
    std::string failure;
    try {
      got = run_census(*array, c, with_recip);
    } catch (const std::exception& e) {
      check_failure(failures, e);
      failure = describe(e);
    }
    if (rows) check_compact(*rows, c, with_recip, got, failure);
    if (!failure.empty()) continue;
    if (!failures.empty()) fail("census", "counted a layout or counter type it must refuse");

    const Reference ref = reference_census(c);
    std::vector<std::string> names;
    std::vector<double> want;
    if (with_recip) {
      append_names(names, recip_kinds, k_count, c.counter_type);
      want = ref.recip;
    }
    append_names(names, census_kinds, k_count, c.counter_type);
    want.insert(want.end(), ref.census.begin(), ref.census.end());
    check_values(got, want, names, with_recip ? "reciprocity errors" : "census");
  }
  check_histogram(*array, c, failures);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tessel::set_printer(count_lines);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const std::uint8_t print_limit = size > 0 ? data[size - 1] : 0;
  const Case c = decode(in);
  run(c, print_limit);
  return 0;
}

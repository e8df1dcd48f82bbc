// Reading CSS data into positions of ties: one pass over the cells of a
// matrix or array, or over the rows of an edge list, with no R work per
// cell. Nothing here raises an R error: problems come back as values, and
// the R layer words the message.
#include "ingest.h"
#include "interrupt.h"
#include "memory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

enum class Value { none, below, tie, na, other };

// How a cell's value reads: NA, a tie (1, or at least the threshold) or no
// tie; `below` is a non-zero value under the threshold. Without a threshold
// only 0 and 1 have a meaning: any other value is refused (`other`).
struct Reader {
  bool has_threshold;
  double threshold;

  Value operator()(double v) const {
    if (std::isnan(v)) return Value::na;
    if (has_threshold) {
      if (v >= threshold) return Value::tie;
      return v != 0 ? Value::below : Value::none;
    }
    if (v == 0) return Value::none;
    return v == 1 ? Value::tie : Value::other;
  }
  Value operator()(int v) const {
    if (v == NA_INTEGER) return Value::na;
    return (*this)(static_cast<double>(v));
  }
};

Reader make_reader(SEXP threshold) {
  if (Rf_isNull(threshold)) return {false, 0};
  return {true, Rf_asReal(threshold)};
}

// Triples (block, from, to), all from 1.
struct Triples {
  std::vector<int> block, from, to;

  void reserve(std::size_t size) {
    block.reserve(size);
    from.reserve(size);
    to.reserve(size);
  }
  void push(int b, int i, int j) {
    block.push_back(b);
    from.push_back(i);
    to.push_back(j);
  }
  Rcpp::List as_list(const char* first) const {
    return Rcpp::List::create(
        Rcpp::Named(first) = Rcpp::IntegerVector(block.begin(), block.end()),
        Rcpp::Named("from") = Rcpp::IntegerVector(from.begin(), from.end()),
        Rcpp::Named("to") = Rcpp::IntegerVector(to.begin(), to.end()));
  }
};

// What the values of a network held before the threshold: the cells off
// the diagonal with a value other than zero and NA, and those read as ties.
struct Tally {
  double nonzero = 0, ties = 0;

  Rcpp::NumericVector as_vector() const {
    return Rcpp::NumericVector::create(Rcpp::Named("nonzero") = nonzero,
                                       Rcpp::Named("ties") = ties);
  }
};

// Whether eight cells are all zero (of either sign), with one branch.
inline std::uint64_t bits_of(const double* v) {
  std::uint64_t bits;
  std::memcpy(&bits, v, sizeof bits);
  return bits;
}

inline bool eight_zeros(const double* v) {
  const std::uint64_t any = bits_of(v) | bits_of(v + 1) | bits_of(v + 2) | bits_of(v + 3) |
                            bits_of(v + 4) | bits_of(v + 5) | bits_of(v + 6) | bits_of(v + 7);
  return (any << 1) == 0;
}

inline bool eight_zeros(const int* v) {
  return (v[0] | v[1] | v[2] | v[3] | v[4] | v[5] | v[6] | v[7]) == 0;
}

// Which of eight cells are not zero (NA included), bit d for cell d.
inline unsigned nonzero_bits(const double* v) {
  unsigned bits = 0;
  for (unsigned d = 0; d < 8; ++d) {
    bits |= unsigned((bits_of(v + d) << 1) != 0) << d;
  }
  return bits;
}

inline unsigned nonzero_bits(const int* v) {
  unsigned bits = 0;
  for (unsigned d = 0; d < 8; ++d) {
    bits |= unsigned(v[d] != 0) << d;
  }
  return bits;
}

// One slice of a matrix or array, column by column. Where zero is no tie,
// runs of zero cells, most of them, are skipped eight at a time.
template <typename T>
bool read_slice(const T* slice, std::size_t n, int s, const Reader& read, bool zero_is_none,
                Triples& ties, Triples& na, int& na_count, Tally& tally,
                Rcpp::IntegerVector& other) {
  for (std::size_t j = 0; j < n; ++j) {
    const T* column = slice + n * j;
    const auto visit = [&](std::size_t i) {
      if (i == j) return true;
      switch (read(column[i])) {
        case Value::none:
          break;
        case Value::below:
          ++tally.nonzero;
          break;
        case Value::tie:
          ++tally.nonzero;
          ++tally.ties;
          ties.push(s, i + 1, j + 1);
          break;
        case Value::na:
          na.push(s, i + 1, j + 1);
          ++na_count;
          break;
        case Value::other:
          other = Rcpp::IntegerVector::create(s, i + 1, j + 1);
          return false;
      }
      return true;
    };
    std::size_t i = 0;
    if (zero_is_none) {
      for (; i + 8 <= n; i += 8) {
        if (eight_zeros(column + i)) continue;
        for (unsigned bits = nonzero_bits(column + i); bits != 0; bits &= bits - 1) {
          if (!visit(i + static_cast<std::size_t>(__builtin_ctz(bits)))) return false;
        }
      }
    }
    for (; i < n; ++i) {
      if ((!zero_is_none || column[i] != 0) && !visit(i)) return false;
    }
  }
  return true;
}

template <typename T>
Rcpp::List read_cells(const T* x, std::size_t n, std::size_t k, const Reader& read) {
  Triples ties, na;
  Tally tally;
  std::vector<int> na_count(k, 0);
  Rcpp::IntegerVector other;
  const bool zero_is_none = !read.has_threshold || read.threshold > 0;
  for (std::size_t s = 0; s < k; ++s) {
    if (!read_slice(x + s * n * n, n, s + 1, read, zero_is_none, ties, na, na_count[s], tally,
                    other)) {
      break;
    }
  }
  return Rcpp::List::create(
      Rcpp::Named("ties") = ties.as_list("slice"),
      Rcpp::Named("na") = na.as_list("slice"),
      Rcpp::Named("na_count") = Rcpp::IntegerVector(na_count.begin(), na_count.end()),
      Rcpp::Named("other") = other,
      Rcpp::Named("values") = tally.as_vector());
}

// Bits over the n x n cells of one network, cleared after use.
class CellSet {
 public:
  explicit CellSet(std::size_t n) : n_(n), bits_((n * n + 63) / 64, 0), words_(bits_.data()) {}
  CellSet(const CellSet&) = delete;
  CellSet& operator=(CellSet&& other) noexcept {
    n_ = other.n_;
    bits_ = std::move(other.bits_);
    words_ = bits_.data();
    return *this;
  }
  bool insert(int i, int j) {
    const std::size_t c = code(i, j);
    const std::uint64_t mask = std::uint64_t(1) << (c % 64);
    std::uint64_t& word = words_[c / 64];
    const bool fresh = !(word & mask);
    word |= mask;
    return fresh;
  }
  bool contains(int i, int j) const {
    const std::size_t c = code(i, j);
    return bits_[c / 64] & (std::uint64_t(1) << (c % 64));
  }
  void erase(int i, int j) {
    const std::size_t c = code(i, j);
    bits_[c / 64] &= ~(std::uint64_t(1) << (c % 64));
  }
  std::size_t words() const { return bits_.size(); }
  void clear() { std::fill(bits_.begin(), bits_.end(), 0); }

 private:
  std::size_t code(int i, int j) const {
    return static_cast<std::size_t>(i - 1) * n_ + (j - 1);
  }
  std::size_t n_;
  std::vector<std::uint64_t> bits_;
  std::uint64_t* words_;
};

// Where dense bits over a network's cells are too large, a hash set.
constexpr std::size_t dense_cell_limit = std::size_t(1) << 28;

class Cells {
 public:
  explicit Cells(std::size_t n) : n_(n), dense_(n * n <= dense_cell_limit) {
    if (dense_) bits_ = CellSet(n);
  }
  bool insert(int i, int j) {
    if (dense_) return bits_.insert(i, j);
    return sparse_.emplace(code(i, j), true).second;
  }
  bool contains(int i, int j) const {
    if (dense_) return bits_.contains(i, j);
    return sparse_.count(code(i, j)) > 0;
  }
  void erase(int i, int j) {
    if (dense_) bits_.erase(i, j);
    else sparse_.erase(code(i, j));
  }
  // Whether clearing everything is cheaper than erasing `cells` one by one.
  bool clear_if_cheaper(std::size_t cells) {
    if (!dense_ || cells < bits_.words() / 8) return false;
    bits_.clear();
    return true;
  }

 private:
  std::uint64_t code(int i, int j) const {
    return static_cast<std::uint64_t>(i) * (n_ + 1) + static_cast<std::uint64_t>(j);
  }
  std::size_t n_;
  bool dense_;
  CellSet bits_{0};
  std::unordered_map<std::uint64_t, bool> sparse_;
};

// The value of row r of an edge list: without a value column every row is
// a tie.
struct EveryRow {
  Value operator()(R_xlen_t) const { return Value::tie; }
};

template <typename T>
struct ValueColumn {
  const T* values;
  Reader read;
  Value operator()(R_xlen_t r) const { return read(values[r]); }
};

// The rows of an edge list read one perceiver at a time: each perceiver's
// first row of a cell that is a tie is kept, and a cell that is NA in some
// row and a tie in none is listed once in `na`. One set of cells, cleared
// after each perceiver, tells the rows apart. While every row read so far
// is kept, nothing records which: `keep` is made at the first row dropped.
template <typename Values>
class EdgeReader {
 public:
  EdgeReader(const int* from, const int* to, Values value, int n, R_xlen_t rows)
      : rows(rows), row_count(n + 1, 0), na_count(n + 1, 0), from_(from), to_(to),
        value_(value), tied_(n), missing_(n) {}

  // The rows `row(first)` to `row(last - 1)` of perceiver `p`, `first`
  // being the number of rows read before. Returns false at a value other
  // than 0 and 1 without a threshold. Rows from an actor to themselves
  // carry no answer: they count nowhere.
  template <typename RowAt>
  bool group(int p, R_xlen_t first, R_xlen_t last, RowAt row) {
    std::size_t nas = 0, answers = 0, below = 0, ties = 0, kept_here = 0;
    const int* from = from_;
    const int* to = to_;
    unsigned char* kept_rows = keep.empty() ? nullptr : keep.data();
    for (R_xlen_t o = first; o < last; ++o) {
      check_interrupt_every(o);
      const R_xlen_t r = row(o);
      const bool off_diagonal = from[r] != to[r];
      const Value v = off_diagonal ? value_(r) : Value::none;
      if (v == Value::other) {
        other = Rcpp::NumericVector(1, r + 1.0);
        return false;
      }
      nas += v == Value::na;
      answers += off_diagonal;
      below += v == Value::below;
      const bool tie = v == Value::tie;
      ties += tie;
      if (tie && tied_.insert(from[r], to[r])) {
        ++kept_here;
        if (kept_rows) kept_rows[r] = 1;
      } else if (!kept_rows) {
        start_keeping(o, row);
        kept_rows = keep.data();
      }
    }
    row_count[p] += static_cast<int>(answers);
    na_count[p] += static_cast<int>(nas);
    tally.ties += ties;
    tally.nonzero += ties + below;
    kept += kept_here;
    if (nas > 0) group_na(p, first, last, row);
    if (!tied_.clear_if_cheaper(kept_here)) {
      for (R_xlen_t o = first; o < last; ++o) {
        check_interrupt_every(o);
        const R_xlen_t r = row(o);
        tied_.erase(from_[r], to_[r]);
      }
    }
    return true;
  }

  // Whether every row read was a tie kept.
  bool all_kept() const { return keep.empty(); }

  R_xlen_t rows;
  std::vector<unsigned char> keep;
  std::size_t kept = 0;
  std::vector<int> row_count, na_count;
  Triples na;
  Tally tally;
  Rcpp::NumericVector other;

 private:
  // The rows read before `dropped`, all kept.
  template <typename RowAt>
  void start_keeping(R_xlen_t dropped, RowAt row) {
    keep.assign(rows, 0);
    for (R_xlen_t o = 0; o < dropped; ++o) keep[row(o)] = 1;
  }

  // An NA cell that is a tie in another row stays a tie.
  template <typename RowAt>
  void group_na(int p, R_xlen_t first, R_xlen_t last, RowAt row) {
    const std::size_t first_na = na.from.size();
    for (R_xlen_t o = first; o < last; ++o) {
      check_interrupt_every(o);
      const R_xlen_t r = row(o);
      if (from_[r] == to_[r] || value_(r) != Value::na) continue;
      if (tied_.contains(from_[r], to_[r]) || !missing_.insert(from_[r], to_[r])) continue;
      na.push(p, from_[r], to_[r]);
    }
    for (std::size_t t = first_na; t < na.from.size(); ++t) {
      missing_.erase(na.from[t], na.to[t]);
    }
  }

  const int* from_;
  const int* to_;
  Values value_;
  Cells tied_, missing_;
};

// The kept rows of a column, in the order `row(0)`, `row(1)`, ...
template <typename RowAt>
Rcpp::IntegerVector kept_rows(const int* column, const std::vector<unsigned char>& keep,
                              std::size_t kept, RowAt row) {
  Rcpp::IntegerVector out(Rcpp::no_init(kept));
  std::size_t t = 0;
  for (R_xlen_t o = 0; t < kept; ++o) {
    check_interrupt_every(o);
    const R_xlen_t r = row(o);
    if (keep[r]) out[t++] = column[r];
  }
  return out;
}

}  // namespace

Rcpp::List ingest_cells(SEXP x, SEXP threshold) {
  const Rcpp::IntegerVector dim = Rf_getAttrib(x, R_DimSymbol);
  const std::size_t n = dim[0];
  const std::size_t k = dim.size() > 2 ? dim[2] : 1;
  const Reader read = make_reader(threshold);
  switch (TYPEOF(x)) {
    case REALSXP: return read_cells(REAL(x), n, k, read);
    case INTSXP: return read_cells(INTEGER(x), n, k, read);
    case LGLSXP: return read_cells(LOGICAL(x), n, k, read);
    default: Rcpp::stop("cells must be numbers or logicals");
  }
}

namespace {

// The ids and their smallest and largest values (none for no ids).
Rcpp::List whole(SEXP values, int low, int high, R_xlen_t size) {
  const Rcpp::IntegerVector range =
      size > 0 ? Rcpp::IntegerVector::create(low, high) : Rcpp::IntegerVector();
  return Rcpp::List::create(Rcpp::Named("values") = values, Rcpp::Named("range") = range);
}

Rcpp::List not_whole(R_xlen_t r, const char* why) {
  return Rcpp::List::create(Rcpp::Named("bad") = r + 1.0, Rcpp::Named("why") = why);
}

}  // namespace

double ingest_equal_count(SEXP x, SEXP y) {
  if (TYPEOF(x) != INTSXP || TYPEOF(y) != INTSXP || Rf_xlength(x) != Rf_xlength(y)) {
    Rcpp::stop("the columns must be integer vectors of one length");
  }
  const int* a = INTEGER(x);
  const int* b = INTEGER(y);
  double equal = 0;
  for (R_xlen_t i = 0, size = Rf_xlength(x); i < size; ++i) {
    if (a[i] == NA_INTEGER || b[i] == NA_INTEGER) return NA_REAL;
    equal += a[i] == b[i];
  }
  return equal;
}

Rcpp::List ingest_whole_numbers(SEXP x) {
  const R_xlen_t size = Rf_xlength(x);
  int low = std::numeric_limits<int>::max();
  int high = std::numeric_limits<int>::min();
  if (TYPEOF(x) == INTSXP) {
    // NA is the smallest integer: the least id of each block tells whether
    // it holds one, without a branch per id.
    const int* v = INTEGER(x);
    constexpr R_xlen_t block = 4096;
    for (R_xlen_t first = 0; first < size; first += block) {
      const R_xlen_t last = std::min(size, first + block);
      int least = low, most = high;
      for (R_xlen_t r = first; r < last; ++r) {
        least = std::min(least, v[r]);
        most = std::max(most, v[r]);
      }
      if (least == NA_INTEGER) {
        return not_whole(std::find(v + first, v + last, NA_INTEGER) - v, "NA");
      }
      low = least;
      high = most;
    }
    return whole(x, low, high, size);
  }
  const double* v = REAL(x);
  Rcpp::IntegerVector values(Rcpp::no_init(size));
  for (R_xlen_t r = 0; r < size; ++r) {
    const double d = v[r];
    const char* why = nullptr;
    if (std::isnan(d)) why = "NA";
    else if (std::isinf(d)) why = "infinite";
    else if (d != std::trunc(d)) why = "fraction";
    else if (std::fabs(d) > std::numeric_limits<int>::max()) why = "large";
    if (why) return not_whole(r, why);
    values[r] = static_cast<int>(d);
    low = std::min(low, values[r]);
    high = std::max(high, values[r]);
  }
  return whole(values, low, high, size);
}

Rcpp::IntegerVector ingest_unique_ids(Rcpp::List columns) {
  int low = std::numeric_limits<int>::max();
  int high = std::numeric_limits<int>::min();
  std::size_t total = 0;
  for (SEXP column : columns) {
    const Rcpp::IntegerVector v(column);
    for (int id : v) {
      low = std::min(low, id);
      high = std::max(high, id);
    }
    total += v.size();
  }
  if (total == 0) return Rcpp::IntegerVector();
  const double range = static_cast<double>(high) - low + 1;
  std::vector<int> ids;
  if (range <= std::max(4.0 * total, 1e6)) {
    std::vector<bool> seen(static_cast<std::size_t>(range), false);
    for (SEXP column : columns) {
      for (int id : Rcpp::IntegerVector(column)) seen[id - low] = true;
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (seen[i]) ids.push_back(static_cast<int>(low + static_cast<double>(i)));
    }
  } else {
    for (SEXP column : columns) {
      const Rcpp::IntegerVector v(column);
      ids.insert(ids.end(), v.begin(), v.end());
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  }
  return Rcpp::IntegerVector(ids.begin(), ids.end());
}

namespace {

Rcpp::List matched(SEXP positions, R_xlen_t unknown) {
  return Rcpp::List::create(Rcpp::Named("positions") = positions,
                            Rcpp::Named("unknown") = static_cast<double>(unknown));
}

}  // namespace

Rcpp::List ingest_match_ids(Rcpp::IntegerVector x, Rcpp::IntegerVector keys) {
  const R_xlen_t size = x.size();
  if (keys.size() == 0) return matched(Rcpp::IntegerVector(size, NA_INTEGER), size);
  const int low = *std::min_element(keys.begin(), keys.end());
  const int high = *std::max_element(keys.begin(), keys.end());
  const double range = static_cast<double>(high) - low + 1;
  const int* ids = x.begin();
  R_xlen_t unknown = 0;

  // Keys low, low + 1, ..., high in order: a position is the id's offset,
  // and for the keys 1..n the ids themselves are the positions.
  bool consecutive = range == keys.size();
  for (R_xlen_t i = 0; consecutive && i < keys.size(); ++i) consecutive = keys[i] == low + i;
  if (consecutive) {
    const unsigned span = static_cast<unsigned>(high) - static_cast<unsigned>(low);
    for (R_xlen_t r = 0; r < size; ++r) {
      unknown += static_cast<unsigned>(ids[r]) - static_cast<unsigned>(low) > span;
    }
    if (unknown == 0 && low == 1 && ATTRIB(x) == R_NilValue) return matched(x, 0);
    Rcpp::IntegerVector out(Rcpp::no_init(size));
    for (R_xlen_t r = 0; r < size; ++r) {
      const int id = ids[r];
      out[r] = id != NA_INTEGER && id >= low && id <= high ? id - low + 1 : NA_INTEGER;
    }
    return matched(out, unknown);
  }

  Rcpp::IntegerVector out(Rcpp::no_init(size));
  if (range <= std::max(8.0 * keys.size(), 1e6)) {
    std::vector<int> table(static_cast<std::size_t>(range), NA_INTEGER);
    for (R_xlen_t i = 0; i < keys.size(); ++i) table[keys[i] - low] = i + 1;
    for (R_xlen_t r = 0; r < size; ++r) {
      const int id = ids[r];
      out[r] = id != NA_INTEGER && id >= low && id <= high ? table[id - low] : NA_INTEGER;
      unknown += out[r] == NA_INTEGER;
    }
    return matched(out, unknown);
  }
  std::unordered_map<int, int> table;
  for (R_xlen_t i = 0; i < keys.size(); ++i) table.emplace(keys[i], i + 1);
  for (R_xlen_t r = 0; r < size; ++r) {
    const auto found = table.find(ids[r]);
    out[r] = found != table.end() ? found->second : NA_INTEGER;
    unknown += found == table.end();
  }
  return matched(out, unknown);
}

namespace {

// Perceiver, from and to of the kept rows: the columns themselves when
// every row is kept in order.
template <typename Values>
Rcpp::List read_edge_rows(SEXP perceiver, const Rcpp::IntegerVector& from,
                          const Rcpp::IntegerVector& to, Values values, int n) {
  const R_xlen_t rows = from.size();
  const bool by_perceiver = !Rf_isNull(perceiver);
  const int* who = by_perceiver ? INTEGER(perceiver) : nullptr;
  const int* source = from.begin();
  const int* target = to.begin();
  // Whether a position is outside 1..n, without a branch.
  const auto outside = [n](int v) {
    return static_cast<unsigned>(v) - 1u >= static_cast<unsigned>(n);
  };
  const auto check = [&](R_xlen_t first, R_xlen_t last) {
    bool bad = false;
    for (R_xlen_t block = first; block < last; block += 65536) {
      check_interrupt();
      const R_xlen_t end = std::min(last, block + 65536);
      for (R_xlen_t r = block; r < end; ++r) {
        bad |= outside(source[r]) | outside(target[r]) | (by_perceiver && outside(who[r]));
      }
    }
    if (bad) Rcpp::stop("edge positions out of range");
  };

  // Rows grouped by perceiver in ascending order are read in place, in one
  // pass; others are grouped first (a counting sort) and read again.
  using Reader = EdgeReader<Values>;
  const auto in_place = [](R_xlen_t o) { return o; };
  auto reader = std::make_unique<Reader>(source, target, values, n, rows);
  bool grouped = true;
  R_xlen_t first = 0;
  int last = 0;
  while (first < rows) {
    const int p = by_perceiver ? who[first] : 0;
    if (p < last) {
      grouped = false;
      break;
    }
    R_xlen_t end = by_perceiver ? first + 1 : rows;
    while (end < rows && who[end] == p) ++end;
    check(first, end);
    if (!reader->group(p, first, end, in_place)) break;
    last = p;
    first = end;
  }

  std::vector<R_xlen_t> order;
  const auto sorted = [&order](R_xlen_t o) { return order[o]; };
  if (!grouped) {
    check(first, rows);
    reader = std::make_unique<Reader>(source, target, values, n, rows);
    reader->keep.assign(rows, 0);
    std::vector<R_xlen_t> start(n + 2, 0);
    for (R_xlen_t r = 0; r < rows; ++r) {
      check_interrupt_every(r);
      ++start[who[r] + 1];
    }
    for (int p = 0; p <= n; ++p) start[p + 1] += start[p];
    order.resize(rows);
    std::vector<R_xlen_t> next(start.begin(), start.end() - 1);
    for (R_xlen_t r = 0; r < rows; ++r) {
      check_interrupt_every(r);
      order[next[who[r]]++] = r;
    }
    for (int p = 1; p <= n; ++p) {
      if (!reader->group(p, start[p], start[p + 1], sorted)) break;
    }
  }

  Rcpp::RObject tie_who, tie_from, tie_to;
  const std::size_t kept = reader->kept;
  if (grouped && reader->all_kept()) {
    tie_who = perceiver;
    tie_from = from;
    tie_to = to;
  } else if (grouped) {
    if (by_perceiver) tie_who = kept_rows(who, reader->keep, kept, in_place);
    tie_from = kept_rows(source, reader->keep, kept, in_place);
    tie_to = kept_rows(target, reader->keep, kept, in_place);
  } else {
    tie_who = kept_rows(who, reader->keep, kept, sorted);
    tie_from = kept_rows(source, reader->keep, kept, sorted);
    tie_to = kept_rows(target, reader->keep, kept, sorted);
  }
  const Rcpp::List ties = Rcpp::List::create(Rcpp::Named("perceiver") = tie_who,
                                             Rcpp::Named("from") = tie_from,
                                             Rcpp::Named("to") = tie_to);
  return Rcpp::List::create(
      Rcpp::Named("ties") = ties,
      Rcpp::Named("na") = reader->na.as_list("perceiver"),
      Rcpp::Named("rows") = Rcpp::IntegerVector(reader->row_count.begin(), reader->row_count.end()),
      Rcpp::Named("na_rows") = Rcpp::IntegerVector(reader->na_count.begin(), reader->na_count.end()),
      Rcpp::Named("other") = reader->other,
      Rcpp::Named("values") = reader->tally.as_vector());
}

}  // namespace

Rcpp::List ingest_edges(SEXP perceiver, Rcpp::IntegerVector from, Rcpp::IntegerVector to,
                        SEXP value, SEXP threshold, int n) {
  const R_xlen_t rows = from.size();
  if (to.size() != rows || (!Rf_isNull(perceiver) && Rf_xlength(perceiver) != rows) ||
      (!Rf_isNull(value) && Rf_xlength(value) != rows)) {
    Rcpp::stop("edge columns differ in length");
  }
  if (!Rf_isNull(perceiver) && TYPEOF(perceiver) != INTSXP) {
    Rcpp::stop("perceivers must be integers");
  }
  // The rows kept (a byte a row) and, for rows not grouped by perceiver,
  // their order; the sets of a perceiver's cells, the counts per actor.
  check_memory(double(rows) * (1 + 2 * sizeof(R_xlen_t)) + double(n) * 4 * sizeof(R_xlen_t));
  const Reader read = make_reader(threshold);
  switch (TYPEOF(value)) {
    case NILSXP:
      return read_edge_rows(perceiver, from, to, EveryRow{}, n);
    case REALSXP:
      return read_edge_rows(perceiver, from, to, ValueColumn<double>{REAL(value), read}, n);
    case INTSXP:
    case LGLSXP:
      return read_edge_rows(perceiver, from, to, ValueColumn<int>{INTEGER(value), read}, n);
    default:
      Rcpp::stop("values must be numbers or logicals");
  }
}

R_xlen_t composite_size(const Rcpp::IntegerVector& truth_from,
                        const Rcpp::IntegerVector& truth_to,
                        const Rcpp::IntegerVector& perceiver, const Rcpp::IntegerVector& from,
                        const Rcpp::IntegerVector& to) {
  if (truth_to.size() != truth_from.size() || to.size() != from.size() ||
      perceiver.size() != from.size()) {
    Rcpp::stop("cell columns differ in length");
  }
  return truth_from.size() + from.size();
}

void composite_fill(const Rcpp::IntegerVector& truth_from, const Rcpp::IntegerVector& truth_to,
                    const Rcpp::IntegerVector& perceiver, const Rcpp::IntegerVector& from,
                    const Rcpp::IntegerVector& to, const Rcpp::IntegerVector& block_of,
                    const Rcpp::IntegerVector& position, int n, int* source, int* target) {
  const R_xlen_t own = truth_from.size(), size = own + from.size();
  for (R_xlen_t e = 0; e < own; ++e) {
    source[e] = position[truth_from[e] - 1] - 1;
    target[e] = position[truth_to[e] - 1] - 1;
  }
  for (R_xlen_t e = own; e < size; ++e) {
    const R_xlen_t t = e - own;
    const int offset = block_of[perceiver[t] - 1] * n;
    source[e] = offset + position[from[t] - 1] - 1;
    target[e] = offset + position[to[t] - 1] - 1;
  }
}

Rcpp::List ingest_composite(Rcpp::IntegerVector truth_from, Rcpp::IntegerVector truth_to,
                            Rcpp::IntegerVector perceiver, Rcpp::IntegerVector from,
                            Rcpp::IntegerVector to, Rcpp::IntegerVector block_of,
                            Rcpp::IntegerVector position, int n) {
  const R_xlen_t size = composite_size(truth_from, truth_to, perceiver, from, to);
  Rcpp::IntegerVector source(Rcpp::no_init(size)), target(Rcpp::no_init(size));
  composite_fill(truth_from, truth_to, perceiver, from, to, block_of, position, n,
                 source.begin(), target.begin());
  return Rcpp::List::create(Rcpp::Named("source") = source, Rcpp::Named("target") = target);
}

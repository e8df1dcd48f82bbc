// Reading CSS data into positions of ties: one pass over the cells of a
// matrix or array, or over the rows of an edge list, with no R work per
// cell. Nothing here raises an R error: problems come back as values, and
// the R layer words the message.
#include "ingest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

namespace {

enum class Value { none, tie, na, negative };

// How a cell's value reads: NA, a tie (not zero, or at least the threshold)
// or no tie. Without a threshold a negative value is refused.
struct Reader {
  bool has_threshold;
  double threshold;

  Value operator()(double v) const {
    if (std::isnan(v)) return Value::na;
    if (has_threshold) return v >= threshold ? Value::tie : Value::none;
    if (v < 0) return Value::negative;
    return v != 0 ? Value::tie : Value::none;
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

template <typename T>
Rcpp::List read_cells(const T* x, std::size_t n, std::size_t k, const Reader& read) {
  Triples ties, na;
  std::vector<int> na_count(k, 0);
  Rcpp::IntegerVector negative;
  const std::size_t block = n * n;
  for (std::size_t s = 0; s < k && negative.size() == 0; ++s) {
    const T* slice = x + s * block;
    for (std::size_t j = 0; j < n; ++j) {
      for (std::size_t i = 0; i < n; ++i) {
        if (i == j) continue;
        switch (read(slice[i + n * j])) {
          case Value::none:
            break;
          case Value::tie:
            ties.push(s + 1, i + 1, j + 1);
            break;
          case Value::na:
            na.push(s + 1, i + 1, j + 1);
            ++na_count[s];
            break;
          case Value::negative:
            negative = Rcpp::IntegerVector::create(s + 1, i + 1, j + 1);
            i = j = n;
            break;
        }
      }
    }
  }
  return Rcpp::List::create(
      Rcpp::Named("ties") = ties.as_list("slice"),
      Rcpp::Named("na") = na.as_list("slice"),
      Rcpp::Named("na_count") = Rcpp::IntegerVector(na_count.begin(), na_count.end()),
      Rcpp::Named("negative") = negative);
}

// Bits over the n x n cells of one network, cleared cell by cell after use.
class CellSet {
 public:
  explicit CellSet(std::size_t n) : n_(n), bits_((n * n + 63) / 64, 0) {}
  bool insert(int i, int j) {
    const std::size_t c = static_cast<std::size_t>(i - 1) * n_ + (j - 1);
    const std::uint64_t mask = std::uint64_t(1) << (c % 64);
    if (bits_[c / 64] & mask) return false;
    bits_[c / 64] |= mask;
    return true;
  }
  bool contains(int i, int j) const {
    const std::size_t c = static_cast<std::size_t>(i - 1) * n_ + (j - 1);
    return bits_[c / 64] & (std::uint64_t(1) << (c % 64));
  }
  void erase(int i, int j) {
    const std::size_t c = static_cast<std::size_t>(i - 1) * n_ + (j - 1);
    bits_[c / 64] &= ~(std::uint64_t(1) << (c % 64));
  }

 private:
  std::size_t n_;
  std::vector<std::uint64_t> bits_;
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

 private:
  std::uint64_t code(int i, int j) const {
    return static_cast<std::uint64_t>(i) * (n_ + 1) + static_cast<std::uint64_t>(j);
  }
  std::size_t n_;
  bool dense_;
  CellSet bits_{0};
  std::unordered_map<std::uint64_t, bool> sparse_;
};

Value row_value(SEXP value, R_xlen_t r, const Reader& read) {
  switch (TYPEOF(value)) {
    case NILSXP: return Value::tie;
    case REALSXP: return read(REAL(value)[r]);
    case INTSXP: return read(INTEGER(value)[r]);
    case LGLSXP: return read(LOGICAL(value)[r]);
    default: return Value::none;
  }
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

Rcpp::List ingest_whole_numbers(SEXP x) {
  const R_xlen_t size = Rf_xlength(x);
  if (TYPEOF(x) == INTSXP) {
    const int* v = INTEGER(x);
    for (R_xlen_t r = 0; r < size; ++r) {
      if (v[r] == NA_INTEGER) {
        return Rcpp::List::create(Rcpp::Named("bad") = r + 1.0, Rcpp::Named("why") = "NA");
      }
    }
    return Rcpp::List::create(Rcpp::Named("values") = x);
  }
  const double* v = REAL(x);
  Rcpp::IntegerVector values(size);
  for (R_xlen_t r = 0; r < size; ++r) {
    const double d = v[r];
    const char* why = nullptr;
    if (std::isnan(d)) why = "NA";
    else if (std::isinf(d)) why = "infinite";
    else if (d != std::trunc(d)) why = "fraction";
    else if (std::fabs(d) > std::numeric_limits<int>::max()) why = "large";
    if (why) {
      return Rcpp::List::create(Rcpp::Named("bad") = r + 1.0, Rcpp::Named("why") = why);
    }
    values[r] = static_cast<int>(d);
  }
  return Rcpp::List::create(Rcpp::Named("values") = values);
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

Rcpp::IntegerVector ingest_match_ids(Rcpp::IntegerVector x, Rcpp::IntegerVector keys) {
  Rcpp::IntegerVector out(x.size(), NA_INTEGER);
  if (keys.size() == 0) return out;
  const int low = *std::min_element(keys.begin(), keys.end());
  const int high = *std::max_element(keys.begin(), keys.end());
  const double range = static_cast<double>(high) - low + 1;
  if (range <= std::max(8.0 * keys.size(), 1e6)) {
    std::vector<int> table(static_cast<std::size_t>(range), NA_INTEGER);
    for (R_xlen_t i = 0; i < keys.size(); ++i) table[keys[i] - low] = i + 1;
    for (R_xlen_t r = 0; r < x.size(); ++r) {
      const int id = x[r];
      if (id != NA_INTEGER && id >= low && id <= high) out[r] = table[id - low];
    }
    return out;
  }
  std::unordered_map<int, int> table;
  for (R_xlen_t i = 0; i < keys.size(); ++i) table.emplace(keys[i], i + 1);
  for (R_xlen_t r = 0; r < x.size(); ++r) {
    const auto found = table.find(x[r]);
    if (found != table.end()) out[r] = found->second;
  }
  return out;
}

Rcpp::List ingest_edges(SEXP perceiver, Rcpp::IntegerVector from, Rcpp::IntegerVector to,
                        SEXP value, SEXP threshold, int n) {
  const Reader read = make_reader(threshold);
  const R_xlen_t rows = from.size();
  const bool by_perceiver = !Rf_isNull(perceiver);
  const int* who = by_perceiver ? INTEGER(perceiver) : nullptr;
  if (to.size() != rows || (by_perceiver && Rf_xlength(perceiver) != rows) ||
      (!Rf_isNull(value) && Rf_xlength(value) != rows)) {
    Rcpp::stop("edge columns differ in length");
  }
  for (R_xlen_t r = 0; r < rows; ++r) {
    const bool bad = from[r] < 1 || from[r] > n || to[r] < 1 || to[r] > n ||
                     (by_perceiver && (who[r] < 1 || who[r] > n));
    if (bad) Rcpp::stop("edge positions out of range");
  }

  // Rows grouped by perceiver (a counting sort), so that each perceiver's
  // cells can be told apart with one set that is cleared after use.
  std::vector<R_xlen_t> start(n + 2, 0);
  for (R_xlen_t r = 0; r < rows; ++r) ++start[(by_perceiver ? who[r] : 0) + 1];
  for (int p = 0; p <= n; ++p) start[p + 1] += start[p];
  std::vector<R_xlen_t> order(rows);
  {
    std::vector<R_xlen_t> next(start.begin(), start.end() - 1);
    for (R_xlen_t r = 0; r < rows; ++r) order[next[by_perceiver ? who[r] : 0]++] = r;
  }

  Triples ties, na;
  std::vector<int> row_count(n + 1, 0), na_count(n + 1, 0);
  Rcpp::NumericVector negative;
  Cells tied(n), missing(n);
  for (int p = 0; p <= n; ++p) {
    const std::size_t first_tie = ties.from.size();
    const std::size_t first_na = na.from.size();
    for (R_xlen_t o = start[p]; o < start[p + 1]; ++o) {
      const R_xlen_t r = order[o];
      const Value v = row_value(value, r, read);
      ++row_count[p];
      if (v == Value::na) ++na_count[p];
      if (v == Value::negative && negative.size() == 0) negative = Rcpp::NumericVector(1, r + 1.0);
      if (v != Value::tie || from[r] == to[r] || !tied.insert(from[r], to[r])) continue;
      ties.push(p, from[r], to[r]);
    }
    // An NA cell that is a tie in another row stays a tie.
    for (R_xlen_t o = start[p]; o < start[p + 1]; ++o) {
      const R_xlen_t r = order[o];
      if (from[r] == to[r] || row_value(value, r, read) != Value::na) continue;
      if (tied.contains(from[r], to[r]) || !missing.insert(from[r], to[r])) continue;
      na.push(p, from[r], to[r]);
    }
    for (std::size_t t = first_tie; t < ties.from.size(); ++t) tied.erase(ties.from[t], ties.to[t]);
    for (std::size_t t = first_na; t < na.from.size(); ++t) missing.erase(na.from[t], na.to[t]);
  }
  return Rcpp::List::create(
      Rcpp::Named("ties") = ties.as_list("perceiver"),
      Rcpp::Named("na") = na.as_list("perceiver"),
      Rcpp::Named("rows") = Rcpp::IntegerVector(row_count.begin(), row_count.end()),
      Rcpp::Named("na_rows") = Rcpp::IntegerVector(na_count.begin(), na_count.end()),
      Rcpp::Named("negative") = negative);
}

Rcpp::List ingest_composite(Rcpp::IntegerVector truth_from, Rcpp::IntegerVector truth_to,
                            Rcpp::IntegerVector perceiver, Rcpp::IntegerVector from,
                            Rcpp::IntegerVector to, Rcpp::IntegerVector block_of,
                            Rcpp::IntegerVector position, int n) {
  const R_xlen_t own = truth_from.size();
  const R_xlen_t size = own + from.size();
  if (truth_to.size() != own || to.size() != from.size() || perceiver.size() != from.size()) {
    Rcpp::stop("cell columns differ in length");
  }
  Rcpp::IntegerVector source(size), target(size);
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
  return Rcpp::List::create(Rcpp::Named("source") = source, Rcpp::Named("target") = target);
}

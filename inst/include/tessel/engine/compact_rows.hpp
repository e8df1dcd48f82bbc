#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "../cell.hpp"
#include "../shape_tags.hpp"
#include "span_bits.hpp"
#include "workers.hpp"

namespace tessel {

// The cells of an N x M array as compressed sparse rows: each row's columns
// in increasing order, four bytes a cell, with the cells' values kept only
// where a pair was listed more than once (its cell then counts its
// occurrences, as in a BArray built with `add`). Its rows read as a
// BArray's do, for code that walks a row's cells in column order and looks
// cells up by column: `rows[i]` has size(), empty(), begin()/end() over
// entries {column, cell} and find_cell(j). As the working array of a count
// it also takes cells one at a time, each after every cell it holds in
// row-major order (see insert_cell).
template <typename Cell_Type = double>
class CompactRows {
 public:
  using cell_type = Cell<Cell_Type>;

  // A cell as a row yields it: its column and the cell.
  struct Entry {
    std::size_t first;
    cell_type second;
  };

  class Row {
   public:
    class iterator {
     public:
      iterator(const Row& row, std::size_t at) : row_(row), at_(at) {}
      Entry operator*() const { return {row_.cols_[at_], row_.cell(at_)}; }
      iterator& operator++() {
        ++at_;
        return *this;
      }
      bool operator==(const iterator& other) const { return at_ == other.at_; }
      bool operator!=(const iterator& other) const { return at_ != other.at_; }

     private:
      const Row& row_;
      std::size_t at_;
    };

    Row(const std::uint32_t* cols, const cell_type* cells, std::size_t size)
        : cols_(cols), cells_(cells), size_(size) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    iterator begin() const { return iterator(*this, 0); }
    iterator end() const { return iterator(*this, size_); }
    // The row's columns, in increasing order.
    const std::uint32_t* columns() const { return cols_; }

    // The cell in column j; null where the row has none.
    const cell_type* find_cell(std::size_t j) const {
      const std::uint32_t* at = std::lower_bound(cols_, cols_ + size_, j,
                                                 [](std::uint32_t c, std::size_t v) { return c < v; });
      if (at == cols_ + size_ || *at != j) return nullptr;
      return cells_ != nullptr ? cells_ + (at - cols_) : &unit();
    }

   private:
    static const cell_type& unit() {
      static const cell_type one{};
      return one;
    }
    cell_type cell(std::size_t at) const { return cells_ != nullptr ? cells_[at] : unit(); }

    const std::uint32_t* cols_;
    const cell_type* cells_;
    std::size_t size_;
  };

  // rows[i], as for a BArray.
  class RowIndex {
   public:
    explicit RowIndex(const CompactRows& array) : array_(array) {}
    Row operator[](std::size_t i) const { return array_.row(i); }
    std::size_t size() const { return array_.N; }

   private:
    const CompactRows& array_;
  };

  // From an edge list, as BArray's build with `add` reads it: signed
  // indices are widened by sign extension, so a negative one lies outside.
  // Many edges are counted, placed in their rows and sorted on up to
  // `threads` threads; the rows are the same on any number of them.
  template <typename Indices>
  CompactRows(std::size_t N_, std::size_t M_, const Indices& source, const Indices& target,
              std::size_t threads = 1)
      : N(N_), M(M_), rows(*this) {
    if (source.size() != target.size()) {
      throw std::length_error("-source- and -target- don't match on length.");
    }
    // As a BArray's rows and columns would be, a size no vector can have
    // is refused first.
    if (N >= starts_.max_size() || M >= starts_.max_size()) {
      throw std::length_error("cannot create std::vector larger than max_size()");
    }
    if (M > std::size_t(std::numeric_limits<std::uint32_t>::max()) + 1) {
      throw std::length_error("Compact rows hold at most 2^32 columns.");
    }
    starts_.assign(N + 1, 0);
    const std::size_t parts = source.size() < (std::size_t(1) << 16) ? 1 : threads;
    std::vector<RowRange> own(parts);
    const bool sorted = count_rows(source, target, own);
    fill(source, target, sorted, own);
    cell_count = cols_.size();
    last_row_ = row_of_last_cell();
  }

  // From rows already laid out: `starts`, the N + 1 offsets of the rows in
  // `cols`, and each row's columns in increasing order, each once.
  CompactRows(std::size_t N_, std::size_t M_, std::vector<std::size_t> starts,
              std::vector<std::uint32_t> cols)
      : N(N_), M(M_), rows(*this), starts_(std::move(starts)), cols_(std::move(cols)) {
    if (starts_.size() != N + 1 || starts_.front() != 0 || starts_.back() != cols_.size()) {
      throw std::length_error("-starts- and -cols- don't match the rows.");
    }
    if (!std::is_sorted(starts_.begin(), starts_.end())) {
      throw std::invalid_argument("Rows must not overlap.");
    }
    for (std::size_t i = 0; i < N; ++i) {
      for (std::size_t at = starts_[i]; at < starts_[i + 1]; ++at) {
        if (cols_[at] >= M || (at > starts_[i] && cols_[at] <= cols_[at - 1])) {
          throw std::invalid_argument("A row's columns must increase and lie inside M.");
        }
      }
    }
    cell_count = cols_.size();
    last_row_ = row_of_last_cell();
  }

  // An array of other's size without cells. It lays out no rows, and takes
  // no memory, until it takes a cell or reserve_like() gives it room.
  CompactRows(const CompactRows& other, empty_shape_t) : N(other.N), M(other.M), rows(*this) {}

  CompactRows(const CompactRows&) = delete;
  CompactRows& operator=(const CompactRows&) = delete;

  std::size_t N;
  std::size_t M;
  const RowIndex rows;
  std::size_t cell_count = 0;

  Row row(std::size_t i) const {
    const std::size_t from = start_of(i);
    return Row(cols_.data() + from, cells_.empty() ? nullptr : cells_.data() + from,
               start_of(i + 1) - from);
  }

  void check_range(std::size_t i, std::size_t j) const {
    if (i >= N) throw std::range_error("The row is out of range.");
    if (j >= M) throw std::range_error("The column is out of range.");
  }

  // The value at (i, j), or 0 where no cell is stored.
  Cell_Type get_cell(std::size_t i, std::size_t j, bool check_bounds = true) const {
    if (check_bounds) check_range(i, j);
    const cell_type* cell = row(i).find_cell(j);
    return cell == nullptr ? Cell_Type(0) : cell->value;
  }

  // Stores a copy of `v` at (i, j), as BArray::insert_cell does, for a cell
  // that comes after every stored cell in row-major order: a count puts its
  // cells back in that order. A cell already stored keeps its contents (with
  // `check_exists`, an error instead); a new cell anywhere else is refused.
  // The bounds are checked either way: the rows are laid out by position.
  void insert_cell(std::size_t i, std::size_t j, const cell_type& v, bool /*check_bounds*/ = true,
                   bool check_exists = true) {
    check_range(i, j);
    if (!cols_.empty() && (i < last_row_ || (i == last_row_ && j <= cols_.back()))) {
      if (row(i).find_cell(j) == nullptr) {
        throw std::logic_error(
            "Compact rows take a new cell only after every cell they hold, in row-major order.");
      }
      if (check_exists) throw std::logic_error("The cell already exists.");
      return;
    }
    append(i, j, v);
  }

  // Removes every cell and keeps the dimensions. A hard clear also gives
  // back the storage; a soft one keeps it for reuse.
  void clear(bool hard = true) {
    if (hard) {
      std::vector<std::size_t>().swap(starts_);
      std::vector<std::uint32_t>().swap(cols_);
      std::vector<cell_type>().swap(cells_);
    } else {
      starts_.clear();
      cols_.clear();
      cells_.clear();
    }
    cell_count = 0;
    last_row_ = 0;
  }

  // Gives an array without cells, and without room yet, room for the rows
  // and cells of `other`, of the same size, so that taking other's cells in
  // row-major order allocates nothing; does nothing otherwise.
  void reserve_like(const CompactRows& other) {
    if (cell_count != 0 || starts_.capacity() != 0) return;
    starts_.reserve(N + 1);
    cols_.reserve(other.cell_count);
    if (!other.cells_.empty()) cells_.reserve(other.cell_count);
  }

  // f(i, j, value) for every cell, row by row, each row in column order.
  template <typename F>
  void each_cell(F&& f) const {
    for (std::size_t i = 0; i < N; ++i) {
      for (std::size_t at = start_of(i); at < start_of(i + 1); ++at) {
        f(i, std::size_t(cols_[at]), cells_.empty() ? Cell_Type(1) : cells_[at].value);
      }
    }
  }

  std::size_t bytes() const {
    return starts_.capacity() * sizeof(std::size_t) + cols_.capacity() * sizeof(std::uint32_t) +
           cells_.capacity() * sizeof(cell_type);
  }

  // The most memory a build from `edges` edges takes.
  static double build_bytes(std::size_t N, std::size_t edges) {
    return 2.0 * double(N + 1) * sizeof(std::size_t) + double(edges) * sizeof(std::uint32_t);
  }

 private:
  // Where row i starts. Rows past those laid out, which only an array that
  // takes cells one at a time has, are empty and lie after every cell.
  std::size_t start_of(std::size_t i) const {
    return i < starts_.size() ? starts_[i] : cols_.size();
  }

  std::size_t row_of_last_cell() const {
    if (cols_.empty()) return 0;
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), cols_.size() - 1);
    return static_cast<std::size_t>(after - starts_.begin()) - 1;
  }

  static bool is_unit(const cell_type& v) {
    const cell_type unit{};
    return v.value == unit.value && v.mark == unit.mark && v.enabled == unit.enabled;
  }

  // Adds (i, j) after every stored cell. The rows after i hold no cells, so
  // their starts, if laid out, are the end of the cells, as for rows not
  // laid out: row i is laid out last.
  void append(std::size_t i, std::size_t j, const cell_type& v) {
    if (starts_.size() > i + 1) starts_.resize(i + 1);
    while (starts_.size() < i + 1) starts_.push_back(cols_.size());
    if (cells_.empty() && !is_unit(v)) cells_.assign(cols_.size(), cell_type{});
    if (!cells_.empty()) cells_.push_back(v);
    try {
      cols_.push_back(static_cast<std::uint32_t>(j));
    } catch (...) {
      if (!cells_.empty() && cells_.size() > cols_.size()) cells_.pop_back();
      throw;
    }
    ++cell_count;
    last_row_ = i;
  }

  template <typename Indices>
  static std::size_t index_at(const Indices& v, std::size_t e) {
    return static_cast<std::size_t>(static_cast<std::int64_t>(v[e]));
  }

  // A range of rows [low, high], empty where low > high.
  struct RowRange {
    std::size_t low = 1, high = 0;
    bool holds(std::size_t i) const { return low <= i && i <= high; }
  };

  // The rows of `spans[t]` that lie in no other span: the rows whose counts
  // share t alone adds to.
  static RowRange own_rows(const std::vector<RowRange>& spans, std::size_t t) {
    RowRange own = spans[t];
    for (std::size_t s = 0; s < spans.size() && own.low <= own.high; ++s) {
      const RowRange& other = spans[s];
      if (s == t || other.low > other.high || other.high < own.low || other.low > own.high) {
        continue;
      }
      if (other.low <= own.low) {
        own.low = other.high + 1;
      } else if (other.high >= own.high) {
        own.high = other.low - 1;
      } else {
        own = RowRange();
      }
    }
    return own;
  }

  // Adds one to `count`, atomically unless the share adds to it alone.
  static std::size_t add_one(std::size_t& count, bool alone) {
    return alone ? count++ : __atomic_fetch_add(&count, 1, __ATOMIC_RELAXED);
  }

  // Counts the cells of each row into starts_[i + 1] in shares of the
  // edges, at most one for each element of `own`, refusing an edge outside
  // the array; true where the edges come sorted by row and column, each
  // pair once. Several shares first find the rows they span, then count:
  // where the edges come network by network, each share adds to the counts
  // of most of its rows alone. `own` says which, for fill(), and ends with
  // as many elements as the shares there were (fewer where a thread could
  // not start).
  template <typename Indices>
  bool count_rows(const Indices& source, const Indices& target, std::vector<RowRange>& own) {
    const std::size_t edges = source.size();
    const std::size_t parts = own.size();
    std::vector<char> outside(parts, 0), unsorted(parts, 0);
    std::vector<RowRange> spans(parts);
    std::size_t shares = 1;
    detail::run_team(parts, [&](detail::Team& team) {
      const std::size_t t = team.t;
      if (t == 0) shares = team.parts;
      const std::size_t from = detail::share_start(edges, team.parts, t);
      const std::size_t to = detail::share_start(edges, team.parts, t + 1);
      // The bounds in locals: the stores through size_t could alias them.
      const std::size_t rows = N, cols = M;
      std::size_t* const counts = starts_.data() + 1;
      bool bad = false, sorted = true;
      RowRange span{std::numeric_limits<std::size_t>::max(), 0};
      std::size_t last_i = 0, last_j = 0;
      if (from > 0 && from < to) {
        last_i = index_at(source, from - 1);
        last_j = index_at(target, from - 1);
      }
      if (team.parts == 1) {
        for (std::size_t e = from; e < to; ++e) {
          const std::size_t i = index_at(source, e);
          const std::size_t j = index_at(target, e);
          if (i >= rows || j >= cols) {
            outside[t] = 1;
            break;
          }
          ++counts[i];
          sorted &= (e == 0) | (i > last_i) | ((i == last_i) & (j > last_j));
          last_i = i;
          last_j = j;
        }
        unsorted[t] = !sorted;
        own[t].low = 0;
        own[t].high = std::numeric_limits<std::size_t>::max();
        return;
      }
      // Without branches: the order of the edges is rarely regular.
      for (std::size_t e = from; e < to; ++e) {
        const std::size_t i = index_at(source, e);
        const std::size_t j = index_at(target, e);
        bad |= (i >= rows) | (j >= cols);
        sorted &= (e == 0) | (i > last_i) | ((i == last_i) & (j > last_j));
        span.low = std::min(span.low, i);
        span.high = std::max(span.high, i);
        last_i = i;
        last_j = j;
      }
      outside[t] = bad;
      unsorted[t] = !sorted;
      spans[t] = span;
      team.sync();
      if (std::find(outside.begin(), outside.end(), 1) != outside.end()) return;
      own[t] = own_rows(spans, t);
      const RowRange mine = own[t];
      for (std::size_t e = from; e < to; ++e) {
        const std::size_t i = index_at(source, e);
        add_one(counts[i], mine.holds(i));
      }
    });
    own.resize(shares);
    if (std::find(outside.begin(), outside.end(), 1) != outside.end()) {
      throw std::range_error(
          "Either source or target point to an element outside of the range by (N,M).");
    }
    for (std::size_t i = 0; i < N; ++i) starts_[i + 1] += starts_[i];
    return std::find(unsorted.begin(), unsorted.end(), 1) == unsorted.end();
  }

  template <typename Indices>
  void fill(const Indices& source, const Indices& target, bool sorted,
            const std::vector<RowRange>& own) {
    const std::size_t edges = source.size();
    cols_.resize(edges);
    if (sorted) {
      for (std::size_t e = 0; e < edges; ++e) cols_[e] = static_cast<std::uint32_t>(index_at(target, e));
      return;
    }
    // The edges go to their rows, then each row is sorted: the edges of a
    // row came in their order, often already sorted, as an array's cells
    // read column by column are. The rows end the same whatever order the
    // shares placed their edges in. The edges are placed in the shares they
    // were counted in, each thread taking whole shares, whatever threads
    // this team gets: a row that count_rows() found in one share alone is
    // then placed by one thread alone, without atomics.
    std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
    std::atomic<bool> repeats{false};
    const std::size_t shares = own.size();
    detail::run_team(shares, [&](detail::Team& team) {
      std::uint32_t* const cols = cols_.data();
      std::size_t* const place = next.data();
      for (std::size_t share = team.t; share < shares; share += team.parts) {
        const RowRange mine = own[share];
        const std::size_t to = detail::share_start(edges, shares, share + 1);
        for (std::size_t e = detail::share_start(edges, shares, share); e < to; ++e) {
          const std::size_t i = index_at(source, e);
          cols[add_one(place[i], mine.holds(i))] = static_cast<std::uint32_t>(index_at(target, e));
        }
      }
      if (team.parts > 1) team.sync();
      bool found = false;
      detail::SpanBits span{};
      const std::size_t* const starts = starts_.data();
      const std::size_t end = detail::share_start(N, team.parts, team.t + 1);
      for (std::size_t i = detail::share_start(N, team.parts, team.t); i < end; ++i) {
        std::uint32_t* first = cols + starts[i];
        std::uint32_t* last = cols + starts[i + 1];
        if (last - first < 2) continue;
        // Short rows sort fastest by insertion, as std::sort sorts them;
        // longer ones through a bitmap of their span, where it is narrow.
        std::uint32_t* out = first;
        if (last - first >= bitmap_sort_length && !std::is_sorted(first, last) &&
            detail::each_distinct_in_order(first, std::size_t(last - first), span,
                                           [&](std::uint32_t j) { *out++ = j; })) {
          continue;
        }
        std::sort(first, last);
        found = found || std::adjacent_find(first, last) != last;
      }
      if (found) repeats = true;
    });
    if (repeats) fold_repeats();
  }

  // The shortest row sorted through a bitmap (see fill()).
  static constexpr std::ptrdiff_t bitmap_sort_length = 8;

  // One cell per run of a column within a row, valued by the run's length.
  void fold_repeats() {
    std::vector<std::uint32_t> cols;
    std::vector<cell_type> cells;
    std::vector<std::size_t> starts(N + 1, 0);
    for (std::size_t i = 0; i < N; ++i) {
      for (std::size_t at = starts_[i]; at < starts_[i + 1];) {
        std::size_t end = at + 1;
        while (end < starts_[i + 1] && cols_[end] == cols_[at]) ++end;
        cols.push_back(cols_[at]);
        cell_type cell;
        cell.value = static_cast<Cell_Type>(end - at);
        cells.push_back(cell);
        at = end;
      }
      starts[i + 1] = cols.size();
    }
    cols.shrink_to_fit();
    cells.shrink_to_fit();
    cols_.swap(cols);
    cells_.swap(cells);
    starts_.swap(starts);
  }

  std::vector<std::size_t> starts_;
  std::vector<std::uint32_t> cols_;
  std::vector<cell_type> cells_;  // empty where every cell is 1
  std::size_t last_row_ = 0;      // the row of the last cell, when there are cells
};

}  // namespace tessel

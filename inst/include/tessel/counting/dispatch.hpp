#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "counters.hpp"

namespace tessel {

namespace detail {

template <typename T, typename = void>
struct has_equality : std::false_type {};
template <typename T>
struct has_equality<T, std::void_t<decltype(std::declval<const T&>() == std::declval<const T&>())>>
    : std::true_type {};

// Whether two records may share a call: only data known to be equal.
template <typename T>
bool same_data(const T& a, const T& b) {
  if constexpr (has_equality<T>::value) {
    return a == b;
  } else {
    return &a == &b;
  }
}

}  // namespace detail

// Which records the counting pass calls for a cell, worked out once per
// count from the registry. Records without declared cells are called for
// every cell, in registration order. Records with declared cells form
// groups: one shared change call for every set of records that may share
// one, and a group of its own for every other record. A group is called
// for a cell inside any of its blocks, at most once per cell.
template <typename Array_Type, typename Data_Type>
class Dispatch {
 public:
  using registry_type = Counters<Array_Type, Data_Type>;
  using shared_type = SharedChange<Array_Type, Data_Type>;

  struct Member {
    std::size_t counter;
    std::size_t slot;
  };
  struct Group {
    shared_type shared;             // sharing nothing: one record, called alone
    const Data_Type* data = nullptr;
    const Member* members = nullptr;  // into `members` below
    std::size_t member_count = 0;
    std::uint64_t last_cell = 0;    // the cell the group was last called for
    bool every_slot = false;        // member m takes slot m, for every slot of the change
  };

  std::vector<std::size_t> everywhere;  // records without cells, in order
  std::vector<Group> groups;
  std::vector<Member> members;          // of every group, group by group
  std::size_t widest = 0;
  bool reads_working_array = false;  // whether any record reads the working array
  std::vector<CellBlock> source_blocks;  // declared by groups that read the source

  explicit Dispatch(registry_type& registry) {
    // Groups that may take a record, by function, width and declared cells.
    std::map<std::tuple<typename shared_type::fun_type, typename shared_type::source_fun_type,
                        std::size_t, std::size_t>,
             std::vector<std::size_t>>
        candidates;
    for (std::size_t k = 0; k < registry.size(); ++k) {
      const auto& record = registry[k];
      if (record.cells.empty()) {
        everywhere.push_back(k);
      } else if (!record.shared.shares()) {
        add_group(record, {}, k, 0);
      } else {
        join_or_add(record, candidates[{record.shared.fn, record.shared.source_fn, record.shared.width,
                                        hash_cells(record.cells)}],
                    k);
      }
    }
    reads_working_array = !everywhere.empty() ||
                          std::any_of(groups.begin(), groups.end(), [](const Group& g) {
                            return g.shared.source_fn == nullptr;
                          });
    index_blocks();
    flatten_members();
  }

  // Moves on to row i; rows must come in ascending order.
  void start_row(std::size_t i) {
    while (next_block_ < blocks_.size() && blocks_[next_block_].block.row_begin <= i) {
      active_.push_back(blocks_[next_block_++]);
    }
    active_.erase(std::remove_if(active_.begin(), active_.end(),
                                 [i](const Block& b) { return b.block.row_end <= i; }),
                  active_.end());
  }

  // Calls visit(group) once for every group that reacts to cell (i, j) of
  // the current row i. `cell` numbers the cells of the pass, from 1.
  template <typename Visit>
  void for_cell(std::size_t j, std::uint64_t cell, Visit&& visit) {
    for (const Block& b : active_) {
      if (b.block.col_begin <= j && j < b.block.col_end) {
        Group& g = groups[b.group];
        if (g.last_cell != cell) {
          g.last_cell = cell;
          visit(g);
        }
      }
    }
  }

 private:
  struct Block {
    CellBlock block;
    std::size_t group;
  };
  std::vector<const std::vector<CellBlock>*> cells_;  // per group
  std::vector<std::vector<Member>> members_;          // per group, while building
  std::vector<Block> blocks_;  // by first row
  std::size_t next_block_ = 0;
  std::vector<Block> active_;  // blocks whose rows hold the current row

  template <typename Record>
  void add_group(const Record& record, shared_type shared, std::size_t k, std::size_t slot) {
    Group g;
    g.shared = shared;
    g.data = &record.data;
    groups.push_back(g);
    cells_.push_back(&record.cells);
    members_.push_back({{k, slot}});
    widest = std::max(widest, shared.width);
  }

  static std::size_t hash_cells(const std::vector<CellBlock>& cells) {
    std::size_t h = cells.size();
    for (const CellBlock& b : cells) {
      for (std::size_t v : {b.row_begin, b.row_end, b.col_begin, b.col_end}) {
        h = h * 1000003u ^ v;
      }
    }
    return h;
  }

  template <typename Record>
  void join_or_add(const Record& record, std::vector<std::size_t>& candidates, std::size_t k) {
    for (std::size_t g : candidates) {
      if (*cells_[g] == record.cells && detail::same_data(*groups[g].data, record.data)) {
        members_[g].push_back({k, record.shared.slot});
        return;
      }
    }
    candidates.push_back(groups.size());
    add_group(record, record.shared, k, record.shared.slot);
  }

  void index_blocks() {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      for (const CellBlock& b : *cells_[g]) {
        if (b.row_begin < b.row_end && b.col_begin < b.col_end) {
          blocks_.push_back({b, g});
          if (groups[g].shared.source_fn != nullptr) {
            source_blocks.push_back(b);
          }
        }
      }
    }
    std::stable_sort(blocks_.begin(), blocks_.end(), [](const Block& a, const Block& b) {
      return a.block.row_begin < b.block.row_begin;
    });
  }

  void flatten_members() {
    std::size_t total = 0;
    for (const auto& m : members_) {
      total += m.size();
    }
    members.reserve(total);
    for (std::size_t g = 0; g < groups.size(); ++g) {
      // By slot: the order of members within a group is the pass's own.
      std::stable_sort(members_[g].begin(), members_[g].end(),
                       [](const Member& a, const Member& b) { return a.slot < b.slot; });
      groups[g].member_count = members_[g].size();
      groups[g].every_slot = groups[g].shared.shares() &&
                             members_[g].size() == groups[g].shared.width;
      for (std::size_t m = 0; m < members_[g].size(); ++m) {
        groups[g].every_slot = groups[g].every_slot && members_[g][m].slot == m;
      }
      members.insert(members.end(), members_[g].begin(), members_[g].end());
    }
    for (std::size_t g = 0, first = 0; g < groups.size(); ++g) {
      groups[g].members = members.data() + first;
      first += groups[g].member_count;
    }
    members_.clear();
    members_.shrink_to_fit();
  }
};

}  // namespace tessel

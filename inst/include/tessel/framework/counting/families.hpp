#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <unordered_map>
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

template <typename T, typename = void>
struct has_hash_value : std::false_type {};
template <typename T>
struct has_hash_value<T, std::void_t<decltype(hash_value(std::declval<const T&>()))>>
    : std::true_type {};

// Whether two records may be one family: only data known to be equal.
template <typename T>
bool same_data(const T& a, const T& b) {
  if constexpr (has_equality<T>::value) {
    return a == b;
  } else {
    return &a == &b;
  }
}

template <typename T>
std::size_t data_hash(const T& data) {
  if constexpr (has_hash_value<T>::value) {
    return hash_value(data);
  } else {
    return 0;
  }
}

}  // namespace detail

// The records of a registry sorted out for one count: the families, each
// with its members, and the records called for every cell. Built in time
// linear in the records (one hash look-up each); `pace` is called every
// `pace_interval` records, and may throw to abandon the count.
template <typename Array_Type, typename Data_Type>
class Families {
 public:
  using registry_type = Counters<Array_Type, Data_Type>;
  using family_type = Family<Array_Type, Data_Type>;

  struct Member {
    std::size_t counter;
    std::size_t slot;
  };
  struct Group {
    family_type family;
    const Data_Type* data;
    std::size_t first;  // into `members`
    std::size_t count;
  };

  std::vector<Group> groups;            // in the order of their first record
  std::vector<Member> members;          // group by group
  std::vector<std::size_t> per_cell;    // records without a family, in order
  std::size_t widest = 0;

  Families(const registry_type& registry, const std::function<void()>& pace,
           std::size_t pace_interval = 65536) {
    const std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> group_of(registry.size(), none);
    std::unordered_map<Key, std::size_t, KeyHash, KeyEqual> index;
    for (std::size_t k = 0; k < registry.size(); ++k) {
      if (pace && pace_interval != 0 && k % pace_interval == pace_interval - 1) {
        pace();
      }
      const auto& record = registry[k];
      if (!record.family.tallies()) {
        per_cell.push_back(k);
        continue;
      }
      const auto found = index.try_emplace(Key{record.family.tally, record.family.width, &record.data},
                                           groups.size());
      if (found.second) {
        groups.push_back(Group{record.family, &record.data, 0, 0});
        widest = std::max(widest, record.family.width);
      }
      group_of[k] = found.first->second;
      ++groups[group_of[k]].count;
    }
    for (std::size_t g = 0, first = 0; g < groups.size(); ++g) {
      groups[g].first = first;
      first += groups[g].count;
      groups[g].count = 0;
    }
    members.resize(registry.size() - per_cell.size());
    for (std::size_t k = 0; k < registry.size(); ++k) {
      if (group_of[k] != none) {
        Group& g = groups[group_of[k]];
        members[g.first + g.count++] = Member{k, registry[k].family.slot};
      }
    }
  }

 private:
  struct Key {
    typename family_type::tally_type tally;
    std::size_t width;
    const Data_Type* data;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      std::size_t h = std::hash<const void*>()(reinterpret_cast<const void*>(key.tally));
      h = h * 1000003u ^ key.width;
      return h * 1000003u ^ detail::data_hash(*key.data);
    }
  };
  struct KeyEqual {
    bool operator()(const Key& a, const Key& b) const {
      return a.tally == b.tally && a.width == b.width && detail::same_data(*a.data, *b.data);
    }
  };
};

}  // namespace tessel

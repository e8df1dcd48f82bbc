#pragma once

#include <array>

// The sixteen triad types of Holland and Leinhardt, numbered in their
// usual order: 003, 012, 102, 021D, 021U, 021C, 111D, 111U, 030T, 030C,
// 201, 120D, 120U, 120C, 210, 300.
//
// A triad (a, b, c) is coded by its six ties as the bits
// ab | ba << 1 | ac << 2 | ca << 3 | bc << 4 | cb << 5.

namespace triads {

constexpr int n_types = 16;

// The types' names, in their order: the numbers of mutual, asymmetric and
// null dyads and a letter (Down, Up, Cyclic, Transitive).
inline constexpr const char* type_names[n_types] = {
    "003",  "012",  "102",  "021D", "021U", "021C", "111D", "111U",
    "030T", "030C", "201",  "120D", "120U", "120C", "210",  "300"};

inline int tie_bit(int from, int to) {
  // Node pairs (0, 1), (0, 2), (1, 2) hold the bits 0-1, 2-3, 4-5.
  const int lo = from < to ? from : to;
  const int hi = from < to ? to : from;
  const int pair = lo == 0 ? (hi == 1 ? 0 : 1) : 2;
  return 2 * pair + (from < to ? 0 : 1);
}

inline bool has_tie(int code, int from, int to) { return (code >> tie_bit(from, to)) & 1; }

inline int classify(int code) {
  int mutual = 0, asym = 0;
  int out[3] = {0, 0, 0}, in[3] = {0, 0, 0};
  int mutual_pair_out = -1;  // the node outside the mutual pair, once one is found
  int asym_from = -1;
  const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& pair : pairs) {
    const bool forth = has_tie(code, pair[0], pair[1]);
    const bool back = has_tie(code, pair[1], pair[0]);
    if (forth) ++out[pair[0]], ++in[pair[1]];
    if (back) ++out[pair[1]], ++in[pair[0]];
    if (forth && back) {
      ++mutual;
      mutual_pair_out = 3 - pair[0] - pair[1];
    } else if (forth || back) {
      ++asym;
      asym_from = forth ? pair[0] : pair[1];
    }
  }
  const auto any_out_two = [&] { return out[0] == 2 || out[1] == 2 || out[2] == 2; };
  const auto any_in_two = [&] { return in[0] == 2 || in[1] == 2 || in[2] == 2; };
  switch (mutual * 10 + asym) {
    case 0: return 0;
    case 1: return 1;
    case 10: return 2;
    case 2: return any_out_two() ? 3 : any_in_two() ? 4 : 5;
    // One mutual pair; the one-way tie leaves the third node (111D) or
    // reaches it (111U).
    case 11: return asym_from == mutual_pair_out ? 6 : 7;
    case 3: return out[0] == 1 && out[1] == 1 && out[2] == 1 ? 9 : 8;
    case 20: return 10;
    // One mutual pair; the third node sends both one-way ties (120D),
    // receives both (120U), or passes one on (120C).
    case 12: {
      const int third = mutual_pair_out;
      if (out[third] == 2) return 11;
      if (in[third] == 2) return 12;
      return 13;
    }
    case 21: return 14;
    default: return 15;
  }
}

// The ordered triples (i, j, k) of distinct nodes of a triad with
// i -> j, j -> k and i -> k.
inline int transitive_triples(int code) {
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  int count = 0;
  for (const auto& o : orders) {
    count += has_tie(code, o[0], o[1]) && has_tie(code, o[1], o[2]) && has_tie(code, o[0], o[2]);
  }
  return count;
}

// classify() of every code, filled once.
inline const std::array<unsigned char, 64>& type_table() {
  static const std::array<unsigned char, 64> table = [] {
    std::array<unsigned char, 64> types{};
    for (int code = 0; code < 64; ++code) types[code] = static_cast<unsigned char>(classify(code));
    return types;
  }();
  return table;
}

}  // namespace triads

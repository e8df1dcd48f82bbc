#pragma once

#include <cstddef>

namespace tessel {
namespace counters {
namespace network {

// The categories of the perception census. A dyad {a, b} falls in exactly
// one of them by its true state (t_ab, t_ba) and its perceived state
// (p_ab, p_ba). Each category gives two change formulas, the change in its
// indicator when one tie a -> b appears:
//   true_tie(t_ba, p_ab, p_ba)      the true tie a -> b appears;
//   perceived_tie(t_ab, t_ba, p_ba) the perceived tie a -> b appears.
// `starts_full` marks the category that holds every dyad of an empty graph.

struct Census01 {  // true null, perceived null
  static constexpr std::size_t slot = 0;
  static constexpr const char* name = "(01) Accurate null";
  static constexpr bool starts_full = true;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return -(1 - p_ab) * (1 - p_ba) * (1 - t_ba);
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return -(1 - t_ab) * (1 - t_ba) * (1 - p_ba);
  }
};

struct Census02 {  // true null, perceived asymmetric
  static constexpr std::size_t slot = 1;
  static constexpr const char* name = "(02) Partial false positive (null)";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return -((1 - p_ab) * p_ba + (1 - p_ba) * p_ab) * (1 - t_ba);
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return (1 - t_ab) * (1 - t_ba) * (1 - 2 * p_ba);
  }
};

struct Census03 {  // true null, perceived mutual
  static constexpr std::size_t slot = 2;
  static constexpr const char* name = "(03) Complete false positive (null)";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return -(1 - t_ba) * p_ab * p_ba;
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return (1 - t_ab) * (1 - t_ba) * p_ba;
  }
};

struct Census04 {  // true asymmetric, perceived null
  static constexpr std::size_t slot = 3;
  static constexpr const char* name = "(04) Partial false negative (assym)";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return (1 - p_ab) * (1 - p_ba) * (1 - 2 * t_ba);
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return -((1 - t_ab) * t_ba + t_ab * (1 - t_ba)) * (1 - p_ba);
  }
};

struct Census05 {  // true asymmetric, perceived asymmetric the same way
  static constexpr std::size_t slot = 4;
  static constexpr const char* name = "(05) Accurate assym";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return (1 - t_ba) * p_ab * (1 - p_ba) - (1 - p_ab) * t_ba * p_ba;
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return (1 - t_ba) * t_ab * (1 - p_ba) - (1 - t_ab) * t_ba * p_ba;
  }
};

struct Census06 {  // true asymmetric, perceived asymmetric the other way
  static constexpr std::size_t slot = 5;
  static constexpr const char* name = "(06) Mixed assym";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return (1 - t_ba) * (1 - p_ab) * p_ba - t_ba * p_ab * (1 - p_ba);
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return (1 - t_ab) * t_ba * (1 - p_ba) - (1 - t_ba) * t_ab * p_ba;
  }
};

struct Census07 {  // true asymmetric, perceived mutual
  static constexpr std::size_t slot = 6;
  static constexpr const char* name = "(07) Partial false positive (assym)";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return (1 - 2 * t_ba) * p_ab * p_ba;
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return ((1 - t_ba) * t_ab + (1 - t_ab) * t_ba) * p_ba;
  }
};

struct Census08 {  // true mutual, perceived null
  static constexpr std::size_t slot = 7;
  static constexpr const char* name = "(08) Complete false negative (full)";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return (1 - p_ab) * t_ba * (1 - p_ba);
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return -t_ab * t_ba * (1 - p_ba);
  }
};

struct Census09 {  // true mutual, perceived asymmetric
  static constexpr std::size_t slot = 8;
  static constexpr const char* name = "(09) Partial false negative (full)";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return ((1 - p_ba) * p_ab + (1 - p_ab) * p_ba) * t_ba;
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return (1 - 2 * p_ba) * t_ba * t_ab;
  }
};

struct Census10 {  // true mutual, perceived mutual
  static constexpr std::size_t slot = 9;
  static constexpr const char* name = "(10) Accurate full";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return t_ba * p_ab * p_ba;
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return t_ab * t_ba * p_ba;
  }
};

// A reciprocity error is a union of census categories; its change is the sum
// of theirs, evaluated on one read of the three cells.
template <typename... Categories>
struct CategorySum {
  static constexpr bool starts_full = (Categories::starts_full || ...);
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return (Categories::true_tie(t_ba, p_ab, p_ba) + ...);
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return (Categories::perceived_tie(t_ab, t_ba, p_ba) + ...);
  }
};

// Adds a tie that is not there: null seen as asymmetric, asymmetric as mutual.
struct PartiallyFalseRecipCommi : CategorySum<Census07, Census02> {
  static constexpr std::size_t slot = 10;
  static constexpr const char* name = "Partially false recip (comission)";
};

// Misses a tie that is there: asymmetric seen as null, mutual as asymmetric.
struct PartiallyFalseRecipOmiss : CategorySum<Census09, Census04> {
  static constexpr std::size_t slot = 11;
  static constexpr const char* name = "Partially false recip (omission)";
};

// Sees a mutual dyad as empty.
struct CompletelyFalseRecipOmiss : CategorySum<Census08> {
  static constexpr std::size_t slot = 12;
  static constexpr const char* name = "Completely false recip (omission)";
};

// Sees an empty dyad as mutual.
struct CompletelyFalseRecipComiss : CategorySum<Census03> {
  static constexpr std::size_t slot = 13;
  static constexpr const char* name = "Completely false recip (comission)";
};

// Sees a one-sided tie in the wrong direction.
struct MixedRecip : CategorySum<Census06> {
  static constexpr std::size_t slot = 14;
  static constexpr const char* name = "Mixed reciprocity errors";
};

// Every category, each at its slot: the order in which a perceiver's
// changes are computed together.
template <typename... Categories>
struct CategoryList {
  static constexpr std::size_t size = sizeof...(Categories);
  static void true_tie(double t_ba, double p_ab, double p_ba, double* out) {
    ((out[Categories::slot] = Categories::true_tie(t_ba, p_ab, p_ba)), ...);
  }
  static void perceived_tie(double t_ab, double t_ba, double p_ba, double* out) {
    ((out[Categories::slot] = Categories::perceived_tie(t_ab, t_ba, p_ba)), ...);
  }
};

using AllCategories =
    CategoryList<Census01, Census02, Census03, Census04, Census05, Census06, Census07, Census08,
                 Census09, Census10, PartiallyFalseRecipCommi, PartiallyFalseRecipOmiss,
                 CompletelyFalseRecipOmiss, CompletelyFalseRecipComiss, MixedRecip>;

// The changes of every category for each of the eight states of the three
// cells read, each 0 or 1: state (x, y, z) is row 4x + 2y + z. Filled once
// from the formulas above, so a row holds the very numbers they give.
struct CategoryTable {
  double true_tie[8][AllCategories::size];
  double perceived_tie[8][AllCategories::size];

  CategoryTable() {
    for (int s = 0; s < 8; ++s) {
      const double x = (s >> 2) & 1;
      const double y = (s >> 1) & 1;
      const double z = s & 1;
      AllCategories::true_tie(x, y, z, true_tie[s]);
      AllCategories::perceived_tie(x, y, z, perceived_tie[s]);
    }
  }

  static const CategoryTable& get() {
    static const CategoryTable table;
    return table;
  }
};

}  // namespace network
}  // namespace counters
}  // namespace tessel

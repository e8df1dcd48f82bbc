#pragma once

#include <cstddef>
#include <type_traits>

namespace tessel {
namespace counters {
namespace network {

// The categories of the perception census. A dyad {a, b} falls in exactly
// one of them by its true state (t_ab, t_ba) and its perceived state
// (p_ab, p_ba). Each category gives two change formulas, the change in its
// indicator when one tie a -> b appears:
//   true_tie(t_ba, p_ab, p_ba)      the true tie a -> b appears;
//   perceived_tie(t_ab, t_ba, p_ba) the perceived tie a -> b appears.
// `starts_full` marks the category that holds every dyad of an empty graph;
// `colour` is the kind's fill in plots (the Okabe-Ito palette and shades of
// it: grey for accurate absences, blues for ties seen correctly, yellow to
// red for ties seen that are not there, greens for ties missed, purple for
// a tie seen the wrong way round).

struct Census01 {  // true null, perceived null
  static constexpr const char* name = "(01) Accurate null";
  static constexpr const char* colour = "#E6E6E6";
  static constexpr bool starts_full = true;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return -(1 - p_ab) * (1 - p_ba) * (1 - t_ba);
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return -(1 - t_ab) * (1 - t_ba) * (1 - p_ba);
  }
};

struct Census02 {  // true null, perceived asymmetric
  static constexpr const char* name = "(02) Partial false positive (null)";
  static constexpr const char* colour = "#F0E442";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return -((1 - p_ab) * p_ba + (1 - p_ba) * p_ab) * (1 - t_ba);
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return (1 - t_ab) * (1 - t_ba) * (1 - 2 * p_ba);
  }
};

struct Census03 {  // true null, perceived mutual
  static constexpr const char* name = "(03) Complete false positive (null)";
  static constexpr const char* colour = "#E69F00";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return -(1 - t_ba) * p_ab * p_ba;
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return (1 - t_ab) * (1 - t_ba) * p_ba;
  }
};

struct Census04 {  // true asymmetric, perceived null
  static constexpr const char* name = "(04) Partial false negative (assym)";
  static constexpr const char* colour = "#80CDB1";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return (1 - p_ab) * (1 - p_ba) * (1 - 2 * t_ba);
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return -((1 - t_ab) * t_ba + t_ab * (1 - t_ba)) * (1 - p_ba);
  }
};

struct Census05 {  // true asymmetric, perceived asymmetric the same way
  static constexpr const char* name = "(05) Accurate assym";
  static constexpr const char* colour = "#56B4E9";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return (1 - t_ba) * p_ab * (1 - p_ba) - (1 - p_ab) * t_ba * p_ba;
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return (1 - t_ba) * t_ab * (1 - p_ba) - (1 - t_ab) * t_ba * p_ba;
  }
};

struct Census06 {  // true asymmetric, perceived asymmetric the other way
  static constexpr const char* name = "(06) Mixed assym";
  static constexpr const char* colour = "#CC79A7";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return (1 - t_ba) * (1 - p_ab) * p_ba - t_ba * p_ab * (1 - p_ba);
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return (1 - t_ab) * t_ba * (1 - p_ba) - (1 - t_ba) * t_ab * p_ba;
  }
};

struct Census07 {  // true asymmetric, perceived mutual
  static constexpr const char* name = "(07) Partial false positive (assym)";
  static constexpr const char* colour = "#D55E00";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return (1 - 2 * t_ba) * p_ab * p_ba;
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return ((1 - t_ba) * t_ab + (1 - t_ab) * t_ba) * p_ba;
  }
};

struct Census08 {  // true mutual, perceived null
  static constexpr const char* name = "(08) Complete false negative (full)";
  static constexpr const char* colour = "#00563E";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return (1 - p_ab) * t_ba * (1 - p_ba);
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return -t_ab * t_ba * (1 - p_ba);
  }
};

struct Census09 {  // true mutual, perceived asymmetric
  static constexpr const char* name = "(09) Partial false negative (full)";
  static constexpr const char* colour = "#009E73";
  static constexpr bool starts_full = false;
  static double true_tie(double t_ba, double p_ab, double p_ba) {
    return ((1 - p_ba) * p_ab + (1 - p_ab) * p_ba) * t_ba;
  }
  static double perceived_tie(double t_ab, double t_ba, double p_ba) {
    return (1 - 2 * p_ba) * t_ba * t_ab;
  }
};

struct Census10 {  // true mutual, perceived mutual
  static constexpr const char* name = "(10) Accurate full";
  static constexpr const char* colour = "#0072B2";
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
  static constexpr const char* name = "Partially false recip (comission)";
  static constexpr const char* colour = "#E69F00";
};

// Misses a tie that is there: asymmetric seen as null, mutual as asymmetric.
struct PartiallyFalseRecipOmiss : CategorySum<Census09, Census04> {
  static constexpr const char* name = "Partially false recip (omission)";
  static constexpr const char* colour = "#009E73";
};

// Sees a mutual dyad as empty.
struct CompletelyFalseRecipOmiss : CategorySum<Census08> {
  static constexpr const char* name = "Completely false recip (omission)";
  static constexpr const char* colour = "#00563E";
};

// Sees an empty dyad as mutual.
struct CompletelyFalseRecipComiss : CategorySum<Census03> {
  static constexpr const char* name = "Completely false recip (comission)";
  static constexpr const char* colour = "#D55E00";
};

// Sees a one-sided tie in the wrong direction.
struct MixedRecip : CategorySum<Census06> {
  static constexpr const char* name = "Mixed reciprocity errors";
  static constexpr const char* colour = "#CC79A7";
};

// A list of kinds, in the order of a census result's rows.
template <typename... Kinds>
struct KindList {
  static constexpr std::size_t size = sizeof...(Kinds);

  // The position of Kind in the list; size when it is not in it.
  template <typename Kind>
  static constexpr std::size_t index_of() {
    std::size_t index = 0;
    bool found = false;
    ((found = found || std::is_same<Kind, Kinds>::value, index += found ? 0 : 1), ...);
    return index;
  }

  // Calls f(Kind{}) for every kind, in order.
  template <typename F>
  static void each(F&& f) {
    (f(Kinds{}), ...);
  }
};

// The ten census categories, and the five reciprocity errors, each list in
// the order of the rows of a census; count_recip_errors gives the errors
// before the census.
using CensusKinds = KindList<Census01, Census02, Census03, Census04, Census05, Census06,
                             Census07, Census08, Census09, Census10>;
using RecipErrorKinds = KindList<PartiallyFalseRecipOmiss, PartiallyFalseRecipCommi,
                                 CompletelyFalseRecipOmiss, CompletelyFalseRecipComiss,
                                 MixedRecip>;

// Where a perceiver's tally puts each kind: the census, then the errors.
constexpr std::size_t css_kind_count = CensusKinds::size + RecipErrorKinds::size;

template <typename Kind>
constexpr std::size_t css_slot() {
  constexpr std::size_t census = CensusKinds::index_of<Kind>();
  static_assert(census < CensusKinds::size || RecipErrorKinds::index_of<Kind>() < RecipErrorKinds::size,
                "not a perception kind");
  return census < CensusKinds::size ? census
                                    : CensusKinds::size + RecipErrorKinds::index_of<Kind>();
}

}  // namespace network
}  // namespace counters
}  // namespace tessel

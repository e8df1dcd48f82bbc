#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tessel {
namespace counters {
namespace network {

// The scope of a count (the counter type of the census routines): every
// dyad, the dyads that involve the perceiver, or the dyads among the
// perceiver's alters. The one place that says which dyads a scope counts.
enum css_counter_types : std::size_t { css_all = 0, css_only_perceiver = 1, css_only_alters = 2 };

constexpr std::size_t css_scope_count = 3;

// What a scope counts: the dyads (or triads) that involve the perceiver,
// those that do not, or both; its name, as R calls it, the suffix of its
// counters' names, and the phrase R's printed results name it by. Adding a
// scope is adding a row here.
struct CssScope {
  const char* name;
  const char* suffix;
  bool with_perceiver;
  bool without_perceiver;
  const char* phrase;
};

inline const CssScope& css_scope(std::size_t scope) {
  static const CssScope scopes[css_scope_count] = {
      {"all", "", true, true, "over all dyads"},
      {"perceiver", " (only perceiver)", true, false, "over the dyads of the perceiver"},
      {"alters", " (only alters)", false, true, "over the dyads among the alters"}};
  return scopes[scope < css_scope_count ? scope : css_all];
}

inline void check_css_counter_type(std::size_t scope) {
  if (scope >= css_scope_count) {
    throw std::range_error("Counter type should be 0, 1, or 2.");
  }
}

inline bool css_accepts(std::size_t scope, std::size_t perceiver, std::size_t a, std::size_t b) {
  const CssScope& rule = css_scope(scope);
  return a == perceiver || b == perceiver ? rule.with_perceiver : rule.without_perceiver;
}

// Unordered pairs among m actors.
inline double css_pairs(double m) {
  return m < 2 ? 0.0 : m * (m - 1) * 0.5;
}

// How many dyads a scope counts. A perceiver numbered `netsize` or
// more is no actor of the network: it is in no dyad, and all dyads are
// among its alters.
inline double css_dyad_count(std::size_t netsize, std::size_t scope, std::size_t perceiver) {
  const CssScope& rule = css_scope(scope);
  const double n = static_cast<double>(netsize);
  const bool is_actor = perceiver < netsize;
  const double with = is_actor ? n - 1 : 0.0;
  const double without = css_pairs(is_actor ? n - 1 : n);
  return (rule.with_perceiver ? with : 0.0) + (rule.without_perceiver ? without : 0.0);
}

inline std::string css_counter_name(const std::string& base, std::size_t perceiver,
                                    std::size_t scope) {
  const char* suffix = css_scope(scope).suffix;
  // Built in place: a census names every one of its counters.
  const std::string number = std::to_string(perceiver);
  std::string name;
  name.reserve(base.size() + number.size() + 3 + std::char_traits<char>::length(suffix));
  name.append(base).append(" (").append(number).append(")").append(suffix);
  return name;
}

}  // namespace network
}  // namespace counters
}  // namespace tessel

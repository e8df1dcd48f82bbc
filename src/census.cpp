#include "graph_handle.h"
#include "states.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace net = tessel::counters::network;

namespace {

using Census = tessel::StatsCounter<Rows, net::NetCounterData>;

// What a census of `records` records asks for: the records with their data
// and names, and the statistics.
double census_bytes(std::size_t records) {
  return static_cast<double>(records) *
         (sizeof(Census::registry_type::counter_type) + 2 * 48 + 3 * sizeof(double));
}

// The data frame that as.data.frame() makes of list(id, name, value), built
// directly, under unwind protection so that a failed allocation leaves
// nothing behind: the kinds register perceiver by perceiver, so the ids
// repeat once per kind.
SEXP census_frame(std::size_t perceivers, const std::vector<std::string>& names,
                  const std::vector<double>& values) {
  if (values.size() > static_cast<std::size_t>(INT_MAX)) {
    too_large_for_memory(census_bytes(values.size()));
  }
  return Rcpp::unwindProtect([&]() -> SEXP {
    const R_xlen_t rows = static_cast<R_xlen_t>(values.size());
    SEXP frame = PROTECT(Rf_allocVector(VECSXP, 3));
    SEXP id = Rf_allocVector(INTSXP, rows);
    SET_VECTOR_ELT(frame, 0, id);
    int* ids = INTEGER(id);
    for (R_xlen_t r = 0; r < rows; ++r) {
      ids[r] = static_cast<int>(static_cast<std::size_t>(r) % perceivers);
    }
    SEXP name = Rf_allocVector(STRSXP, rows);
    SET_VECTOR_ELT(frame, 1, name);
    for (R_xlen_t r = 0; r < rows; ++r) {
      const std::string& text = names[r];
      SET_STRING_ELT(name, r, Rf_mkCharLen(text.data(), static_cast<int>(text.size())));
    }
    SEXP value = Rf_allocVector(REALSXP, rows);
    SET_VECTOR_ELT(frame, 2, value);
    if (rows > 0) {
      std::memcpy(REAL(value), values.data(), values.size() * sizeof(double));
    }
    SEXP columns = PROTECT(Rf_allocVector(STRSXP, 3));
    SET_STRING_ELT(columns, 0, Rf_mkChar("id"));
    SET_STRING_ELT(columns, 1, Rf_mkChar("name"));
    SET_STRING_ELT(columns, 2, Rf_mkChar("value"));
    Rf_setAttrib(frame, R_NamesSymbol, columns);
    SEXP row_names = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(row_names)[0] = NA_INTEGER;
    INTEGER(row_names)[1] = -static_cast<int>(rows);
    Rf_setAttrib(frame, R_RowNamesSymbol, row_names);
    Rf_setAttrib(frame, R_ClassSymbol, Rf_mkString("data.frame"));
    UNPROTECT(3);
    return frame;
  });
}

}  // namespace

SEXP census_of_handle(SEXP x, int counter_type, bool with_recip_errors) {
  // Counted on the handle's rows: its array is made only for the routines
  // that read an array.
  const Rows& rows = handle_of(x).rows;
  const std::vector<std::size_t> endpoints = handle_endpoints(x);
  const std::size_t netsize =
      as_index(convert_from_r<int>(Rf_getAttrib(x, Rf_install("netsize"))));
  const std::size_t type = as_index(counter_type);
  // Every failure the request deserves is raised before anything is
  // registered, in the order in which the count would meet it.
  check_handle_request(rows, netsize, endpoints, type);

  const auto& census_kinds = net::css_census_kinds<Rows>();
  const auto& recip_kinds = net::css_recip_error_kinds<Rows>();
  const std::size_t records =
      (census_kinds.size() + (with_recip_errors ? recip_kinds.size() : 0)) * endpoints.size();
  std::vector<double> values;
  std::vector<std::string> names;
  check_memory(census_bytes(records));
  try {
    Census census(&rows);
    census.registry->reserve(records);
    const auto add = [&](const auto& kinds) {
      for (const auto& kind : kinds) {
        kind.add(census.registry, netsize, endpoints, type);
        check_interrupt();
      }
    };
    if (with_recip_errors) {
      add(recip_kinds);
    }
    add(census_kinds);
    // A long count stays interruptible: the interrupt unwinds as a C++
    // exception, which frees the census on its way out.
    census.interrupt_hook = check_interrupt;
    // Only the statistics are read: the handle's array is not copied again.
    census.keep_counted_cells = false;
    values = census.count_all_sparse();
    // The names are moved out: the registry goes with the census.
    names.reserve(census.registry->size());
    for (std::size_t k = 0; k < census.registry->size(); ++k) {
      names.push_back(std::move((*census.registry)[k].name));
    }
  } catch (const std::bad_alloc&) {
    too_large_for_memory(census_bytes(records));
  }
  return census_frame(endpoints.size(), names, values);
}

#include "graph_handle.h"
#include "errors.h"

#include <algorithm>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

using tessel::counters::network::NetworkData;

namespace {

// Memory of an array of n actors and `cells` cells, without its block
// headers: a row and a column for each actor, and a slot and a column
// entry for each cell.
double graph_bytes(std::size_t n, std::size_t cells) {
  return static_cast<double>(n) * (sizeof(Graph::row_map) + sizeof(Graph::col_map)) +
         static_cast<double>(cells) * (sizeof(Graph::slot_type) + sizeof(Graph::col_entry_type));
}

// Memory of what a handle holds.
double handle_bytes(const GraphHandle& handle) {
  return static_cast<double>(handle.rows.bytes() + handle.own.ties.size()) +
         (handle.array != nullptr ? graph_bytes(handle.array->N, handle.array->cell_count) : 0);
}

// A handle's cells lie outside R's heap, where R's collector does not see
// them: a loop that builds a handle and drops it again allocates next to
// nothing that R counts, and dropped handles could pile up by the gigabyte
// before R collects. So R is asked to collect, which finalizes the dropped
// handles, before a build that would take the memory of the handles made
// since the last such collection past 256 MB, past the memory of the
// handles alive after it and past twice the memory of this one: a loop of
// builds stays within about twice what its live handles hold, or three
// handles of the size it builds, with 256 MB more at most. A collection
// costs milliseconds to tens of them: a loop of builds pays for one per
// 256 MB built, or every other build of larger handles.
struct HandleMemory {
  double alive = 0;        // bytes of the handles not yet finalized
  double made = 0;         // bytes of the handles made since the collection
  double alive_after = 0;  // bytes of the handles alive after it
};
HandleMemory handle_memory;

}  // namespace

void collect_dropped_handles(double bytes) {
  check_memory(bytes);
  if (handle_memory.made + bytes > std::max({256e6, handle_memory.alive_after, 2 * bytes})) {
    R_gc();
    handle_memory.made = 0;
    handle_memory.alive_after = handle_memory.alive;
  }
}

namespace {

void count_bytes(double bytes) {
  handle_memory.alive += bytes;
  handle_memory.made += bytes;
}

void finalize_graph(SEXP x) {
  auto* handle = static_cast<GraphHandle*>(R_ExternalPtrAddr(x));
  if (handle != nullptr) {
    handle_memory.alive = std::max(0.0, handle_memory.alive - handle_bytes(*handle));
  }
  delete handle;
  R_ClearExternalPtr(x);
}

// An environment variable in lower case, empty where it is not set.
std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  std::string text = value == nullptr ? "" : value;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

namespace {

// The id of this process: a forked child reads the cores anew.
long process_id() {
#if defined(_WIN32)
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

// A scalar option as text, its type first ("" where unset); false for any
// other value.
bool option_text(const char* name, std::string& text) {
  SEXP option = Rf_GetOption1(Rf_install(name));
  if (option == R_NilValue) {
    text.clear();
    return true;
  }
  if (Rf_xlength(option) != 1 || Rf_getAttrib(option, R_NamesSymbol) != R_NilValue) {
    return false;
  }
  char number[32];
  switch (TYPEOF(option)) {
    case INTSXP:
      text = "i" + std::to_string(INTEGER(option)[0]);
      return true;
    case REALSXP:
      std::snprintf(number, sizeof number, "d%.17g", REAL(option)[0]);
      text = number;
      return true;
    case STRSXP:
      text = STRING_ELT(option, 0) == NA_STRING ? "NA"
                                                : std::string("s") + CHAR(STRING_ELT(option, 0));
      return true;
    default:
      return false;
  }
}

// An environment variable as it is, empty where it is not set.
std::string environment_text(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// The cores the process may use, as the R layer finds them (see
// usable_cores() in R/threads.R). R is asked again only when the key R's
// own cache keeps (the process, the option mc.cores and two environment
// variables) changes: a small group's count takes less time than the call.
std::size_t usable_cores() {
  static std::string cached_key;
  static std::size_t cached = 0;
  std::string option;
  const bool keyed = option_text("mc.cores", option);
  const std::string key = std::to_string(process_id()) + '\n' + option + '\n' +
                          environment_text("_R_CHECK_LIMIT_CORES_") + '\n' +
                          environment_text("SLURM_CPUS_PER_TASK");
  if (keyed && cached > 0 && key == cached_key) return cached;
  const Rcpp::Environment ns = Rcpp::Environment::namespace_env("dyadscope");
  const Rcpp::Function cores = ns["usable_cores"];
  const double value = Rcpp::as<double>(cores());
  const std::size_t usable = value >= 1 && value < 1e6 ? static_cast<std::size_t>(value) : 1;
  if (keyed) {
    cached_key = key;
    cached = usable;
  }
  return usable;
}

}  // namespace

// The package's one reading of the option dyadscope.threads: where set, a
// whole number of at least 1; otherwise the cores the process may use, at
// most half the machine's cores and at most 8, at most 2 where R CMD check
// limits the cores a package may use, and at most OMP_THREAD_LIMIT.
std::size_t build_threads() {
  SEXP option = Rf_GetOption1(Rf_install("dyadscope.threads"));
  if (option != R_NilValue) {
    const bool number = (TYPEOF(option) == INTSXP || TYPEOF(option) == REALSXP) &&
                        Rf_xlength(option) == 1;
    const double value = number ? Rf_asReal(option) : NA_REAL;
    if (!(value >= 1 && std::isfinite(value) && value == std::floor(value))) {
      fail(Failure::option,
           Rcpp::exception("The option dyadscope.threads must be a whole number of at least 1."));
    }
    return value < 1e6 ? static_cast<std::size_t>(value) : std::size_t(1e6);
  }
  static const unsigned cores = std::thread::hardware_concurrency();  // costs a file read
  std::size_t threads = std::max(1u, cores / 2);
  threads = std::min<std::size_t>({threads, 8, usable_cores()});
  const std::string check = environment_value("_R_CHECK_LIMIT_CORES_");
  if (!check.empty() && check != "false") {
    threads = std::min<std::size_t>(threads, 2);
  }
  const int limit = std::atoi(environment_value("OMP_THREAD_LIMIT").c_str());
  if (limit >= 1) {
    threads = std::min<std::size_t>(threads, limit);
  }
  return threads;
}

// [[Rcpp::export(rng = false)]]
int threads_cpp() {
  return guarded([] { return static_cast<int>(build_threads()); });
}

SEXP make_graph_handle(SEXP n_value, SEXP source_value, SEXP target_value,
                       SEXP netsize_value, SEXP endpoints_value) {
  // The vectors are converted before the scalars, in argument order.
  const auto source = convert_from_r<Rcpp::IntegerVector>(source_value);
  const auto target = convert_from_r<Rcpp::IntegerVector>(target_value);
  const auto endpoints = convert_from_r<Rcpp::IntegerVector>(endpoints_value);
  const int netsize = convert_from_r<int>(netsize_value);
  const int n = convert_from_r<int>(n_value);

  const std::size_t threads = build_threads();
  // A size no vector can have is refused by the build, as for an array.
  if (as_index(n) < std::vector<std::size_t>().max_size()) {
    collect_dropped_handles(Rows::build_bytes(as_index(n), source.size()));
  }
  std::unique_ptr<GraphHandle> handle_data;
  try {
    handle_data = std::make_unique<GraphHandle>(as_index(n), IntegerView(source),
                                                IntegerView(target), threads);
  } catch (const std::bad_alloc&) {
    too_large_for_memory(Rows::build_bytes(as_index(n), source.size()));
  }

  return wrap_graph_handle(std::move(handle_data), netsize, endpoints);
}

namespace {

// The own columns of a handle whose blocks lay out a study (block b from
// row b * netsize, each ending where the next begins), where its build did
// not make them: a build from edges leaves them to the first routine that
// reads them, which most studies never run.
void add_own_columns(GraphHandle& handle, int netsize, SEXP endpoints) {
  if (!handle.own.ties.empty() || netsize < 1 || TYPEOF(endpoints) != INTSXP) return;
  const std::size_t n = static_cast<std::size_t>(netsize);
  const std::size_t k = static_cast<std::size_t>(Rf_xlength(endpoints));
  if (k == 0 || (k + 1) * n > handle.rows.N) return;
  const int* ends = INTEGER(endpoints);
  for (std::size_t b = 0; b < k; ++b) {
    if (as_index(ends[b]) != (b + 2) * n) return;
  }
  // The option was read by the build: read again only where it counts.
  find_own_columns(handle.rows, n, k, own_columns_threaded(n, k) ? build_threads() : 1,
                   handle.own);
}

}  // namespace

const OwnColumns* handle_own_columns(SEXP x, GraphHandle& handle) {
  const int netsize = convert_from_r<int>(Rf_getAttrib(x, Rf_install("netsize")));
  SEXP endpoints = Rf_getAttrib(x, Rf_install("endpoints"));
  const std::size_t k = TYPEOF(endpoints) == INTSXP ? Rf_xlength(endpoints) : 0;
  const std::size_t n = netsize > 0 ? static_cast<std::size_t>(netsize) : 0;
  if (!handle.own.fits(n, k)) {
    add_own_columns(handle, netsize, endpoints);
    count_bytes(static_cast<double>(handle.own.ties.size()));
  }
  return handle.own.fits(n, k) ? &handle.own : nullptr;
}

SEXP wrap_graph_handle(std::unique_ptr<GraphHandle> handle_data, int netsize, SEXP endpoints) {
  // Under unwind protection: an allocation that fails in R frees the cells
  // on their way out, and after the finalizer is registered R owns them.
  return Rcpp::unwindProtect([&]() -> SEXP {
    SEXP handle = PROTECT(R_MakeExternalPtr(handle_data.get(), graph_tag(), R_NilValue));
    R_RegisterCFinalizerEx(handle, finalize_graph, FALSE);
    count_bytes(handle_bytes(*handle_data.release()));
    Rf_setAttrib(handle, R_ClassSymbol, Rf_mkString("tessel_graph"));
    SEXP size = PROTECT(Rf_ScalarInteger(netsize));
    Rf_setAttrib(handle, Rf_install("netsize"), size);
    Rf_setAttrib(handle, Rf_install("endpoints"), endpoints);
    UNPROTECT(2);
    return handle;
  });
}

int print_graph_handle(SEXP x, int n) {
  GraphHandle* address = graph_address(x);
  const auto endpoints =
      convert_from_r<Rcpp::IntegerVector>(Rf_getAttrib(x, Rf_install("endpoints")));
  const int netsize = convert_from_r<int>(Rf_getAttrib(x, Rf_install("netsize")));

  tessel::print("A tessel_graph with %i networks of size %i\n.",
                static_cast<int>(endpoints.size()) + 1, netsize);
  valid_graph(address);
  graph_of(x).print_n(as_index(n), as_index(n), "");
  return 0;
}

SEXP graph_handle_edgelist(SEXP x) {
  check_graph_class(x);
  const Rows& rows = handle_of(x).rows;
  return Rcpp::unwindProtect([&]() -> SEXP {
    const R_xlen_t m = static_cast<R_xlen_t>(rows.cell_count);
    SEXP edges = PROTECT(Rf_allocMatrix(INTSXP, static_cast<int>(m), 2));
    int* cells = INTEGER(edges);
    R_xlen_t e = 0;
    rows.each_cell([&](std::size_t i, std::size_t j, double) {
      cells[e] = static_cast<int>(i) + 1;
      cells[m + e] = static_cast<int>(j) + 1;
      ++e;
    });
    SEXP columns = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(columns, 0, Rf_mkChar("source"));
    SET_STRING_ELT(columns, 1, Rf_mkChar("target"));
    SEXP dimnames = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(dimnames, 1, columns);
    Rf_setAttrib(edges, R_DimNamesSymbol, dimnames);
    UNPROTECT(3);
    return edges;
  });
}

Rcpp::List graph_handle_block_ties(SEXP x, const std::vector<double>& breaks) {
  check_graph_class(x);
  const Rows& rows = handle_of(x).rows;
  const std::size_t blocks = breaks.size() < 2 ? 0 : breaks.size() - 1;
  std::vector<std::size_t> ties(blocks, 0);
  std::size_t outside = 0;
  // The block of a row or column is that of the last break at or before it.
  const auto block_of = [&](std::size_t i) {
    return std::upper_bound(breaks.begin(), breaks.end(), static_cast<double>(i)) -
           breaks.begin();
  };
  rows.each_cell([&](std::size_t i, std::size_t j, double) {
    const auto b = block_of(i);
    if (b == block_of(j) && b >= 1 && static_cast<std::size_t>(b) <= blocks) {
      ++ties[b - 1];
    } else {
      ++outside;
    }
  });
  // Integers, as R's tabulate() gives them; NA past the largest one.
  const auto as_count = [](std::size_t count) {
    return count > static_cast<std::size_t>(INT_MAX) ? NA_INTEGER : static_cast<int>(count);
  };
  Rcpp::IntegerVector tie_counts(static_cast<R_xlen_t>(blocks));
  for (std::size_t b = 0; b < blocks; ++b) tie_counts[b] = as_count(ties[b]);
  return Rcpp::List::create(Rcpp::Named("ties") = tie_counts,
                            Rcpp::Named("outside") = as_count(outside));
}

Graph& graph_of(SEXP x) {
  GraphHandle& handle = handle_of(x);
  if (handle.array != nullptr) return *handle.array;
  const Rows& rows = handle.rows;
  const std::size_t n = rows.N;
  const double bytes = Graph::build_bytes(n, n, rows.cell_count);
  collect_dropped_handles(bytes);
  try {
    // The rows' cells count their pairs as a build from the edge list with
    // `add` would.
    auto array = std::make_unique<Graph>(rows.rows, n, tessel::sorted_rows);
    array->attach_data(new NetworkData(), true);
    array->data->flag = true;
    handle.array = std::move(array);
  } catch (const std::bad_alloc&) {
    too_large_for_memory(bytes);
  }
  count_bytes(graph_bytes(n, handle.array->cell_count));
  return *handle.array;
}

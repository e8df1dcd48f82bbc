// The package's .Call routines, in the order R registers them.
#include "graph_handle.h"

//' Create a graph handle from a composite edge list
//'
//' Builds the sparse composite graph of a cognitive social structure data
//' set: the true network occupies rows and columns `0` to `netsize - 1`, and
//' perceiver `k`'s picture of the network the block that ends (exclusive) at
//' `endpoints[k + 1]`. This is the low-level constructor: indices are
//' 0-based.
//'
//' @param n Number of rows and columns of the composite graph.
//' @param source,target Integer vectors of equal length: edge `e` is the
//'   cell (`source[e]`, `target[e]`), 0-based. A pair listed twice is stored
//'   once, with the value 2.
//' @param netsize Number of actors, the width of every network block.
//' @param endpoints End (exclusive) of each perceiver's block, in perceiver
//'   order. Neither `netsize` nor `endpoints` is validated here.
//' @return An external pointer of class `"tessel_graph"` with the attributes
//'   `"netsize"` and `"endpoints"`. It does not survive serialization: a
//'   handle restored by [readRDS()] must be created anew.
//' @seealso [print_tessel_graph()], [barray_to_edgelist()].
//' @examples
//' # Two actors, two perceivers: true block 0-1, perceived blocks 2-3 and 4-5.
//' # The true tie 1 -> 0 is seen by perceiver 1 as the cell (5, 4).
//' g <- new_tessel_graph(6, c(1, 3, 5), c(0, 2, 4), 2, c(4, 6))
//' barray_to_edgelist(g)
//' @export
// [[Rcpp::export(rng = false)]]
SEXP new_tessel_graph(int n, const Rcpp::IntegerVector& source,
                      const Rcpp::IntegerVector& target, int netsize,
                      const Rcpp::IntegerVector& endpoints) {
  return make_graph_handle(n, source, target, netsize, endpoints);
}

//' Print the corner of a graph handle
//'
//' Prints a one-line summary of a graph handle, then the top-left `n` by `n`
//' corner of its composite graph: a stored cell shows its value, an empty
//' one a dot. Rows and columns left out are counted in a footer.
//'
//' @param x A graph handle made by [new_tessel_graph()].
//' @param n Number of rows and columns to print. A negative value prints
//'   the whole array.
//' @return `0L`, invisibly.
//' @examples
//' g <- new_tessel_graph(6, c(1, 3, 5), c(0, 2, 4), 2, c(4, 6))
//' print_tessel_graph(g, 3)
//' @export
// [[Rcpp::export(rng = false, invisible = true)]]
int print_tessel_graph(SEXP x, int n) {
  return print_graph_handle(x, n);
}

//' Edge list of a graph handle
//'
//' Lists the stored cells of a graph handle's composite graph, by row and
//' then by column. Numbers are 1-based: subtract 1 from both columns to get
//' an edge list that [new_tessel_graph()] takes back.
//'
//' @param x A graph handle made by [new_tessel_graph()].
//' @return An integer matrix with one row per stored cell and the columns
//'   `source` and `target`. A pair listed twice when the handle was built
//'   appears once.
//' @examples
//' g <- new_tessel_graph(3, c(2, 0, 0), c(0, 1, 1), 3, integer())
//' barray_to_edgelist(g)
//' @export
// [[Rcpp::export(rng = false)]]
Rcpp::IntegerMatrix barray_to_edgelist(SEXP x) {
  return graph_handle_edgelist(x);
}

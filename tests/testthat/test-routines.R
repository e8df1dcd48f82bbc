test_that("the library registers exactly its routines, in order", {
  routines <- getDLLRegisteredRoutines("dyadscope")
  call_routines <- routines$.Call
  expect_identical(
    vapply(call_routines, `[[`, character(1), "name"),
    c(
      "_dyadscope_agreement_cpp",
      "_dyadscope_array_own_consensus_cpp",
      "_dyadscope_handle_consensus_cpp",
      "_dyadscope_handle_reports_cpp",
      "_dyadscope_picture_gcor_cpp",
      "_dyadscope_informant_model_cpp",
      "_dyadscope_new_tessel_graph",
      "_dyadscope_print_tessel_graph",
      "_dyadscope_count_recip_errors",
      "_dyadscope_count_imaginary_census_cpp",
      "_dyadscope_barray_to_edgelist",
      "_dyadscope_read_cells_cpp",
      "_dyadscope_whole_numbers_cpp",
      "_dyadscope_equal_count_cpp",
      "_dyadscope_unique_ids_cpp",
      "_dyadscope_match_ids_cpp",
      "_dyadscope_read_edges_cpp",
      "_dyadscope_array_study_cpp",
      "_dyadscope_study_graph_cpp",
      "_dyadscope_composite_cells_cpp",
      "_dyadscope_consensus_cpp",
      "_dyadscope_dyad_state_table_cpp",
      "_dyadscope_dyad_state_histogram_cpp",
      "_dyadscope_dyad_listing_cpp",
      "_dyadscope_excluded_dyads_cpp",
      "_dyadscope_block_ties_cpp",
      "_dyadscope_block_cells_cpp",
      "_dyadscope_handle_cells_cpp",
      "_dyadscope_simulate_null_census_cpp",
      "_dyadscope_exact_null_tails_cpp",
      "_dyadscope_expected_census_cpp",
      "_dyadscope_stop_threads_cpp",
      "_dyadscope_arm_fault_cpp",
      "_dyadscope_threads_cpp",
      "_dyadscope_check_memory_cpp",
      "_dyadscope_memory_limit_cpp",
      "_dyadscope_predictive_reciprocity_cpp",
      "_dyadscope_fit_accuracy_model_cpp",
      "_dyadscope_positions_cpp",
      "_dyadscope_transitivity_test_cpp",
      "_dyadscope_triad_types_cpp",
      "_dyadscope_triad_census_cpp"
    ),
    ignore_attr = TRUE
  )
  expect_identical(
    vapply(call_routines, `[[`, integer(1), "numParameters"),
    c(14L, 5L, 8L, 1L, 8L, 11L, 5L, 2L, 2L, 2L, 1L, 2L, 1L, 2L, 1L, 2L, 6L, 4L, 9L, 8L, 11L, 0L,
      3L, 3L, 2L, 2L, 4L, 5L, 10L, 4L, 2L, 0L, 2L, 0L, 1L, 0L, 19L, 14L, 4L, 9L, 0L, 4L),
    ignore_attr = TRUE
  )
  for (interface in c(".C", ".Fortran", ".External")) {
    expect_length(routines[[interface]], 0)
  }
})

test_that("routines are found by their registered name only", {
  handle <- .Call(
    "_dyadscope_new_tessel_graph", 2L, 0L, 1L, 2L, integer(),
    PACKAGE = "dyadscope"
  )
  expect_s3_class(handle, "tessel_graph")

  for (symbol in c("new_tessel_graph", "R_init_dyadscope")) {
    expect_error(getNativeSymbolInfo(symbol, "dyadscope"))
    expect_error(.Call(symbol, PACKAGE = "dyadscope"), "not available")
  }
})

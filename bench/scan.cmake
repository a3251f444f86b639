# The full-scan benchmark: wall time of quorvant-report against the budget its timers set.
# Included from bench/CMakeLists.txt.
add_executable(bench_scan ${CMAKE_CURRENT_LIST_DIR}/ScanBench.cpp)
target_link_libraries(bench_scan PRIVATE quorvant_e2e_support quorvant_options)
target_compile_definitions(bench_scan PRIVATE
  QUORVANT_REPORT="$<TARGET_FILE:quorvant-report>"
  MODEMSIM="$<TARGET_FILE:modemsim>")
add_dependencies(bench_scan quorvant-report modemsim)

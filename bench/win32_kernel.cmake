# What the Win32 layer's waits cost: CPU and sleeps of a thread blocked with nothing to do, and
# the wake-up latency of an event hand-over.
find_package(benchmark REQUIRED)
add_executable(win32_idle_wait_bench win32/idle_wait_bench.cpp)
target_link_libraries(win32_idle_wait_bench PRIVATE quorvant_win32 benchmark::benchmark
                      quorvant_options)

# What each call of the Win32 layer costs beside the POSIX or C++ operation under it, in one run.
add_executable(win32_call_cost_bench win32/call_cost_bench.cpp)
target_link_libraries(win32_call_cost_bench PRIVATE quorvant_win32 benchmark::benchmark
                      quorvant_options)

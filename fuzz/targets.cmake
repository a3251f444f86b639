# The fuzz targets' bodies as one library, for the libFuzzer programs (fuzz/CMakeLists.txt) and
# the replay test (tests/stress).
include_guard(GLOBAL)

add_library(quorvant_fuzz_targets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/targets/FuzzInput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/targets/ModemInterpreterFuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/targets/DcbTermiosFuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/targets/LineMarksFuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/targets/FormDescriptionFuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/targets/MemoLinesFuzz.cpp)
target_include_directories(quorvant_fuzz_targets PUBLIC ${CMAKE_CURRENT_LIST_DIR}/targets
  # Internal parts of the Win32 layer, reached through its private headers as its own tests do.
  PRIVATE ${PROJECT_SOURCE_DIR}/platform/win32/src)
target_link_libraries(quorvant_fuzz_targets PUBLIC modemsim_interpreter quorvant_win32 quorvant_vcl
  PRIVATE quorvant_options)
# The replay test picks its bodies by these; every body is always built.
target_compile_definitions(quorvant_fuzz_targets PUBLIC
  QUORVANT_FUZZ_MODEM_INTERPRETER=1
  QUORVANT_FUZZ_WIN32_SERIAL=1
  QUORVANT_FUZZ_FORM_DESCRIPTION=1
  QUORVANT_FUZZ_MEMO_LINES=1)

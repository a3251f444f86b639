# The fuzz targets' bodies as one library, for the libFuzzer programs (fuzz/CMakeLists.txt) and
# the replay test (tests/stress). Each body joins when the code it attacks is in the build.
include_guard(GLOBAL)

add_library(quorvant_fuzz_targets STATIC ${CMAKE_CURRENT_LIST_DIR}/targets/FuzzInput.cpp)
target_include_directories(quorvant_fuzz_targets PUBLIC ${CMAKE_CURRENT_LIST_DIR}/targets)
target_link_libraries(quorvant_fuzz_targets PRIVATE quorvant_options)

if(TARGET modemsim_interpreter)
  target_sources(quorvant_fuzz_targets PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/targets/ModemInterpreterFuzz.cpp)
  target_link_libraries(quorvant_fuzz_targets PUBLIC modemsim_interpreter)
  target_compile_definitions(quorvant_fuzz_targets PUBLIC QUORVANT_FUZZ_MODEM_INTERPRETER=1)
endif()

# Internal parts of the Win32 layer, reached through its private headers as its own tests do.
if(TARGET quorvant_win32 AND EXISTS ${PROJECT_SOURCE_DIR}/platform/win32/src/serial/dcb_termios.h)
  target_sources(quorvant_fuzz_targets PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/targets/DcbTermiosFuzz.cpp
    ${CMAKE_CURRENT_LIST_DIR}/targets/LineMarksFuzz.cpp)
  target_include_directories(quorvant_fuzz_targets PRIVATE ${PROJECT_SOURCE_DIR}/platform/win32/src)
  target_link_libraries(quorvant_fuzz_targets PUBLIC quorvant_win32)
  target_compile_definitions(quorvant_fuzz_targets PUBLIC QUORVANT_FUZZ_WIN32_SERIAL=1)
endif()

if(TARGET quorvant_vcl AND EXISTS ${PROJECT_SOURCE_DIR}/platform/vcl/include/vcl/FormDescription.h)
  target_sources(quorvant_fuzz_targets PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/targets/FormDescriptionFuzz.cpp)
  target_link_libraries(quorvant_fuzz_targets PUBLIC quorvant_vcl)
  target_compile_definitions(quorvant_fuzz_targets PUBLIC QUORVANT_FUZZ_FORM_DESCRIPTION=1)
endif()

if(TARGET quorvant_vcl AND EXISTS ${PROJECT_SOURCE_DIR}/platform/vcl/include/vcl/TMemo.h)
  target_sources(quorvant_fuzz_targets PRIVATE ${CMAKE_CURRENT_LIST_DIR}/targets/MemoLinesFuzz.cpp)
  target_compile_definitions(quorvant_fuzz_targets PUBLIC QUORVANT_FUZZ_MEMO_LINES=1)
endif()

# The worker threads of unit SerialLink: TReadThread and TWriteThread, with the small helpers only
# they use (their guarded log, the RAII holders of their handles and blocks).
target_sources(quorvant_comm PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ReadThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WriteThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkerLog.cpp)

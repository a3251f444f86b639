# cmake [-DSCDOC=<scdoc>] -DSOURCE=<file> -DOUTPUT=<file.gz> -P Compress.cmake
# Compresses SOURCE as Debian ships documentation (gzip -9n: no name and no time stamp in the
# header, so the same source always gives the same bytes). With SCDOC, SOURCE is a scdoc page
# and the man page made of it is what gets compressed.
set(plain "${SOURCE}")
if(SCDOC)
  set(plain "${OUTPUT}.roff")
  execute_process(COMMAND "${SCDOC}" INPUT_FILE "${SOURCE}" OUTPUT_FILE "${plain}"
                  RESULT_VARIABLE scdoc_result)
  if(NOT scdoc_result EQUAL 0)
    file(REMOVE "${plain}")
    message(FATAL_ERROR "scdoc failed on ${SOURCE}")
  endif()
endif()
execute_process(COMMAND gzip -9n -c "${plain}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE gzip_result)
if(SCDOC)
  file(REMOVE "${plain}")
endif()
if(NOT gzip_result EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "gzip failed on ${SOURCE}")
endif()

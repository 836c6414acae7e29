# Writes the help of corvane-sim and of each of its commands into one text
# file, installed beside the archives.
#   cmake -DSIM=<corvane-sim> -DOUT=<file> -P write_help.cmake
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
set(text "")
foreach(command "" simulate sweep sweep-merge decode info validate)
  if(command STREQUAL "")
    execute_process(COMMAND ${SIM} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
    string(APPEND text "corvane-sim\n\n${help}")
  else()
    execute_process(COMMAND ${SIM} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
    string(APPEND text "\ncorvane-sim ${command}\n\n${help}")
  endif()
  if(failed)
    message(FATAL_ERROR "corvane-sim ${command} --help failed: ${failed}")
  endif()
endforeach()
file(WRITE ${OUT} "${text}")

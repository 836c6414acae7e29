# Installs a build into a fresh prefix and checks what lands there: the
# archives, corvane-sim, which runs from there, and its help.
#   cmake -DBUILD=<build dir> -DPREFIX=<empty folder> -P install_layout.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed: ${failed}")
endif()
foreach(file bin/corvane-sim share/corvane/corvane-sim-help.txt share/corvane/fmus/Corvane_J1_FMU_ME.fmu
             share/corvane/fmus/Corvane_SD1_FMU_CS.fmu)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "${file} was not installed")
  endif()
endforeach()
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND ${PREFIX}/bin/corvane-sim info ${PREFIX}/share/corvane/fmus/Corvane_J1_FMU_ME.fmu
                OUTPUT_VARIABLE info RESULT_VARIABLE failed)
if(failed OR NOT info MATCHES "Corvane_J1_FMU_ME")
  message(FATAL_ERROR "the installed corvane-sim does not run: ${failed} ${info}")
endif()
file(READ ${PREFIX}/share/corvane/corvane-sim-help.txt help)
foreach(expected "corvane-sim simulate" "--timeout" "--max-rows" "corvane-sim sweep-merge")
  string(FIND "${help}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the installed help lacks '${expected}'")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})

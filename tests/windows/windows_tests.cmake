# Included by the Linux build's tests/CMakeLists.txt: the Windows stage of the
# test command. The cross build (<build>/win64, made by the fmus target) holds
# the DLLs and the Windows test program; here they are checked with MinGW's
# objdump and run under Wine in a private prefix inside the build folder.
find_program(CORVANE_MINGW_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
set(corvane_wine_run ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh)
set(corvane_wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)

add_test(NAME windows.WinePrefix COMMAND ${corvane_wine_run} --boot ${corvane_wine_prefix})
set_tests_properties(windows.WinePrefix PROPERTIES FIXTURES_SETUP corvane_wine_prefix TIMEOUT 600)

# Compares with what test_platform_parity recorded about the Linux libraries in this run.
add_test(NAME windows.PlatformParity
         COMMAND ${corvane_wine_run} ${corvane_wine_prefix}
                 ${CORVANE_WIN64_BUILD_DIR}/tests/windows/corvane_windows_tests.exe)
set_tests_properties(windows.PlatformParity PROPERTIES
  FIXTURES_REQUIRED "corvane_wine_prefix;corvane_linux_parity" TIMEOUT 900)

foreach(name ${CORVANE_FMU_TARGETS})
  string(REGEX MATCH "_(ME|CS)$" kind ${name})
  string(TOLOWER ${CMAKE_MATCH_1} kind)
  add_test(NAME windows.DllTables.${name}
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_dll_tables.sh ${CORVANE_MINGW_OBJDUMP}
                   ${CORVANE_WIN64_LIBRARY_DIR}/${name}.dll ${CORVANE_EXPORTS_DIR}/${kind}.txt)
  # The FMI 3.0 DLL of the same name: every FMI 3.0 function, whatever its kind.
  add_test(NAME windows.DllTables.fmi3.${name}
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_dll_tables.sh ${CORVANE_MINGW_OBJDUMP}
                   ${CORVANE_WIN64_LIBRARY_DIR}/fmi3/${name}.dll ${CORVANE_EXPORTS_DIR}/fmi3.txt)
endforeach()

# Included by the x86-64 build's tests/CMakeLists.txt: the aarch64 stage of the
# test command. The cross build (<build>/aarch64, made by the fmus target)
# holds the aarch64 libraries (FMI 2.0 and FMI 3.0) and the aarch64 build of
# the platform parity and FMI 3.0 tests; here the libraries' tables are read
# with the cross readelf, and the tests run under qemu-user against them.
find_program(CORVANE_AARCH64_READELF aarch64-linux-gnu-readelf REQUIRED)
find_program(CORVANE_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CORVANE_AARCH64_RUN ${CORVANE_QEMU_AARCH64} -L /usr/aarch64-linux-gnu CACHE INTERNAL "")

# Compares with what test_platform_parity recorded about the x86-64 libraries in this run.
add_test(NAME aarch64.PlatformParity
         COMMAND ${CORVANE_AARCH64_RUN} ${CORVANE_AARCH64_BUILD_DIR}/tests/aarch64/corvane_aarch64_tests)
set_tests_properties(aarch64.PlatformParity PROPERTIES FIXTURES_REQUIRED corvane_linux_parity TIMEOUT 600)

foreach(name ${CORVANE_FMU_TARGETS})
  string(REGEX MATCH "_(ME|CS)$" kind ${name})
  string(TOLOWER ${CMAKE_MATCH_1} kind)
  add_test(NAME aarch64.LibraryTables.${name}
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_library_tables.sh ${CORVANE_AARCH64_READELF}
                   ${CORVANE_AARCH64_LIBRARY_DIR}/${name}.so ${CORVANE_EXPORTS_DIR}/${kind}.txt
                   $<TARGET_FILE:${name}>)
  # The FMI 3.0 library of the same name: every FMI 3.0 function, whatever its kind.
  add_test(NAME aarch64.LibraryTables.fmi3.${name}
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_library_tables.sh ${CORVANE_AARCH64_READELF}
                   ${CORVANE_AARCH64_LIBRARY_DIR}/fmi3/${name}.so ${CORVANE_EXPORTS_DIR}/fmi3.txt
                   $<TARGET_FILE:${name}_fmi3>)
endforeach()

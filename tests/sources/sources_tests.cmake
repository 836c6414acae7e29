# Included by the x86-64 build's tests/CMakeLists.txt: each archive's library
# built from the archive's sources/ alone, with the one compiler command of
# the README, for x86-64 and for aarch64, then put through the platform parity
# test (CORVANE_FMU_LIBRARY_DIR points it at the rebuilt libraries) against
# what the shipped x86-64 libraries recorded in this run.
set(corvane_from_sources ${CMAKE_BINARY_DIR}/from-sources)

add_test(NAME sources.Build.x86_64
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/build_from_sources.sh ${CMAKE_CXX_COMPILER} ${CORVANE_FMU_DIR}
                 ${corvane_from_sources}/x86_64)
set_tests_properties(sources.Build.x86_64 PROPERTIES FIXTURES_SETUP corvane_sources_x86_64 TIMEOUT 600)
add_test(NAME sources.PlatformParity.x86_64 COMMAND test_platform_parity)
set_tests_properties(sources.PlatformParity.x86_64 PROPERTIES
  FIXTURES_REQUIRED "corvane_sources_x86_64;corvane_linux_parity" TIMEOUT 300
  ENVIRONMENT CORVANE_FMU_LIBRARY_DIR=${corvane_from_sources}/x86_64)

if(CORVANE_AARCH64)
  find_program(CORVANE_AARCH64_CXX aarch64-linux-gnu-g++ REQUIRED)
  add_test(NAME sources.Build.aarch64
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/build_from_sources.sh ${CORVANE_AARCH64_CXX} ${CORVANE_FMU_DIR}
                   ${corvane_from_sources}/aarch64)
  set_tests_properties(sources.Build.aarch64 PROPERTIES FIXTURES_SETUP corvane_sources_aarch64 TIMEOUT 600)
  add_test(NAME sources.PlatformParity.aarch64
           COMMAND ${CORVANE_AARCH64_RUN} ${CORVANE_AARCH64_BUILD_DIR}/tests/aarch64/corvane_aarch64_tests)
  set_tests_properties(sources.PlatformParity.aarch64 PROPERTIES
    FIXTURES_REQUIRED "corvane_sources_aarch64;corvane_linux_parity" TIMEOUT 600
    ENVIRONMENT CORVANE_FMU_LIBRARY_DIR=${corvane_from_sources}/aarch64)
endif()

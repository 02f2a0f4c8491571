# lumo_library(name [WINDOWS] SOURCES ... DEPS ...)
#   WINDOWS: the library calls Win32 and is left out of the native build.
function(lumo_library name)
  cmake_parse_arguments(A "WINDOWS" "" "SOURCES;DEPS" ${ARGN})
  if(A_WINDOWS AND NOT LUMO_WINDOWS)
    return()
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  # Includes name their folder ("update/manifest.h"), so one root serves all.
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/launcher)
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# lumo_test(name [WINDOWS] SOURCES ... DEPS ... [TIMEOUT s])
#   A GoogleTest program; in the cross build ctest runs it under Wine.
function(lumo_test name)
  cmake_parse_arguments(A "WINDOWS" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(A_WINDOWS AND NOT LUMO_WINDOWS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # A cold Wine start exceeds the default 5 s discovery time-out.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT ${A_TIMEOUT})
endfunction()

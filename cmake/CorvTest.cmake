# corv_test(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>])
# One GoogleTest executable; every TEST becomes its own CTest case.
find_package(GTest REQUIRED)
include(GoogleTest)

function(corv_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main corv_testsupport ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Where the tests find the repository (fixtures, corpora).
  target_compile_definitions(${name} PRIVATE CORV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # A run the tests make fail keeps its files in the build folder, not in the
  # home folder of whoever runs them.
  set(_properties ENVIRONMENT "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state")
  if(T_LABELS)
    list(APPEND _properties LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${_properties})
endfunction()

# corv_fuzz(<name> SOURCES <files...> [LIBS <libs...>]): a libFuzzer target, built only with CORV_FUZZ.
function(corv_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(CORV_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

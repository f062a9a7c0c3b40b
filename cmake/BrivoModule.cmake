# Helpers every module's CMakeLists.txt uses.

function(brivo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# brivo_module(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Makes the static library brivo_<name>. Headers are included as "<module>/<header>.h"
# from src/. A module's public headers sit in src/<module>/; files under
# src/<module>/internal/ are its own and no other module includes them.
function(brivo_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(brivo_${name} STATIC ${M_SOURCES})
  target_include_directories(brivo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(brivo_${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  brivo_warnings(brivo_${name})
endfunction()

# brivo_unit_test(<name> SOURCES ... [DEPS ...] [TIMEOUT s] [COST s] [ENV ...])
# One GoogleTest executable per module, run by CTest as unit_<name>. COST, the
# seconds it takes on a busy test machine, makes CTest start the long ones first
# in a fresh tree, which has no timings of its own yet.
function(brivo_unit_test name)
  cmake_parse_arguments(T "" "TIMEOUT;COST" "SOURCES;DEPS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(test_${name} ${T_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} brivo_test_support GTest::gtest_main GTest::gmock)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  brivo_warnings(test_${name})
  add_test(NAME unit_${name} COMMAND test_${name})
  set_tests_properties(unit_${name} PROPERTIES LABELS unit TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "BRIVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};BRIVO_BINARY_DIR=${PROJECT_BINARY_DIR};ASAN_OPTIONS=detect_leaks=0;${T_ENV}")
  if(T_COST)
    set_tests_properties(unit_${name} PROPERTIES COST ${T_COST})
  endif()
endfunction()

# brivo_test_uses_stand_in(<target>)
# The test starts the stand-in language-model server: its path as LLAMA_STAND_IN_PATH,
# built before the test when the stand-in is part of the build.
function(brivo_test_uses_stand_in target)
  target_compile_definitions(${target} PRIVATE
    LLAMA_STAND_IN_PATH="${PROJECT_BINARY_DIR}/tests/support/llama_stand_in/llama-server")
  if("llama_stand_in" IN_LIST BRIVO_ENABLED_MODULES)
    add_dependencies(${target} llama_stand_in)
  endif()
endfunction()

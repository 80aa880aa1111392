# Run with cmake -P -DROOT=<source folder> -DWORK=<empty folder>: configures the
# whole project with the tests and benchmarks off and checks that the build it
# makes compiles nothing from tests/ (the tools, the development backend
# among them, stand on their own).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${ROOT} -B ${WORK} -G Ninja -DVEDURIX_BUILD_TESTS=OFF -DVEDURIX_BUILD_BENCH=OFF
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "configuring with the tests off failed: ${err}")
endif()
file(GLOB_RECURSE ninja_files ${WORK}/*.ninja)
set(found "")
foreach(ninja_file IN LISTS ninja_files)
  file(STRINGS ${ninja_file} lines REGEX "${ROOT}/tests/")
  list(APPEND found ${lines})
endforeach()
if(found)
  list(GET found 0 first)
  message(FATAL_ERROR "with the tests off the build still uses tests/: ${first}")
endif()
if(NOT EXISTS ${WORK}/tools/test_backend OR NOT EXISTS ${WORK}/tools/dev_backend)
  message(FATAL_ERROR "with the tests off the development backend is not built")
endif()
message(STATUS "with the tests off nothing from tests/ is built")

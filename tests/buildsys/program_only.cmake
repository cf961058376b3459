# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... -P program_only.cmake
# Configures jumbmain on its own as `make run` does (tests, tools and
# benchmarks off) with GoogleTest hidden from CMake, and fails unless that
# succeeds: the program alone needs only the compiler and CMake.
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}"
          -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
          -DJUMB_TESTS=OFF -DJUMB_TOOLS=OFF -DJUMB_BENCH=OFF
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the program alone failed:\n${out}")
endif()
if(EXISTS "${WORK_DIR}/CTestTestfile.cmake")
  message(FATAL_ERROR "the program alone registered tests")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "The program alone: configured without GoogleTest")

# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... -P as_subproject.cmake
# Configures a parent project that adds jumbmain with add_subdirectory and
# fails unless the parent gets the program and its libraries but none of the
# tests, tools or benchmarks.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.21)
project(parent LANGUAGES CXX)
add_subdirectory(\"${SOURCE_DIR}\" jumb)
foreach(wanted jumbmain jumb_ops jumb_runctl jumb_files jumb_console jumb_shared)
  if(NOT TARGET \${wanted})
    message(FATAL_ERROR \"no target \${wanted}\")
  endif()
endforeach()
foreach(unwanted make_demo screen_driver line_input_driver shared_tests
                 ops_tests bench_key_echo bench_screen_bytes)
  if(TARGET \${unwanted})
    message(FATAL_ERROR \"the subproject made \${unwanted}\")
  endif()
endforeach()
")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${WORK_DIR}" -B "${WORK_DIR}/build"
          -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the parent project failed:\n${out}")
endif()
message(STATUS "As a subproject: the program and its libraries only")

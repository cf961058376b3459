# Tests of the build itself (ctest label `build`):
#   layers_<lower>_cannot_include_<higher>
#       a one-line file that includes a higher layer's header, compiled with
#       exactly what a lower layer's sources see, must fail to compile
#       because the header is not found;
#   layers_<higher>_cannot_include_<lower>_<header>
#       the same for a lower layer's internal header seen from above;
#   build_lists_name_every_file
#       every source, unit test and end-to-end test file in the tree is in
#       one of the lists of CMakeLists.txt;
#   build_as_subproject_makes_only_the_program
#       added to a parent project, jumbmain brings its program and libraries
#       and none of its tests, tools or benchmarks;
#   build_program_only_needs_no_googletest
#       configured as `make run` does it (tests, tools and benchmarks off),
#       jumbmain needs no GoogleTest.

# <lower>:<header of a higher layer>
set(jumb_upward_includes
  shared:console/console.h
  shared:files/byte_stream.h
  console:files/run_files.h
  console:runctl/key_input.h
  files:console/console.h
  files:ops/add_words.h
  files:runctl/startup.h
  runctl:ops/main_menu.h)

# <higher>:<internal header of a lower layer>: what a layer keeps to itself
# (and its unit tests) is not seen by the layers above it, nor by the
# program (which sees what ops sees).
set(jumb_internal_includes
  runctl:files/os_files.h
  runctl:files/record_reader_fast.h
  ops:files/os_files.h
  ops:files/record_reader_fast.h)

# A probe per entry <layer>:<header>: a one-line file that includes the
# header, compiled with exactly what <layer>'s sources see; its test passes
# only on the compiler's own "not found" for that header (GCC: `x.h: No such
# file`, clang: `'x.h' file not found`), not on any failure.
foreach(entry ${jumb_upward_includes} ${jumb_internal_includes})
  string(REPLACE ":" ";" pair ${entry})
  list(GET pair 0 layer)
  list(GET pair 1 header)
  string(REGEX REPLACE "/.*" "" owner ${header})
  set(test layers_${layer}_cannot_include_${owner})
  if(entry IN_LIST jumb_internal_includes)
    get_filename_component(stem ${header} NAME_WE)
    string(APPEND test _${stem})
  endif()
  set(probe probe_${test})
  set(source ${PROJECT_BINARY_DIR}/layer_probes/${probe}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
  add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${probe} PRIVATE jumb_${layer})
  add_test(NAME ${test}
           COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR}
                   --target ${probe} --config $<CONFIG>)
  string(REPLACE "." "\\." header_pattern ${header})
  set_tests_properties(${test} PROPERTIES
    LABELS build RESOURCE_LOCK jumb_build_tree
    PASS_REGULAR_EXPRESSION "${header_pattern}'?:? (No such file|file not found)")
endforeach()

# The listed files, relative to the source folder, for the check below.
set(jumb_listed)
foreach(subsystem shared console files runctl ops)
  string(TOUPPER ${subsystem} upper)
  foreach(file ${JUMB_${upper}_SOURCES})
    list(APPEND jumb_listed src/${subsystem}/${file})
  endforeach()
  foreach(file ${JUMB_${upper}_TESTS})
    list(APPEND jumb_listed tests/${subsystem}/${file})
  endforeach()
endforeach()
foreach(file ${JUMB_E2E_TESTS})
  list(APPEND jumb_listed tests/e2e/${file})
endforeach()
foreach(folder_list tools:JUMB_TOOL_SOURCES bench:JUMB_BENCH_SOURCES fuzz:JUMB_FUZZ_SOURCES)
  string(REPLACE ":" ";" folder_list ${folder_list})
  list(GET folder_list 0 folder)
  list(GET folder_list 1 list)
  foreach(entry ${${list}})
    string(REGEX REPLACE ":.*" "" file ${entry})
    list(APPEND jumb_listed ${folder}/${file})
  endforeach()
endforeach()
list(APPEND jumb_listed src/main.cpp bench/ncurses/screen_bytes_vs_ncurses.cpp)
list(SORT jumb_listed)
list(JOIN jumb_listed "\n" jumb_listed)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/listed_files.txt
     CONTENT "${jumb_listed}\n")

add_test(NAME build_lists_name_every_file
         COMMAND /bin/sh ${PROJECT_SOURCE_DIR}/tests/buildsys/unlisted_files.sh
                 ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/listed_files.txt)
set_tests_properties(build_lists_name_every_file PROPERTIES LABELS build)

add_test(NAME build_as_subproject_makes_only_the_program
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -DWORK_DIR=${PROJECT_BINARY_DIR}/as_subproject
                 -DGENERATOR=${CMAKE_GENERATOR} -DCXX=${CMAKE_CXX_COMPILER}
                 -P ${PROJECT_SOURCE_DIR}/tests/buildsys/as_subproject.cmake)
set_tests_properties(build_as_subproject_makes_only_the_program PROPERTIES
  LABELS build)

add_test(NAME build_program_only_needs_no_googletest
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -DWORK_DIR=${PROJECT_BINARY_DIR}/program_only
                 -DGENERATOR=${CMAKE_GENERATOR} -DCXX=${CMAKE_CXX_COMPILER}
                 -P ${PROJECT_SOURCE_DIR}/tests/buildsys/program_only.cmake)
set_tests_properties(build_program_only_needs_no_googletest PROPERTIES
  LABELS build)

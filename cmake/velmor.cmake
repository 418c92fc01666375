# velmor_test(NAME SOURCES... LIBS ...): one GoogleTest executable, registered with CTest.
# Tests run with the show directory as their working directory, so programs open their files by name.
function(velmor_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE VELMOR_SHOW_DIR="${VELMOR_SHOW_DIR}"
                                             VELMOR_BINARY_DIR="${CMAKE_BINARY_DIR}"
                                             VELMOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} WORKING_DIRECTORY ${VELMOR_SHOW_DIR} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "VELMOR_VIDEO=headless;VELMOR_CLOCK=virtual;SDL_AUDIODRIVER=dummy")
endfunction()

# velmor_show_file(TARGET NAME): copy a built program into the show directory under NAME.
function(velmor_show_file target name)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${VELMOR_SHOW_DIR}/${name})
endfunction()

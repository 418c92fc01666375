# velmor_test(NAME SOURCES... LIBS ...): one GoogleTest executable, registered with CTest.
# Tests run with the show directory as their working directory, so programs open their files by name.
function(velmor_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE VELMOR_SHOW_DIR="${VELMOR_SHOW_DIR}"
                                             VELMOR_BINARY_DIR="${CMAKE_BINARY_DIR}"
                                             VELMOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # Tests run headless (so on the virtual clock) with silent audio, unless a test asks for a
  # window; the variables reach both the discovery and the runs through the test's command.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
                        "env;VELMOR_VIDEO=headless;SDL_AUDIODRIVER=dummy")
  gtest_discover_tests(${name} WORKING_DIRECTORY ${VELMOR_SHOW_DIR} DISCOVERY_TIMEOUT 60)
endfunction()

# velmor_show_file(TARGET NAME): copy a built program into the show directory under NAME.
function(velmor_show_file target name)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${VELMOR_SHOW_DIR}/${name})
endfunction()

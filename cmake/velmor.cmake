# Helpers for the targets. Naming: libraries are velmor_<folder> (velmor_pc, velmor_gfx, ...),
# programs and other targets velmor_<what> with an OUTPUT_NAME when the file is named otherwise
# (velmor_lab writes velmor-lab), tests and benchmarks are named after their source file.
#
# Headers are named from the top of the repository ("gfx/pages.h"); every target gets that one
# include directory through the libraries it links, and the build's layer check
# (cmake/check_layers.cmake) keeps each folder to the folders it may include.

# The show's own code is also compiled with the integer-width warnings: its counters, offsets and
# pixels rely on their widths, so every narrowing or change of sign is spelled out.
set(VELMOR_SHOW_WARNINGS -Wconversion -Wsign-conversion)

# velmor_library(NAME SOURCES... [USES libs...] [PRIVATE_USES libs...]): a static library of the
# show. USES are the libraries its headers and code use (linked PUBLIC), PRIVATE_USES those only
# its code uses.
function(velmor_library name)
  cmake_parse_arguments(L "" "" "SOURCES;USES;PRIVATE_USES" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_USES} PRIVATE ${L_PRIVATE_USES})
  target_compile_options(${name} PRIVATE ${VELMOR_SHOW_WARNINGS})
  set_property(GLOBAL APPEND PROPERTY VELMOR_LIBRARIES ${name})
endfunction()

# velmor_program(NAME SOURCES... [OUTPUT file-name] [USES libs...]): a program of the show. In the
# web build a program is a static library of the same name, which the one module links with its
# main renamed to an entry of the program table (web/CMakeLists.txt).
function(velmor_program name)
  cmake_parse_arguments(P "" "OUTPUT" "SOURCES;USES" ${ARGN})
  if(EMSCRIPTEN)
    add_library(${name} STATIC ${P_SOURCES})
  else()
    add_executable(${name} ${P_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${P_USES})
  target_compile_options(${name} PRIVATE ${VELMOR_SHOW_WARNINGS})
  if(P_OUTPUT)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${P_OUTPUT})
  endif()
endfunction()

# velmor_test(NAME SOURCES ... LIBS ... LABELS ...): one GoogleTest executable, registered with
# CTest, each of its tests carrying LABELS (for ctest -L: unit, show, window, slow; the README's
# table says what each needs). Tests run with the show directory as their working directory, so
# programs open their files by name.
function(velmor_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE VELMOR_SHOW_DIR="${VELMOR_SHOW_DIR}"
                                             VELMOR_BINARY_DIR="${CMAKE_BINARY_DIR}"
                                             VELMOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # Tests run headless (so on the virtual clock) with silent audio, unless a test asks for a
  # window; the variables reach both the discovery and the runs through the test's command.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
                        "env;VELMOR_VIDEO=headless;SDL_AUDIODRIVER=dummy")
  # the discovered tests take one label (a list does not survive the discovery's own lists), so
  # several are joined into one: show-slow is matched by both `ctest -L show` and `-L slow`
  string(REPLACE ";" "-" labels "${T_LABELS}")
  gtest_discover_tests(${name} WORKING_DIRECTORY ${VELMOR_SHOW_DIR} DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${labels}")
endfunction()

# velmor_show_file(TARGET NAME): copy a built program into the show directory under NAME.
function(velmor_show_file target name)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${VELMOR_SHOW_DIR}/${name})
endfunction()

# The flags a distribution builds its programs with (Debian's defaults): debug information (split
# off into separate files when the programs are installed or packaged, as dh_strip does), the
# checked variants of the C library's string and memory functions, stack protection, position-
# independent programs, and relocations read-only and bound at start-up. None changes what the
# programs compute.
if(EMSCRIPTEN)
  return()
endif()
add_compile_options(-g -fstack-protector-strong)
# the checked functions need an optimised build; the sanitizers (and the fuzzing build's) watch
# those functions themselves
if(NOT VELMOR_SANITIZE AND NOT VELMOR_FUZZ)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
add_link_options(-Wl,-z,relro -Wl,-z,now)

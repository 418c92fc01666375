# Writes OUTPUT, velmor.exe: PROGRAM, the launcher's program file, which carries the data archive
# in its section ".velmor.appended" (launcher/launcher_archive.cpp), after checking that ARCHIVE
# is as long as the layout in REGIONS (archive/regions.h) says and that the section holds exactly
# ARCHIVE's bytes. OBJCOPY cuts the section out for that comparison.

# The archive's length from the layout: from the first region's offset to the last one's end.
file(STRINGS ${REGIONS} regionLines REGEX "^constexpr Region [A-Za-z]+\\{[0-9]+, [0-9]+,")
set(start "")
set(end 0)
foreach(line IN LISTS regionLines)
  string(REGEX MATCH "\\{([0-9]+), ([0-9]+)," ignored "${line}")
  math(EXPR regionEnd "${CMAKE_MATCH_1} + ${CMAKE_MATCH_2}")
  if(start STREQUAL "" OR CMAKE_MATCH_1 LESS start)
    set(start ${CMAKE_MATCH_1})
  endif()
  if(regionEnd GREATER end)
    set(end ${regionEnd})
  endif()
endforeach()
if(start STREQUAL "")
  message(FATAL_ERROR "no regions found in ${REGIONS}")
endif()
math(EXPR archiveLength "${end} - ${start}")

file(SIZE ${ARCHIVE} archiveBytes)
if(NOT archiveBytes EQUAL archiveLength)
  message(FATAL_ERROR "the data archive is ${archiveBytes} bytes, not the ${archiveLength} of ${REGIONS}")
endif()

set(temp ${OUTPUT}.tmp)
set(carried ${OUTPUT}.archive.tmp)
file(REMOVE ${carried})
execute_process(COMMAND ${OBJCOPY} --dump-section .velmor.appended=${carried} ${PROGRAM} ${temp}
                RESULT_VARIABLE rc ERROR_VARIABLE error)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} carries no data archive: ${error}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${carried} ${ARCHIVE} RESULT_VARIABLE different)
file(REMOVE ${carried} ${temp})
if(NOT different EQUAL 0)
  message(FATAL_ERROR "the archive in ${PROGRAM} is not ${ARCHIVE}")
endif()

file(COPY_FILE ${PROGRAM} ${temp})
file(CHMOD ${temp} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(RENAME ${temp} ${OUTPUT})

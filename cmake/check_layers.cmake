# The layer check: every #include "..." in a folder of the show names a header of a folder that
# the folder may use (the table of ARCHITECTURE.md), and only platform/ includes the headers of
# SDL2, libopenmpt, libpng and zlib; and every CMakeLists.txt of the build, the web build's too,
# lists its sources (none uses file(GLOB)). Run as `cmake -DTOP=<repository> -P check_layers.cmake`;
# it prints every include and every list that breaks the rules and fails when there is one.
cmake_minimum_required(VERSION 3.20)
if(NOT TOP)
  message(FATAL_ERROR "check_layers.cmake needs -DTOP=<repository>")
endif()

# What each folder may include besides itself. An entry ending in ".h" allows that one header of
# its folder, an entry without it the whole folder.
set(uses_platform "")
set(uses_gfx platform)
set(uses_engine gfx platform)
set(uses_frame gfx platform)
set(uses_archive platform)
set(uses_effects frame engine gfx archive platform)
set(uses_launcher gfx platform)
set(uses_part1 effects frame engine gfx archive launcher/mailbox.h platform)
set(uses_part2 part1/music.h launcher/mailbox.h gfx archive platform)
set(uses_assets archive/regions.h platform/sound_module.h platform/sound_player.h)
set(uses_packaging archive/regions.h)
set(show_folders platform gfx engine frame archive effects launcher part1 part2 assets packaging)

# Headers of platform/ that only platform/ itself (and the tests) include.
set(platform_inside platform/machine_state.h platform/sound_load.h platform/present_backend.h
    platform/present_host.h)
# Libraries whose headers only platform/ includes; assets/ may use libpng and zlib for its previews
# and packaging/ libpng for the icons.
set(system_inside "SDL" "libopenmpt/" "png.h" "zlib.h")
set(assets_system "png.h" "zlib.h")

set(problems "")
foreach(folder ${show_folders})
  file(GLOB_RECURSE sources RELATIVE ${TOP} ${TOP}/${folder}/*.cpp ${TOP}/${folder}/*.h)
  foreach(source ${sources})
    file(STRINGS ${TOP}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]*)[\">].*$" "\\1;\\2" parts "${line}")
      list(GET parts 0 kind)
      list(GET parts 1 header)
      if(kind STREQUAL "<")
        if(NOT folder STREQUAL "platform")
          foreach(system ${system_inside})
            string(FIND "${header}" "${system}" at)
            if(at EQUAL 0)
              if(NOT ((folder STREQUAL "assets" OR folder STREQUAL "packaging") AND header IN_LIST assets_system))
                list(APPEND problems "${source}: <${header}> belongs to platform/ only")
              endif()
            endif()
          endforeach()
        endif()
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" target "${header}")
      if(target STREQUAL folder)
        continue()
      endif()
      if(header IN_LIST platform_inside)
        list(APPEND problems "${source}: \"${header}\" is inside platform/")
        continue()
      endif()
      if(target IN_LIST uses_${folder} OR header IN_LIST uses_${folder})
        continue()
      endif()
      list(APPEND problems "${source}: ${folder}/ may not include \"${header}\"")
    endforeach()
  endforeach()
endforeach()

# Source lists are explicit in both builds: a folder's CMakeLists.txt lists its files, and the web
# build reads those lists through the folders, never a directory of its own.
set(build_lists CMakeLists.txt)
foreach(folder ${show_folders} web tests bench fuzz)
  file(GLOB_RECURSE lists RELATIVE ${TOP} ${TOP}/${folder}/CMakeLists.txt)
  list(FILTER lists EXCLUDE REGEX "/node_modules/")
  list(APPEND build_lists ${lists})
endforeach()
foreach(list_file ${build_lists})
  file(STRINGS ${TOP}/${list_file} globs REGEX "^[ \t]*[Ff][Ii][Ll][Ee][ \t]*\\([ \t]*GLOB")
  if(globs)
    list(APPEND problems "${list_file}: lists its sources with file(GLOB)")
  endif()
endforeach()

if(problems)
  list(LENGTH problems count)
  string(REPLACE ";" "\n  " text "${problems}")
  message(FATAL_ERROR "${count} include(s) or source list(s) break the rules of ARCHITECTURE.md:\n  ${text}")
endif()
message(STATUS "layers: every include of the show's folders is allowed, every source list explicit")

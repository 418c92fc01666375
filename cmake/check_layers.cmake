# The layer check: every #include "..." in a folder of the show names a header of a folder that
# the folder may use (the table of ARCHITECTURE.md); and every CMakeLists.txt of the build, the web
# build's too, lists its sources (none uses file(GLOB)). The virtual PC and its host are kept apart
# by folders, not by a list of files:
# - pc/ (the machine) includes only pc/: it never names the host;
# - host/ includes host/ and pc/, the machine's inside (its subfolders) too;
# - every other folder includes the machine's public headers only, the files directly in pc/
#   (pc/video.h, not pc/video/...), and nothing of host/;
# - only pc/ and host/ include the headers of SDL2, libopenmpt, libpng and zlib (the generator's
#   previews in assets/ may use libpng and zlib, the icon maker in packaging/ libpng).
# Run as `cmake -DTOP=<repository> -P check_layers.cmake`; it prints every include and every list
# that breaks the rules and fails when there is one.
cmake_minimum_required(VERSION 3.20)
if(NOT TOP)
  message(FATAL_ERROR "check_layers.cmake needs -DTOP=<repository>")
endif()

# What each folder may include besides itself. An entry ending in ".h" allows that one header of
# its folder, an entry without it the whole folder (of pc/, its public headers).
set(uses_pc "")
set(uses_host pc)
set(uses_gfx pc)
set(uses_engine gfx pc)
set(uses_frame gfx pc)
set(uses_archive pc)
set(uses_mailbox pc)
set(uses_music mailbox pc)
set(uses_effects frame engine gfx archive pc)
set(uses_launcher gfx mailbox pc)
set(uses_part1 effects frame engine gfx archive mailbox music pc)
set(uses_part2 music mailbox gfx archive pc)
set(uses_assets archive/regions.h archive/credit_layout.h pc/sound_module.h pc/sound_player.h)
set(uses_packaging archive/regions.h)
set(show_folders pc host gfx engine frame archive mailbox music effects launcher part1 part2 assets packaging)
set(platform_folders pc host)

# Libraries whose headers only the machine and the host include; assets/ may use libpng and zlib
# for its previews and packaging/ libpng for the icons.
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
        if(NOT folder IN_LIST platform_folders)
          foreach(system ${system_inside})
            string(FIND "${header}" "${system}" at)
            if(at EQUAL 0)
              if(NOT ((folder STREQUAL "assets" OR folder STREQUAL "packaging") AND header IN_LIST assets_system))
                list(APPEND problems "${source}: <${header}> belongs to pc/ and host/ only")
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
      # the machine's inside: a header in a subfolder of pc/, for the machine and its host only
      if(target STREQUAL "pc" AND header MATCHES "^pc/[^/]+/" AND NOT folder STREQUAL "host")
        list(APPEND problems "${source}: \"${header}\" is inside the machine (pc/)")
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

# Installing and packaging the show.
#
# cmake --install puts the show directory as it stands in lib/velmor (with velmor-lab), the
# `velmor` start command (which changes to the show directory and starts the launcher; it also
# answers --help and --version) and a velmor-lab link in bin, the manual pages made from the
# commands' --help, the desktop entry, the software-centre metadata (with screenshots made from
# the show's frames) and the icons cut from the show's logo, and the README, the copyright file
# and the changelog in share/doc/velmor. The programs are installed stripped, their debug symbols
# in lib/debug/.build-id (as Debian's dh_strip keeps them).
#
# `cpack -G DEB` (in the build folder) makes velmor_VERSION_ARCH.deb for /usr, its library
# dependencies found by dpkg-shlibdeps and named by package, and velmor-dbgsym_VERSION_ARCH.ddeb
# beside it with the debug symbols.
include(GNUInstallDirs)

# The version: the project's, and the commit the build was configured from.
set(VELMOR_VERSION ${PROJECT_VERSION})
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} rev-parse --short=12 HEAD
                OUTPUT_VARIABLE VELMOR_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE gitResult)
if(NOT gitResult EQUAL 0 OR VELMOR_COMMIT STREQUAL "")
  set(VELMOR_COMMIT unknown)
endif()

# The show's own files are private to it: lib/velmor, not the multiarch library folder.
set(VELMOR_INSTALL_SHOW_DIR lib/velmor)
set(VELMOR_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/velmor)
file(RELATIVE_PATH VELMOR_SHOW_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${VELMOR_INSTALL_SHOW_DIR})
file(RELATIVE_PATH VELMOR_DOC_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${VELMOR_INSTALL_DOC_DIR})
# Who answers, and the copyright and licence lines of --version.
set(VELMOR_REPORT_ADDRESS developers@velmor.invalid)
set(VELMOR_COPYRIGHT "Copyright (C) 2026 The Velmor developers")
set(VELMOR_LICENCES "Licences: MIT for the code, CC BY 4.0 for the pictures, fonts, texts and music.")
configure_file(${CMAKE_SOURCE_DIR}/scripts/velmor ${CMAKE_BINARY_DIR}/velmor-start @ONLY)
foreach(name VERSION COMMIT REPORT_ADDRESS COPYRIGHT LICENCES)
  target_compile_definitions(velmor_lab PRIVATE "VELMOR_${name}=\"${VELMOR_${name}}\"")
endforeach()

install(PROGRAMS ${VELMOR_SHOW_DIR}/velmor.exe ${VELMOR_SHOW_DIR}/velmor1.dat ${VELMOR_SHOW_DIR}/velmor2.dat
                 $<TARGET_FILE:velmor_lab>
        DESTINATION ${VELMOR_INSTALL_SHOW_DIR})
install(FILES ${VELMOR_SHOW_DIR}/velmor1.s3m ${VELMOR_SHOW_DIR}/velmor2.s3m DESTINATION ${VELMOR_INSTALL_SHOW_DIR})
install(PROGRAMS ${CMAKE_BINARY_DIR}/velmor-start DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME velmor)
file(RELATIVE_PATH labFromBin /${CMAKE_INSTALL_BINDIR} /${VELMOR_INSTALL_SHOW_DIR}/velmor-lab)
file(CREATE_LINK ${labFromBin} ${CMAKE_BINARY_DIR}/velmor-lab-link SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/velmor-lab-link DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME velmor-lab)

# The icons: the first letter of the logo in the data archive, cut and scaled by a tool of ours
# (it also writes the window's icon, compiled into the launcher).
set(VELMOR_ICON_SIZES 16 22 24 32 48 64 128 256)
set(VELMOR_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
add_executable(velmor_icon_maker ${CMAKE_SOURCE_DIR}/packaging/icon_maker.cpp)
target_include_directories(velmor_icon_maker PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(velmor_icon_maker PRIVATE PNG::PNG)
set(iconFiles ${VELMOR_ICON_DIR}/window_icon.cpp)
foreach(size ${VELMOR_ICON_SIZES})
  list(APPEND iconFiles ${VELMOR_ICON_DIR}/velmor-${size}.png)
  install(FILES ${VELMOR_ICON_DIR}/velmor-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME velmor.png)
endforeach()
add_custom_command(OUTPUT ${iconFiles}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELMOR_ICON_DIR}
  COMMAND velmor_icon_maker ${VELMOR_ARCHIVE_FILE} ${VELMOR_ICON_DIR}
  DEPENDS velmor_icon_maker ${VELMOR_ARCHIVE_FILE} velmor_archive_data
  COMMENT "Cutting the icons from the logo")
add_custom_target(velmor_icons ALL DEPENDS ${iconFiles})
target_sources(velmor_launcher PRIVATE ${VELMOR_ICON_DIR}/window_icon.cpp)
add_dependencies(velmor_launcher velmor_icons)  # the icons' rule lives in this folder, not the launcher's

install(FILES ${CMAKE_SOURCE_DIR}/packaging/velmor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The documents: the README, the licences in Debian's machine-readable copyright format, and the
# changelog (gzip'd, as Debian keeps it).
set(VELMOR_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/changelog)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${VELMOR_CHANGELOG} ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${VELMOR_CHANGELOG} COMMENT "Compressing the changelog" VERBATIM)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${VELMOR_INSTALL_DOC_DIR})

# The manual pages, section 6 (games), made from each command's --help; their date is the
# changelog's latest entry's.
file(STRINGS ${VELMOR_CHANGELOG} changelogDates REGEX "^ -- .*  [A-Z][a-z][a-z], ")
list(GET changelogDates 0 latest)
string(REGEX MATCH ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) " ignored "${latest}")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1" OUTPUT_FORMAT DECIMAL)
if(month LESS 10)
  set(month 0${month})
endif()
set(VELMOR_RELEASE_DATE ${CMAKE_MATCH_3}-${month}-${CMAKE_MATCH_1})
set(VELMOR_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${VELMOR_MAN_DIR})
set(manPages)
foreach(command velmor velmor-lab)
  if(command STREQUAL velmor)
    set(program ${CMAKE_BINARY_DIR}/velmor-start)
    set(programTarget)
  else()
    set(program $<TARGET_FILE:velmor_lab>)
    set(programTarget velmor_lab)
  endif()
  add_custom_command(OUTPUT ${VELMOR_MAN_DIR}/${command}.6.gz
    COMMAND ${CMAKE_COMMAND} -DNAME=${command} -DPROGRAM=${program} -DOUTPUT=${VELMOR_MAN_DIR}/${command}.6.gz
            -DVERSION=${VELMOR_VERSION} -DDATE=${VELMOR_RELEASE_DATE} -P ${CMAKE_SOURCE_DIR}/packaging/help_to_man.cmake
    DEPENDS ${programTarget} ${CMAKE_BINARY_DIR}/velmor-start ${CMAKE_SOURCE_DIR}/packaging/help_to_man.cmake
    COMMENT "Making the manual page ${command}(6) from its --help")
  list(APPEND manPages ${VELMOR_MAN_DIR}/${command}.6.gz)
endforeach()
add_custom_target(velmor_documents ALL DEPENDS ${manPages} ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${manPages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The software centres' entry (AppStream): the description, licences, content rating and
# screenshots, which the build makes from the show's own frames (the menu, an effect beside its
# page, the credits; also the README's picture of the three).
configure_file(${CMAKE_SOURCE_DIR}/packaging/velmor.metainfo.xml.in ${CMAKE_BINARY_DIR}/invalid.velmor.velmor.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/invalid.velmor.velmor.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
add_executable(velmor_screenshot_maker ${CMAKE_SOURCE_DIR}/packaging/screenshot_maker.cpp)
target_link_libraries(velmor_screenshot_maker PRIVATE PNG::PNG)
set(VELMOR_SCREENSHOT_DIR ${CMAKE_BINARY_DIR}/screenshots)
file(MAKE_DIRECTORY ${VELMOR_SCREENSHOT_DIR})
set(screenshots)
foreach(name menu effect credits)
  list(APPEND screenshots ${VELMOR_SCREENSHOT_DIR}/${name}.png)
endforeach()
add_custom_command(OUTPUT ${screenshots} ${VELMOR_SCREENSHOT_DIR}/velmor-show.png
  COMMAND ${CMAKE_COMMAND} -DSHOW=${VELMOR_SHOW_DIR} -DOUT=${VELMOR_SCREENSHOT_DIR}
          -DMAKER=$<TARGET_FILE:velmor_screenshot_maker> -P ${CMAKE_SOURCE_DIR}/packaging/screenshots.cmake
  DEPENDS velmor_screenshot_maker velmor_show ${VELMOR_SHOW_DIR}/velmor.exe ${CMAKE_SOURCE_DIR}/packaging/screenshots.cmake
  COMMENT "Making the screenshots from the show's frames")
add_custom_target(velmor_screenshots ALL DEPENDS ${screenshots})
install(FILES ${screenshots} DESTINATION ${CMAKE_INSTALL_DATADIR}/velmor/screenshots)

# The programs are installed stripped, as a distribution ships them: the debug symbols go into
# lib/debug/.build-id/NN/REST.debug (where debuggers look for them by the program's build ID)
# and the program keeps a link to its file; .comment and .note go as dh_strip removes them. For
# the package, packaging/debug_package.cmake moves them into the -dbgsym package.
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  foreach(program velmor.exe velmor1.dat velmor2.dat velmor-lab)
    set(file "${root}/lib/velmor/${program}")
    execute_process(COMMAND readelf -n "${file}" OUTPUT_VARIABLE notes RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
      message(FATAL_ERROR "no build ID in ${file}")
    endif()
    set(debug "${root}/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
    get_filename_component(debugFolder "${debug}" DIRECTORY)
    file(MAKE_DIRECTORY "${debugFolder}")
    execute_process(COMMAND objcopy --only-keep-debug --compress-debug-sections "${file}" "${debug}" RESULT_VARIABLE rc1)
    execute_process(COMMAND objcopy --strip-all --remove-section=.comment --remove-section=.note
                            "--add-gnu-debuglink=${debug}" "${file}" RESULT_VARIABLE rc2)
    if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
      message(FATAL_ERROR "could not strip ${file}")
    endif()
    file(CHMOD "${debug}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    message(STATUS "Stripped: ${file} (debug symbols: ${debug})")
  endforeach()
]])

# The Debian package. cpack packages the build as it stands (build first): installing does not
# build everything again, so packaging never races a build running in the same tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmor)
set(CPACK_PACKAGE_VERSION ${VELMOR_VERSION})
set(CPACK_PACKAGE_VENDOR "The Velmor developers")
set(CPACK_PACKAGE_CONTACT "The Velmor developers <developers@velmor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mid-1990s PC demo: real-time effects, scroll text and music")
set(CPACK_PACKAGE_DESCRIPTION "Velmor is a demo of the mid-1990s brought back to life on a small virtual PC
of its own: a sound menu in text mode, then part one, an intro and seventeen
real-time 3D and colour effects beside nine pages of scroll text, and part
two, credits on a large picture, an end scroller and an end screen, all timed
on its own module music. It plays in a window or full screen for about ten
minutes, and can render itself into a video file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# the debug symbols, split off by the installation, in velmor-dbgsym
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/debug_package.cmake)
# recording a video runs ffmpeg
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
include(CPack)

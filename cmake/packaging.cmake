# Installing and packaging the show.
#
# cmake --install puts the show directory as it stands in lib/velmor (with velmor-lab), the
# `velmor` start command (which changes to the show directory and starts the launcher; it also
# answers --help and --version) and a velmor-lab link in bin, the desktop entry and the icons cut
# from the show's logo, and the licence and README in share/doc/velmor.
#
# `cpack -G DEB` (in the build folder) makes velmor_VERSION_ARCH.deb for /usr, its library
# dependencies found by dpkg-shlibdeps and named by package.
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
configure_file(${CMAKE_SOURCE_DIR}/scripts/velmor ${CMAKE_BINARY_DIR}/velmor-start @ONLY)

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
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${VELMOR_INSTALL_DOC_DIR})

# The Debian package. cpack packages the build as it stands (build first): installing does not
# build everything again, so packaging never races a build running in the same tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmor)
set(CPACK_PACKAGE_VERSION ${VELMOR_VERSION})
set(CPACK_PACKAGE_VENDOR "The Velmor developers")
set(CPACK_PACKAGE_CONTACT "The Velmor developers <developers@velmor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mid-1990s PC demo: real-time effects, scroll text and music")
set(CPACK_PACKAGE_DESCRIPTION "Velmor is a demo of the mid-1990s brought back to life on a small virtual PC: \
a sound menu in text mode, real-time 3D and colour effects beside pages of scroll text, credits on a large \
picture, an end scroller and an end screen, all timed on its own module music.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# the text screen's fonts are read from the console font folder
set(CPACK_DEBIAN_PACKAGE_DEPENDS console-data)
# recording a video runs ffmpeg
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
include(CPack)

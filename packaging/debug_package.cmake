# Run by cpack once the package's files are staged (CPACK_PRE_BUILD_SCRIPTS): moves the debug
# symbols that the installation split off (usr/lib/debug) out of the package into a package of
# their own, velmor-dbgsym_VERSION_ARCH.ddeb beside the package, as Debian builds them.
set(staged ${CPACK_TEMPORARY_DIRECTORY})
if(NOT IS_DIRECTORY ${staged}/usr/lib/debug)
  message(FATAL_ERROR "no debug symbols staged in ${staged}/usr/lib/debug")
endif()
set(tree ${CPACK_TOPLEVEL_DIRECTORY}/velmor-dbgsym)
file(REMOVE_RECURSE ${tree})
file(MAKE_DIRECTORY ${tree}/DEBIAN ${tree}/usr/lib ${tree}/usr/share/doc)
file(RENAME ${staged}/usr/lib/debug ${tree}/usr/lib/debug)
file(CREATE_LINK velmor ${tree}/usr/share/doc/velmor-dbgsym SYMBOLIC)

file(GLOB_RECURSE debugFiles RELATIVE ${tree} ${tree}/usr/lib/debug/*.debug)
list(SORT debugFiles)
set(buildIds)
set(md5sums "")
foreach(debug IN LISTS debugFiles)
  string(REGEX REPLACE "^usr/lib/debug/\\.build-id/([0-9a-f]+)/([0-9a-f]+)\\.debug$" "\\1\\2" id "${debug}")
  list(APPEND buildIds ${id})
  file(MD5 ${tree}/${debug} sum)
  string(APPEND md5sums "${sum}  ${debug}\n")
endforeach()
list(JOIN buildIds " " buildIds)
file(WRITE ${tree}/DEBIAN/md5sums "${md5sums}")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND du -sk ${tree}/usr OUTPUT_VARIABLE size)
string(REGEX MATCH "^[0-9]+" size "${size}")
set(version ${CPACK_PACKAGE_VERSION})
file(WRITE ${tree}/DEBIAN/control
"Package: velmor-dbgsym
Source: velmor
Version: ${version}
Auto-Built-Package: debug-symbols
Architecture: ${arch}
Maintainer: ${CPACK_PACKAGE_CONTACT}
Installed-Size: ${size}
Depends: velmor (= ${version})
Section: debug
Priority: optional
Description: debug symbols for velmor
Build-Ids: ${buildIds}
")
set(ddeb ${CPACK_PACKAGE_DIRECTORY}/velmor-dbgsym_${version}_${arch}.ddeb)
execute_process(COMMAND fakeroot dpkg-deb --root-owner-group -Zxz --build ${tree} ${ddeb} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${tree} ${ddeb} RESULT_VARIABLE rc OUTPUT_QUIET)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb could not build ${ddeb}")
endif()
file(REMOVE_RECURSE ${tree})
message(STATUS "CPack: - debug symbols: ${ddeb}")

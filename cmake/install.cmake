# What `cmake --install` puts where, and the Debian package CPack makes of it
# (`cpack -G DEB` in a Release build directory; scripts/package does that and
# checks the package with lintian).
#
#   bin/                         the door and the sysop's commands
#   share/man/man1/              raffleton(1), and the commands' pages, which
#                                point to it
#   share/doc/raffleton/         the sysop's guide, the wiring guide, the
#                                Debian copyright and changelog
#   share/doc/raffleton/examples the example contest, sample drop files, and a
#                                configuration with notes for each BBS
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(raffleton_doc_perms OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The sysop's commands. tribbs_fixture, which makes the tests' TriBBS
# directory, is built but not installed.
set(raffleton_tools rtcheck rtreport tribbs_list)
install(TARGETS raffleton ${raffleton_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages go out compressed, as Debian has them. The commands' pages are
# one-line redirections to raffleton(1), which describes them.
find_program(GZIP gzip REQUIRED)
set(man_dir ${PROJECT_BINARY_DIR}/man)
set(man_pages)
add_custom_command(
  OUTPUT ${man_dir}/raffleton.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
  COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/docs/raffleton.1 > ${man_dir}/raffleton.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/raffleton.1
  VERBATIM)
list(APPEND man_pages ${man_dir}/raffleton.1.gz)
foreach(tool ${raffleton_tools})
  add_custom_command(
    OUTPUT ${man_dir}/${tool}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${CMAKE_COMMAND} -E echo ".so man1/raffleton.1" > ${man_dir}/${tool}.1
    COMMAND ${GZIP} -9nf ${man_dir}/${tool}.1
    VERBATIM)
  list(APPEND man_pages ${man_dir}/${tool}.1.gz)
endforeach()

# The Debian changelog, compressed as the policy wants it.
add_custom_command(
  OUTPUT ${man_dir}/changelog.gz
  COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${man_dir}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(raffleton_docs ALL DEPENDS ${man_pages} ${man_dir}/changelog.gz)

install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 PERMISSIONS ${raffleton_doc_perms})
install(FILES docs/SYSOP.md docs/WIRING.md README.md packaging/copyright ${man_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} PERMISSIONS ${raffleton_doc_perms})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILE_PERMISSIONS ${raffleton_doc_perms}
        DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS}
        PATTERN .gitattributes EXCLUDE)

# ---- the Debian package
set(RAFFLETON_MAINTAINER "Raffleton developers <raffleton@example.org>"
    CACHE STRING "The Debian package's maintainer, as Name <address>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME raffleton)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${RAFFLETON_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door that runs a prize-drawing contest")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${RAFFLETON_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link with, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The door loads the curses library only for a sysop's terminal, so the
# link does not name it: the package does.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libncursesw6 (>= 6)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack puts the summary first and indents these lines; an empty line
# becomes the paragraph mark.
set(CPACK_PACKAGE_DESCRIPTION
    "Raffleton is a door program for bulletin board systems on Linux. Inside the
contest window each caller registers once and takes tickets within daily,
weekly, monthly and contest limits; after the last day the first visit draws
the winner, and on a TriBBS board posts a notice to the winner.

It reads the drop files of many BBS packages (DOOR.SYS, DOOR32.SYS,
DORINFO1.DEF, CALLINFO.BBS, SFDOORS.DAT, CHAIN.TXT, TRIBBS.SYS, PCBOARD.SYS)
and takes the caller on a serial port, standard input and output, an
inherited socket or a telnet connection. The package holds the door, the
sysop's report and check commands, a manual page and examples for several
BBS packages.")
include(CPack)

# What `cmake --install` puts where, and the Debian package that scripts/package makes of it (cpack -G DEB).
include(GNUInstallDirs)

# Relative to the prefix: /usr gives the folder Debian's systemd reads packaged units from.
set(TENVO_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING "Folder of tenvo.service and tenvo.timer")

install(TARGETS tenvo tenvo-cipher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/QUORBELA.INI.example ${CMAKE_SOURCE_DIR}/db/schema.sql
              ${CMAKE_SOURCE_DIR}/db/grants.sql DESTINATION ${CMAKE_INSTALL_DATADIR}/tenvo)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/systemd/tenvo.service ${CMAKE_SOURCE_DIR}/packaging/systemd/tenvo.timer
        DESTINATION ${TENVO_SYSTEMD_UNIT_DIR})

# Manual pages, compressed as Debian wants them.
foreach(page tenvo.1 tenvo-cipher.1)
  set(page_gz ${CMAKE_BINARY_DIR}/${page}.gz)
  add_custom_command(OUTPUT ${page_gz} COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/man/${page} > ${page_gz}
                     DEPENDS ${CMAKE_SOURCE_DIR}/packaging/man/${page} VERBATIM)
  list(APPEND tenvo_man_pages ${page_gz})
endforeach()
add_custom_target(tenvo_man_pages ALL DEPENDS ${tenvo_man_pages})
install(FILES ${tenvo_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's documentation folder: the README, and the copyright and changelog files that every
# Debian package carries there (the changelog compressed, as Debian wants it).
set(tenvo_changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${tenvo_changelog_gz}
                   COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/debian/changelog > ${tenvo_changelog_gz}
                   DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
add_custom_target(tenvo_changelog ALL DEPENDS ${tenvo_changelog_gz})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${tenvo_changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tenvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tenvo developers <tenvo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nightly overdue notices, reminders and birthday greetings by e-mail")
set(CPACK_PACKAGE_DESCRIPTION "Tenvo runs once a night against a library's PostgreSQL database: it mails
overdue notices, due-date reminders and birthday greetings, and records
every outcome in a run-log table. The package installs the program, the
credential tool tenvo-cipher, a systemd service and timer (not enabled),
the database schema and grants, and an example settings file.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the binaries themselves (dpkg-shlibdeps); adduser is for the maintainer script,
# the font for the print file (fontconfig finds it when the letters are laid out, not the linker).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/prerm ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# What `cmake --install` puts where, and the Debian package that scripts/package makes of it (cpack -G DEB).
include(GNUInstallDirs)

# Relative to the prefix: /usr gives the folder Debian's systemd reads packaged units from.
set(TENVO_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING "Folder of tenvo.service and tenvo.timer")

install(TARGETS tenvo tenvo-cipher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/db/schema.sql ${CMAKE_SOURCE_DIR}/db/grants.sql
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tenvo)
# The settings folder: /etc/tenvo under the prefix /usr. Only the example is installed, as a conffile;
# the administrator makes QUORBELA.INI from it.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/QUORBELA.INI.example DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/tenvo)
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

# The package's documentation folder: the README with the doc/ pages it links to, the examples, and the
# copyright, changelog and NEWS files that every Debian package carries there (compressed, as Debian
# wants them; NEWS.Debian is what apt-listchanges shows on an upgrade).
foreach(news changelog NEWS)
  set(news_gz ${CMAKE_BINARY_DIR}/${news}.gz)
  add_custom_command(OUTPUT ${news_gz} COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/debian/${news} > ${news_gz}
                     DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/${news} VERBATIM)
  list(APPEND tenvo_news ${news_gz})
endforeach()
add_custom_target(tenvo_changelog ALL DEPENDS ${tenvo_news})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
              ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_BINARY_DIR}/NEWS.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME NEWS.Debian.gz)
file(GLOB tenvo_doc_pages ${CMAKE_SOURCE_DIR}/doc/*.md)
install(FILES ${tenvo_doc_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/examples/tenvo.cron
              ${CMAKE_SOURCE_DIR}/packaging/examples/tenvo-failure-mail.service
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tenvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tenvo developers <tenvo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nightly overdue notices, reminders and birthday greetings by e-mail")
set(CPACK_PACKAGE_DESCRIPTION "Tenvo runs once a night against a library's PostgreSQL database: it mails
overdue notices, due-date reminders and birthday greetings, and records
every outcome in a run-log table. The package installs the program, the
credential tool tenvo-cipher, a sandboxed systemd service and a timer (not
enabled), the database schema and grants, and an example settings file in
/etc/tenvo.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the binaries themselves (dpkg-shlibdeps); adduser is for the maintainer script,
# the font for the print file (fontconfig finds it when the letters are laid out, not the linker).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm ${CMAKE_SOURCE_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

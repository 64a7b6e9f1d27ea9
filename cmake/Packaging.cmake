# What `cmake --install` puts in place, and the Debian package built from it.

install(FILES packaging/quintara.desktop packaging/quintara-demo.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES app/icons/quintara.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES packaging/org.orvelle.quintara.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# udev reads rules only from /usr/lib, /etc and /run: the package installs under
# /usr/lib; other prefixes keep a copy that the user copies to /etc/udev/rules.d.
install(FILES packaging/70-quintara.rules
        DESTINATION lib/udev/rules.d)
# The recorder as a systemd user service, one instance per bath serial.
configure_file(packaging/quintara-record@.service.in ${PROJECT_BINARY_DIR}/quintara-record@.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quintara-record@.service
        DESTINATION lib/systemd/user)

# The manual pages and the Debian changelog, compressed as Debian has them:
# gzip -9n keeps no name or time in the header, so a build gives the same bytes.
find_program(QUINTARA_GZIP gzip REQUIRED)
set(QUINTARA_COMPRESSED_DOCS)
foreach(page quintara.1 quintara-demo.1 quintara-record.1 changelog)
  if(page STREQUAL "changelog")
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog)
  else()
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/packaging/man/${page})
  endif()
  set(copy ${PROJECT_BINARY_DIR}/docs/${page})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${QUINTARA_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${page}"
    VERBATIM)
  list(APPEND QUINTARA_COMPRESSED_DOCS ${copy}.gz)
endforeach()
add_custom_target(quintara_docs ALL DEPENDS ${QUINTARA_COMPRESSED_DOCS})
install(FILES ${PROJECT_BINARY_DIR}/docs/quintara.1.gz ${PROJECT_BINARY_DIR}/docs/quintara-demo.1.gz
              ${PROJECT_BINARY_DIR}/docs/quintara-record.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${PROJECT_BINARY_DIR}/docs/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quintara)
# Where bash-completion looks for a command's completion: a file named after it.
install(FILES packaging/quintara-record.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME quintara-record)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quintara)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Orvelle)
set(CPACK_PACKAGE_CONTACT "Quintara maintainers <quintara@orvelle.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor and control a laboratory thermostat bath over USB")
set(CPACK_PACKAGE_DESCRIPTION
"Quintara connects to a laboratory thermostat bath over USB HID, polls it and
shows its temperature, readiness, setpoint and alarms. It records and plots the
readings, saves and opens CSV records, prints and copies the plot, and offers a
console for raw commands. It can publish the live readings on an MQTT broker.
English and Russian. quintara-demo runs it with a simulated bath.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Found by dpkg-shlibdeps in what the programs link; Qt WebSockets only through
# Qt HttpServer, and named so that the web server's whole stack is in the list.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6websockets6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# Installation and the Debian package (cpack, or the "package" target): the program, the
# simulator, the systemd unit and the help pages. The package creates the system user
# "opckvrn" and its application folder /var/lib/opckvrn (postinst).
include(GNUInstallDirs)

install(TARGETS opckvrn kvrnsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# opckvrn@NAME runs a further project of the host from /var/lib/opckvrn/NAME.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/opckvrn.service
              ${CMAKE_SOURCE_DIR}/packaging/opckvrn@.service
        DESTINATION lib/systemd/system)
# Alert rules for the Prometheus that scrapes the servers' metrics.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/opckvrn-alerts.yml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/opckvrn)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The first settings file of a new installation (postinst copies it once): anonymous OPC UA
# clients read but do not write.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/OPCTKVRN.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/opckvrn)
# The help pages are built into the program too; installed, they read without it.
if(EXISTS ${CMAKE_SOURCE_DIR}/server/resources/help)
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/server/resources/help/
            DESTINATION ${CMAKE_INSTALL_DOCDIR}/help)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME opckvrn)
set(CPACK_PACKAGE_VENDOR "OPCKVRN")
set(CPACK_PACKAGE_CONTACT "OPCKVRN maintainers <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "OPC UA server for KVRN telecontrol devices polled over HTTP")
set(CPACK_PACKAGE_DESCRIPTION
    "Polls KVRN telecontrol RTUs over HTTP and publishes their variables, kept in project \
files, through its own OPC UA server. Runs as the systemd service opckvrn; includes the device \
simulator kvrnsim.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/postinst ${CMAKE_SOURCE_DIR}/packaging/prerm
    ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)

# The program on the machine. `cmake --install build` (as root) sets a machine
# up: the program, its launcher and the default files in /opt/tvk, the udev
# rule that gives the board's firmware-update device to the user at the seat,
# and the entry that starts the launcher in the machine's graphical session.
# `cpack -G DEB` in the build folder makes the same as a Debian package that
# depends on the runtime libraries (found by dpkg-shlibdeps), the fonts and
# dfu-util.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "Installation root" FORCE)
endif()

set(TVK_INSTALL_DIR "opt/tvk")
cmake_path(APPEND CMAKE_INSTALL_PREFIX "${TVK_INSTALL_DIR}" OUTPUT_VARIABLE TVK_INSTALLED_DIR)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tvk-autostart.desktop.in
               ${CMAKE_BINARY_DIR}/tvk-autostart.desktop @ONLY)

install(TARGETS tvk RUNTIME DESTINATION ${TVK_INSTALL_DIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/service/tvk-launcher.sh DESTINATION ${TVK_INSTALL_DIR})
# The default working folder: settings in db/, logs in logs/ (logging on).
install(DIRECTORY DESTINATION ${TVK_INSTALL_DIR}/default/db)
install(DIRECTORY DESTINATION ${TVK_INSTALL_DIR}/default/logs)
install(FILES ${PROJECT_SOURCE_DIR}/service/70-tvk-dfu.rules DESTINATION lib/udev/rules.d)
install(FILES ${CMAKE_BINARY_DIR}/tvk-autostart.desktop DESTINATION etc/xdg/autostart
        RENAME tvk.desktop)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tvk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Service <service@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Balancing machine operator and service program")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries: the tool that flashes the board, the faces the
# screens and protocols are drawn with, and udev for the rule.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "dfu-util, udev, fonts-roboto-unhinted, fonts-crosextra-carlito, fonts-paratype")
include(CPack)

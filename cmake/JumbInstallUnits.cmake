# Install-time step of JumbSystemd.cmake. In: CMAKE_INSTALL_PREFIX (the final
# prefix), JUMB_SYSTEMD_UNIT_DIR (may be empty or relative to the prefix),
# JUMB_INSTALL_BINDIR, JUMB_UNIT_SOURCES (the systemd/ folder).
#
# The folder, unless given: /lib/systemd/system for the prefix /usr, where
# Debian's packages put their units; <prefix>/lib/systemd/system for any other
# prefix (/usr/local/lib/systemd/system is on systemd's search path too).

set(unit_dir "${JUMB_SYSTEMD_UNIT_DIR}")
if(NOT unit_dir)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(unit_dir /lib/systemd/system)
  else()
    set(unit_dir lib/systemd/system)
  endif()
endif()
if(NOT IS_ABSOLUTE "${unit_dir}")
  set(unit_dir "${CMAKE_INSTALL_PREFIX}/${unit_dir}")
endif()
set(JUMBMAIN "${JUMB_INSTALL_BINDIR}/jumbmain")
if(NOT IS_ABSOLUTE "${JUMBMAIN}")
  set(JUMBMAIN "${CMAKE_INSTALL_PREFIX}/${JUMBMAIN}")
endif()

# The service is configured in memory and written straight to its place:
# nothing is written in the build folder, so installs to several prefixes
# may run at once.
file(READ "${JUMB_UNIT_SOURCES}/jumbmain-event@.service.in" service)
string(CONFIGURE "${service}" service @ONLY)
set(service_file "${unit_dir}/jumbmain-event@.service")
message(STATUS "Installing: ${service_file}")
file(WRITE "$ENV{DESTDIR}${service_file}" "${service}")
file(CHMOD "$ENV{DESTDIR}${service_file}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${service_file}")

file(INSTALL "${JUMB_UNIT_SOURCES}/jumbmain-event@.timer"
     DESTINATION "${unit_dir}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

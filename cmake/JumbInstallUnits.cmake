# Install-time step of JumbSystemd.cmake. In: CMAKE_INSTALL_PREFIX (the final
# prefix), JUMB_SYSTEMD_UNIT_DIR (may be empty or relative to the prefix),
# JUMB_PC_UNIT_DIR and JUMB_PC_PREFIX (systemd's folder and prefix from its
# pkg-config file, or empty), JUMB_INSTALL_BINDIR, JUMB_UNIT_SOURCES (the
# systemd/ folder).
#
# The folder, unless given: systemd's own for an install to systemd's
# prefix; under any other prefix the same path below that prefix (so
# /lib/systemd/system and /usr/lib/systemd/system both become
# <prefix>/lib/systemd/system, which systemd searches for /usr/local);
# <prefix>/lib/systemd/system when pkg-config knows no systemd.

set(unit_dir "${JUMB_SYSTEMD_UNIT_DIR}")
if(NOT unit_dir)
  set(unit_dir lib/systemd/system)
  if(JUMB_PC_UNIT_DIR)
    if(CMAKE_INSTALL_PREFIX STREQUAL JUMB_PC_PREFIX)
      set(unit_dir "${JUMB_PC_UNIT_DIR}")
    else()
      string(LENGTH "${JUMB_PC_PREFIX}/" prefix_length)
      string(SUBSTRING "${JUMB_PC_UNIT_DIR}" 0 ${prefix_length} head)
      if(JUMB_PC_PREFIX AND head STREQUAL "${JUMB_PC_PREFIX}/")
        string(SUBSTRING "${JUMB_PC_UNIT_DIR}" ${prefix_length} -1 unit_dir)
      else()
        string(REGEX REPLACE "^/+" "" unit_dir "${JUMB_PC_UNIT_DIR}")
      endif()
    endif()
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

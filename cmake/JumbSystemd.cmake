# The systemd units of the nightly check (systemd/): the timer as it is, the
# service with the installed program's full path in ExecStart. Both are
# written at install time, when the prefix is final (`cmake --install
# --prefix`, or /usr in the package build), by JumbInstallUnits.cmake.
#
# Their folder, unless JUMB_SYSTEMD_UNIT_DIR names one, is the one systemd's
# pkg-config file names (systemdsystemunitdir: /lib/systemd/system on
# Debian 12, /usr/lib/systemd/system on Debian 13) for an install to that
# file's own prefix, and the same folder under any other install prefix.

set(JUMB_SYSTEMD_UNIT_DIR "" CACHE PATH
    "Where to install the systemd units (empty: systemd's own folder, from pkg-config systemd)")

set(jumb_pc_unit_dir "")
set(jumb_pc_prefix "")
if(NOT JUMB_SYSTEMD_UNIT_DIR)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_get_variable(jumb_pc_unit_dir systemd systemdsystemunitdir)
    pkg_get_variable(jumb_pc_prefix systemd prefix)
  endif()
  if(NOT jumb_pc_unit_dir)
    message(STATUS "systemd's pkg-config file not found: the units go to <prefix>/lib/systemd/system")
  endif()
endif()

install(CODE "
  set(JUMB_SYSTEMD_UNIT_DIR \"${JUMB_SYSTEMD_UNIT_DIR}\")
  set(JUMB_PC_UNIT_DIR \"${jumb_pc_unit_dir}\")
  set(JUMB_PC_PREFIX \"${jumb_pc_prefix}\")
  set(JUMB_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(JUMB_UNIT_SOURCES \"${PROJECT_SOURCE_DIR}/systemd\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/JumbInstallUnits.cmake)

# The systemd units of the nightly check (systemd/): the timer as it is, the
# service with the installed program's full path in ExecStart. Both are
# written at install time, when the prefix is final (`cmake --install
# --prefix`, or /usr in CPack's package), by JumbInstallUnits.cmake.

set(JUMB_SYSTEMD_UNIT_DIR "" CACHE PATH
    "Where to install the systemd units (empty: /lib/systemd/system for the prefix /usr, <prefix>/lib/systemd/system for any other)")

install(CODE "
  set(JUMB_SYSTEMD_UNIT_DIR \"${JUMB_SYSTEMD_UNIT_DIR}\")
  set(JUMB_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(JUMB_UNIT_SOURCES \"${PROJECT_SOURCE_DIR}/systemd\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/JumbInstallUnits.cmake)

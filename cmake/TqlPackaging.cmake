# What the install rules of the build API do not cover, and the Debian
# packages of the suite. Included once every folder is read.
#
# Packages (cpack -G DEB in the build folder, or scripts/package), one per
# install component:
#   tql-common     the shared libraries the server, the panel, the plug-ins
#                  and the designers all use
#   tql-plugins    the device and service plug-ins (TQ_Plugins), which the
#                  server and the designers load
#   tql-server     the automation server, the cloud relay, the script
#                  runner, the service unit, the demo package and its device
#                  simulator, the panel's update package (panel-update/)
#                  and packages/Panor_remote/, a link to the folder of
#                  client packages in the service's state folder
#   tql-panel      the operator panel
#   tql-designers  the system designer, the project designer, the device
#                  workbench, the libraries only they use, and the Qt
#                  Designer collections
# Depends come from the binaries (dpkg-shlibdeps) and, between the suite's
# own packages, from the components' dependencies with the same version.
# Each installed program has its manual page (packaging/man).

# ---- The panel's update package ----------------------------------------------------

# The file name the server's catalogue parses (TQPackages): the product and
# version, the operating system as the catalogue names it, and the
# architecture as Qt names the build's (QSysInfo::buildCpuArchitecture).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(TQL_PANEL_PACKAGE_ARCH x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(TQL_PANEL_PACKAGE_ARCH arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
  set(TQL_PANEL_PACKAGE_ARCH i386)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  set(TQL_PANEL_PACKAGE_ARCH arm)
else()
  set(TQL_PANEL_PACKAGE_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(TQL_PANEL_PACKAGE_BASE TQL_Panor_${PROJECT_VERSION}_${CMAKE_SYSTEM_NAME}_${TQL_PANEL_PACKAGE_ARCH})
set(TQL_PANEL_PACKAGE ${CMAKE_BINARY_DIR}/packages/${TQL_PANEL_PACKAGE_BASE}.tar.gz)

# The panel as installed (its program and the common libraries it loads),
# stripped, in one folder named like the file: unpacked anywhere,
# bin/TQL_Panor runs with the system's Qt. Packed reproducibly (names
# sorted, owner root, every time SOURCE_DATE_EPOCH or 0, no time in the
# gzip header). Not in the build's own bin/packages/Panor_remote/, so the
# build's server offers no update to the panels of the tests; installed in
# panel-update/, not in the folder the server offers from, so a fresh
# install offers no panel the version it already runs (an administrator
# copies it there for panels of older versions).
get_property(_tql_installed GLOBAL PROPERTY TQL_INSTALLED_TARGETS)
set(_tql_panel_inputs)
foreach(target ${_tql_installed})
  get_target_property(component ${target} TQL_INSTALL_COMPONENT)
  if(component STREQUAL "common" OR component STREQUAL "panel")
    list(APPEND _tql_panel_inputs ${target})
  endif()
endforeach()
add_custom_command(
  OUTPUT ${TQL_PANEL_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSTAGE=${CMAKE_BINARY_DIR}/packages/stage
          -DSUITE_DIR=${TQL_INSTALL_SUITEDIR} -DNAME=${TQL_PANEL_PACKAGE_BASE} -DOUTPUT=${TQL_PANEL_PACKAGE}
          -P ${PROJECT_SOURCE_DIR}/cmake/TqlPanelPackage.cmake
  DEPENDS ${_tql_panel_inputs} tql_translations ${PROJECT_SOURCE_DIR}/cmake/TqlPanelPackage.cmake
  COMMENT "Writing the panel's update package ${TQL_PANEL_PACKAGE_BASE}.tar.gz"
  VERBATIM)
add_custom_target(tql_panel_package ALL DEPENDS ${TQL_PANEL_PACKAGE})
install(FILES ${TQL_PANEL_PACKAGE} DESTINATION ${TQL_INSTALL_UPDATEDIR} COMPONENT server)

# ---- The folder of client packages ------------------------------------------------

# Where the server looks (beside its program). A system install (prefix /usr)
# keeps local data out of /usr: the folder is a link, owned by the package,
# to the one the package makes in the service's state folder; an install
# elsewhere gets an empty folder of its own.
install(CODE "
  set(folder \"\${CMAKE_INSTALL_PREFIX}/${TQL_INSTALL_PACKAGESDIR}\")
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    get_filename_component(parent \"\$ENV{DESTDIR}\${folder}\" DIRECTORY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${folder} -> ${TQL_SYSTEM_PACKAGESDIR}\")
    file(MAKE_DIRECTORY \"\${parent}\")
    file(REMOVE \"\$ENV{DESTDIR}\${folder}\")
    file(CREATE_LINK \"${TQL_SYSTEM_PACKAGESDIR}\" \"\$ENV{DESTDIR}\${folder}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${folder}\")
  else()
    message(STATUS \"Installing: \$ENV{DESTDIR}\${folder}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${folder}\")
  endif()"
  COMPONENT server)

# ---- The server's service and the demo's devices ----------------------------------

# Written at install time, straight into their place (two installs at once
# share no file): the units name the installed programs by the prefix the
# suite is installed under. tql-demo.service runs the demo's simulator for
# the service (not enabled).
install(CODE "
  set(TQL_SERVER \"\${CMAKE_INSTALL_PREFIX}/${TQL_INSTALL_BINDIR}/TQL_Server\")
  set(TQL_LINKED_SERVER \"\${CMAKE_INSTALL_PREFIX}/${TQL_INSTALL_LINKDIR}/TQL_Server\")
  set(TQL_DEMO_DEVICE \"\${CMAKE_INSTALL_PREFIX}/${TQL_INSTALL_BINDIR}/tql_demo_device\")
  foreach(name tql-server tql-demo)
    set(unit \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/\${name}.service\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${unit}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/\${name}.service.in\" \"\$ENV{DESTDIR}\${unit}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")
  endforeach()"
  COMPONENT server)

# ---- Debian packages -----------------------------------------------------------------

set(TQL_DEB_COMPONENTS common plugins server panel designers)
set(TQL_DEB_MAINTAINER "TQL developers <tql@example.org>")
string(TIMESTAMP TQL_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP TQL_DEB_YEAR "%Y" UTC)
find_program(TQL_GZIP gzip)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tql)
set(CPACK_PACKAGE_VENDOR "TQL")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TQL_DEB_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/deb)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${TQL_DEB_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The suite's own libraries, as dpkg-shlibdeps finds them while it reads the
# binaries; the Depends on them are the components' own below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_COMPONENT_PLUGINS_DEPENDS common)
set(CPACK_COMPONENT_SERVER_DEPENDS common plugins)
set(CPACK_COMPONENT_PANEL_DEPENDS common)
set(CPACK_COMPONENT_DESIGNERS_DEPENDS common plugins)

# The first line is the synopsis; CPack indents the lines after it.
set(CPACK_DEBIAN_COMMON_DESCRIPTION "TQL building automation - common libraries
The shared libraries of the TQL building-automation suite (platform and
toolkit layer, panel widgets, common library, script runtime, form loader,
designer tools), used by the automation server, the operator panel, the
plug-ins and the designer tools.")
set(CPACK_DEBIAN_PLUGINS_DESCRIPTION "TQL building automation - device and service plug-ins
The plug-in libraries that the TQL automation server and the designer
tools load: DALI, the RS-485 module families, Modbus RTU, the meter
readout, MQTT and Zigbee2MQTT, Telegram, HTTP, cron, weather, Arduino,
and the bus and gateway blocks.")
set(CPACK_DEBIAN_SERVER_DESCRIPTION "TQL building automation - automation server
The TQL automation server (TQL_Server) with its systemd service, the
cloud relay, the headless script runner, the demo project package with its
device simulator, and the operator panel's update package, which the
server offers to panels once the administrator puts it into the folder of
client packages.")
set(CPACK_DEBIAN_PANEL_DESCRIPTION "TQL building automation - operator panel
The operator-panel client (TQL_Panor), which finds TQL automation servers
on the network or through the cloud relay and shows and mirrors the
project's panel form.")
set(CPACK_DEBIAN_DESIGNERS_DESCRIPTION "TQL building automation - designer tools
The system designer (tql_architect), the server project designer
(tql_studio), the device workbench (tql_devbench), the toolkit libraries
only they use, and the Qt Designer collections of every widget library.")

# Besides what the binaries need: Qt's SQLite driver, which the variables
# and history stores and the device database load at run time by name.
set(CPACK_DEBIAN_COMMON_PACKAGE_DEPENDS "libqt5sql5-sqlite")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser")
# The demo's serial line is a socat pseudo-terminal pair; a server on real
# buses needs none.
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "socat")
# The panel's window and popups are set in DejaVu Sans.
set(CPACK_DEBIAN_PANEL_PACKAGE_RECOMMENDS "fonts-dejavu-core")
# The project designer edits forms in Qt Designer.
set(CPACK_DEBIAN_DESIGNERS_PACKAGE_RECOMMENDS "qttools5-dev-tools")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/prerm
    ${PROJECT_SOURCE_DIR}/packaging/postrm)

foreach(component ${TQL_DEB_COMPONENTS})
  string(TOUPPER ${component} upper)
  set(TQL_DEB_PACKAGE tql-${component})
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${TQL_DEB_PACKAGE})
  # Each package's copyright file and changelog, as Debian wants them.
  set(doc ${CMAKE_BINARY_DIR}/packaging/${TQL_DEB_PACKAGE})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${doc}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${doc}/changelog @ONLY)
  if(TQL_GZIP)
    execute_process(COMMAND ${TQL_GZIP} -9nf ${doc}/changelog)
    install(FILES ${doc}/changelog.gz DESTINATION share/doc/${TQL_DEB_PACKAGE} COMPONENT ${component})
  endif()
  install(FILES ${doc}/copyright DESTINATION share/doc/${TQL_DEB_PACKAGE} COMPONENT ${component})
endforeach()

# The manual pages of the installed programs, by the package of each.
set(TQL_MAN_PAGES
  server TQL_Server server tql_relay server tql_script_run server tql_demo_device
  panel TQL_Panor
  designers tql_architect designers tql_studio designers tql_devbench)
while(TQL_MAN_PAGES)
  list(POP_FRONT TQL_MAN_PAGES component program)
  set(page ${CMAKE_BINARY_DIR}/packaging/man/${program}.1)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/man/${program}.1.in ${page} @ONLY)
  if(TQL_GZIP)
    execute_process(COMMAND ${TQL_GZIP} -9nf ${page})
    install(FILES ${page}.gz DESTINATION ${TQL_INSTALL_MANDIR} COMPONENT ${component})
  else()
    install(FILES ${page} DESTINATION ${TQL_INSTALL_MANDIR} COMPONENT ${component})
  endif()
endwhile()

include(CPack)

# Install rules and the Debian package (CPack DEB) for the architecture being built:
# amd64 natively, armhf and arm64 with cmake/toolchain-armhf.cmake and
# cmake/toolchain-arm64.cmake. scripts/package builds all three.
#
# The package holds the programs, the man pages, the documents, the settings file
# /etc/vorq/vorq.conf (a conffile), the package's defaults /usr/share/vorq/vorq.conf
# (not a conffile: an upgrade brings new defaults without dpkg asking about edited
# settings) and the systemd unit /lib/systemd/system/vorq.service.
# Its maintainer scripts (packaging/debian/) create the home /var/lib/vorq, enable and
# start the unit where systemd runs (it waits for the token), restart it after an
# upgrade, and stop it on removal. Where another service manager runs, the administrator
# registers the service with `vorq -config /var/lib/vorq -service install`; the scripts
# restart such a service after an upgrade and unregister it on removal.
include(GNUInstallDirs)

set(VORQ_PACKAGE_MAINTAINER "vorq maintainers <vorq@org.invalid>" CACHE STRING
    "Maintainer field of the Debian package")

install(TARGETS vorq RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
foreach(tool IN ITEMS vorq-scan vorq-store vorq-quarantine vorq-status)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
  endif()
endforeach()

# Debian keeps manual pages and changelogs compressed, without a time stamp in the
# gzip header so that two builds of the same sources give the same bytes.
set(_pkg_dir ${CMAKE_BINARY_DIR}/package)
set(_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorq)
function(vorq_gzip source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND gzip -9nc ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
endfunction()

string(TIMESTAMP _changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP _build_year "%Y" UTC)
file(CONFIGURE OUTPUT ${_pkg_dir}/changelog.Debian CONTENT
"vorq (${PROJECT_VERSION}-1) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${VORQ_PACKAGE_MAINTAINER}  ${_changelog_date}
")
file(CONFIGURE OUTPUT ${_pkg_dir}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: vorq

Files: *
Copyright: ${_build_year} the vorq developers
License: proprietary
 All rights reserved.
")

set(_package_files)
foreach(_page vorq.8 vorq-scan.8 vorq-store.8 vorq-quarantine.8 vorq-status.8)
  vorq_gzip(${CMAKE_SOURCE_DIR}/docs/${_page} ${_pkg_dir}/${_page}.gz)
  list(APPEND _package_files ${_pkg_dir}/${_page}.gz)
  install(FILES ${_pkg_dir}/${_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
endforeach()
vorq_gzip(${_pkg_dir}/changelog.Debian ${_pkg_dir}/changelog.Debian.gz)
list(APPEND _package_files ${_pkg_dir}/changelog.Debian.gz)
install(FILES ${_pkg_dir}/changelog.Debian.gz ${_pkg_dir}/copyright DESTINATION ${_doc_dir})
if(EXISTS ${CMAKE_SOURCE_DIR}/README.md)
  vorq_gzip(${CMAKE_SOURCE_DIR}/README.md ${_pkg_dir}/README.md.gz)
  list(APPEND _package_files ${_pkg_dir}/README.md.gz)
  install(FILES ${_pkg_dir}/README.md.gz DESTINATION ${_doc_dir})
endif()
add_custom_target(vorq_package_files ALL DEPENDS ${_package_files})

# The settings file sits where the agent looks for it, outside the /usr prefix.
set(_debian_dir ${CMAKE_SOURCE_DIR}/packaging/debian)
install(FILES ${_debian_dir}/vorq.conf DESTINATION /etc/vorq PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${_debian_dir}/vendor.conf DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/vorq RENAME vorq.conf
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Maintainer scripts: the shell functions that tell whether the service is registered
# and running are written into each script that needs them (a maintainer script cannot
# rely on any other file of the package).
file(READ ${_debian_dir}/service-state.sh VORQ_SERVICE_STATE)
string(STRIP "${VORQ_SERVICE_STATE}" VORQ_SERVICE_STATE)
set(_control_extra ${_debian_dir}/conffiles ${_debian_dir}/postrm)
foreach(_script postinst prerm)
  configure_file(${_debian_dir}/${_script}.in ${_pkg_dir}/${_script} @ONLY)
  list(APPEND _control_extra ${_pkg_dir}/${_script})
endforeach()

# The Debian name of the target architecture (amd64, armhf, arm64), from the compiler's
# multiarch triplet, so a cross build is labelled for the machine it runs on.
set(_triplet)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(_triplet -t ${CMAKE_LIBRARY_ARCHITECTURE})
endif()
execute_process(COMMAND dpkg-architecture ${_triplet} -qDEB_HOST_ARCH
                OUTPUT_VARIABLE VORQ_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)

# The unit allows the system calls of the package's own architecture only, by systemd's
# name for it.
set(_syscall_arch_amd64 x86-64)
set(_syscall_arch_armhf arm)
set(_syscall_arch_arm64 arm64)
if(NOT DEFINED _syscall_arch_${VORQ_DEB_ARCH})
  message(FATAL_ERROR "no systemd system call architecture known for the Debian architecture ${VORQ_DEB_ARCH}")
endif()
set(VORQ_SYSCALL_ARCH ${_syscall_arch_${VORQ_DEB_ARCH}})
configure_file(${_debian_dir}/vorq.service.in ${_pkg_dir}/vorq.service @ONLY)
install(FILES ${_pkg_dir}/vorq.service DESTINATION /lib/systemd/system
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compliance agent that removes blacklisted software")
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_DESCRIPTION "vorq runs as a system service. It fetches a blacklist of forbidden software
from the organisation server, walks the local file system matching every
directory and entry against it, reports the findings and deletes them once
the report has been accepted. A small HTTP interface on the loopback address
lets local clients start a check and read the run status.

Where systemd runs, installing the package enables the service vorq, which
starts once the token is in /var/lib/vorq/logs/au (set the server in
/etc/vorq/vorq.conf first). Elsewhere register the service with
\"vorq -config /var/lib/vorq -service install\".")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VORQ_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORQ_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# deb-systemd-helper and deb-systemd-invoke, for the maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_control_extra})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

# Install rules and the Debian package (CPack DEB) for the architecture being built:
# amd64 natively, armhf with cmake/toolchain-armhf.cmake. scripts/package builds both.
#
# The package holds the programs, the man page and the documents. It has no unit file
# and no maintainer scripts: installing it starts nothing; the administrator registers
# the service with `vorq -service install -config DIR`.
include(GNUInstallDirs)

set(VORQ_PACKAGE_MAINTAINER "vorq maintainers <vorq@org.invalid>" CACHE STRING
    "Maintainer field of the Debian package")

install(TARGETS vorq RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
foreach(tool IN ITEMS vorq-scan vorq-store vorq-quarantine)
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
foreach(_page vorq.8 vorq-scan.8 vorq-store.8 vorq-quarantine.8)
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

# The Debian name of the target architecture (amd64, armhf), from the compiler's
# multiarch triplet, so a cross build is labelled for the machine it runs on.
set(_triplet)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(_triplet -t ${CMAKE_LIBRARY_ARCHITECTURE})
endif()
execute_process(COMMAND dpkg-architecture ${_triplet} -qDEB_HOST_ARCH
                OUTPUT_VARIABLE VORQ_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)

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

Installing the package starts nothing: register the service with
\"vorq -service install -config DIR\".")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VORQ_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORQ_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

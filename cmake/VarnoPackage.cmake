# The Debian packages, one per install component: `cpack` in the build
# directory writes them (packaging/README.md).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varno)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "varno workstation developers")
set(CPACK_PACKAGE_CONTACT "varno maintainers <maintainers@varno.example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(VARNO_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE varno)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Dependencies from the binaries themselves (dpkg-shlibdeps); our own
# libraries are found in their private directory.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VARNO_INSTALL_FULL_DIR})
# Packages for another architecture (scripts/cross-arm64): named for it, and
# their dependencies looked up in the root the build linked against, whose
# package index the script hands dpkg-shlibdeps.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSROOT)
  execute_process(
    COMMAND dpkg-architecture -qDEB_HOST_ARCH -t${CMAKE_LIBRARY_ARCHITECTURE}
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_SYSROOT}/lib/${CMAKE_LIBRARY_ARCHITECTURE}
    ${CMAKE_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
# Stripped binaries; their debugging information in -dbgsym packages.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
"workstation libraries of the medical-insurance service
libvarnostandard is the library a hospital information system (HIS) loads to
log the organisation and the operator in, read insurance cards, decode
electronic insurance certificates and post business and settlement
requests to the regional medical-insurance service. libqem-certificate
decodes the certificates.

This package holds both libraries, the camera library, the program that
shows their dialogs (varno-dialogs). The site's settings are
/etc/varno/manifest.json, made from a sample at installation, and the
files of /etc/varno/manifest.d/.")
# The dialog program needs a platform plugin to open any window; Qt only
# recommends them, and a site that installs without recommendations would
# get no dialog at all.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "qt6-qpa-plugins")

set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
"terminal declaration program and installation check
varnoTool declares this workstation to the medical-insurance service as a
terminal device of the site. varnoctl calls the library like a HIS, step
by step, and checks an installation (varnoctl doctor).")
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DESCRIPTION
"development files of the medical-insurance workstation libraries
Headers of libvarnostandard and libqem-certificate, their CMake packages
(find_package(varnostandard), find_package(qem-certificate)) and
pkg-config modules (varnostandard, qem-certificate), with the integration
and settings guides and HIS sessions in C, Python and Java (JNA) in
/usr/share/doc/libvarnostandard-dev/.")
set(CPACK_COMPONENT_DEV_DEPENDS runtime)

set(CPACK_DEBIAN_SIM_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_SIM_DESCRIPTION
"stand-in for the medical-insurance service, for HIS test suites
varno-service-sim answers the business and settlement requests of the
workstation library from a scenario file, on the local machine. The
card-reader simulators in /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/varno-sim/
answer card reads when linked beside the library. Example scenarios are in
/usr/share/varno-service-sim/scenarios/.")

# The components that have something to install in this build.
set(CPACK_COMPONENTS_ALL runtime dev)
if(TARGET varnoTool OR TARGET varnoctl)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
if(TARGET varno-service-sim)
  list(APPEND CPACK_COMPONENTS_ALL sim)
endif()

# Every package carries the copyright and a changelog in its documentation
# directory.
foreach(component ${CPACK_COMPONENTS_ALL})
  string(TOUPPER ${component} upper)
  set(package ${VARNO_PACKAGE_${component}})
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(VARNO_CHANGELOG_PACKAGE ${package})
  set(doc ${varno_staging_dir}/doc/${package})
  configure_file(${varno_packaging_dir}/changelog.in ${doc}/changelog.Debian
    @ONLY)
  execute_process(COMMAND gzip -9nf ${doc}/changelog.Debian
    RESULT_VARIABLE gzip_status)
  if(NOT gzip_status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${doc}/changelog.Debian")
  endif()
  install(FILES ${varno_packaging_dir}/copyright ${doc}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
    COMPONENT ${component})
endforeach()
configure_file(${varno_packaging_dir}/libvarnostandard.lintian-overrides.in
  ${varno_staging_dir}/lintian/${VARNO_PACKAGE_runtime} @ONLY)
install(FILES ${varno_staging_dir}/lintian/${VARNO_PACKAGE_runtime}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT runtime)
# The maintainer scripts make and remove the site's settings file, which is
# no conffile: an unattended upgrade must never stop at a question about it;
# and the shared log folder.
foreach(script postinst postrm)
  configure_file(${varno_packaging_dir}/${script}.in
    ${varno_staging_dir}/scripts/${script} @ONLY)
endforeach()
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${varno_staging_dir}/scripts/postinst ${varno_staging_dir}/scripts/postrm)

include(CPack)

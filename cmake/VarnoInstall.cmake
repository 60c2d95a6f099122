# Install rules and the Debian packages (packaging/README.md has the layout
# and the reasons for it).
#
# Everything a library loads, starts or reads lies beside it, so the two
# libraries, the camera library, the dialog program and the programs that
# read the same settings share one private directory owned by root. Its
# manifest.package.json is the package's (the version of these binaries);
# manifest.json and manifest.d are links to the site's settings in /etc.
include(CMakePackageConfigHelpers)

set(VARNO_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/varno)
set(VARNO_INSTALL_FULL_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/varno)
set(VARNO_SIM_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/varno-sim)
set(VARNO_CONFIG_FULL_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/varno)
set(VARNO_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake)
set(varno_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(varno_staging_dir ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${varno_staging_dir})

# Debian's names of the four packages, by component.
set(VARNO_PACKAGE_runtime libvarnostandard${VARNO_SOVERSION})
set(VARNO_PACKAGE_tool varno-tool)
set(VARNO_PACKAGE_dev libvarnostandard-dev)
set(VARNO_PACKAGE_sim varno-service-sim)
# The guides and examples for HIS developers; the sample settings name it.
set(VARNO_DEV_DOC_DIR ${CMAKE_INSTALL_FULL_DATADIR}/doc/${VARNO_PACKAGE_dev})

# Shared libraries are not programs: no execute bit.
set(varno_library_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# --- runtime: the libraries, the modules they load, the settings -----------
# The unversioned name is what a HIS loads with dlopen, so it belongs to the
# run-time package and not to the development one.
install(TARGETS varnostandard varno_camera
  EXPORT varnostandard
  LIBRARY DESTINATION ${VARNO_INSTALL_DIR}
    PERMISSIONS ${varno_library_permissions}
    COMPONENT runtime NAMELINK_COMPONENT runtime)
install(TARGETS qem_certificate
  EXPORT qem-certificate
  LIBRARY DESTINATION ${VARNO_INSTALL_DIR}
    PERMISSIONS ${varno_library_permissions}
    COMPONENT runtime NAMELINK_COMPONENT runtime)
set_target_properties(varno_camera PROPERTIES EXPORT_NAME varno-camera)
set_target_properties(qem_certificate PROPERTIES EXPORT_NAME qem-certificate)
# The dialog program, which the libraries start from their own directory;
# its face panel links the camera library beside it.
if(TARGET varno-dialogs)
  install(TARGETS varno-dialogs RUNTIME DESTINATION ${VARNO_INSTALL_DIR}
    COMPONENT runtime)
endif()

# The package's own settings, replaced at every upgrade: the version of
# these binaries never waits for a question about a site's file.
configure_file(${varno_packaging_dir}/manifest.package.json.in
  ${varno_staging_dir}/private/manifest.package.json @ONLY)
install(FILES ${varno_staging_dir}/private/manifest.package.json
  DESTINATION ${VARNO_INSTALL_DIR} COMPONENT runtime)
# The sample the maintainer script makes /etc/varno/manifest.json from; the
# site's file is no package file (packaging/README.md says why).
set(VARNO_SAMPLE_FULL_PATH ${CMAKE_INSTALL_FULL_DATADIR}/varno/manifest.json.sample)
configure_file(${varno_packaging_dir}/manifest.json.in
  ${varno_staging_dir}/share/manifest.json.sample @ONLY)
install(FILES ${varno_staging_dir}/share/manifest.json.sample
  DESTINATION ${CMAKE_INSTALL_DATADIR}/varno COMPONENT runtime)
file(MAKE_DIRECTORY ${varno_staging_dir}/etc/manifest.d)
install(DIRECTORY ${varno_staging_dir}/etc/manifest.d
  DESTINATION ${VARNO_CONFIG_FULL_DIR} COMPONENT runtime)
# Relative links, so that a tree installed under another root (dpkg --root,
# a chroot, an image being built) reads its own settings, not the host's.
file(MAKE_DIRECTORY ${varno_staging_dir}/links)
file(RELATIVE_PATH varno_settings_link_dir ${VARNO_INSTALL_FULL_DIR}
  ${VARNO_CONFIG_FULL_DIR})
foreach(settings manifest.json manifest.d)
  file(CREATE_LINK ${varno_settings_link_dir}/${settings}
    ${varno_staging_dir}/links/${settings} SYMBOLIC)
  install(FILES ${varno_staging_dir}/links/${settings}
    DESTINATION ${VARNO_INSTALL_DIR} COMPONENT runtime)
endforeach()

# --- tool: varnoTool and varnoctl -------------------------------------------
# Both find what they read beside their own file, and Linux names a link's
# target as the program's path: so the programs live in the private directory
# and /usr/bin holds links to them.
file(RELATIVE_PATH varno_bin_to_dir ${CMAKE_INSTALL_FULL_BINDIR}
  ${VARNO_INSTALL_FULL_DIR})
foreach(program varnoTool varnoctl)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${VARNO_INSTALL_DIR}
      COMPONENT tool)
    file(CREATE_LINK ${varno_bin_to_dir}/${program}
      ${varno_staging_dir}/links/${program} SYMBOLIC)
    install(FILES ${varno_staging_dir}/links/${program}
      DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  endif()
endforeach()
if(TARGET varnoTool)
  install(FILES ${varno_packaging_dir}/varno-tool.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT tool)
  install(FILES ${varno_packaging_dir}/varno-tool.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    COMPONENT tool)
endif()

# --- dev: headers, CMake package, pkg-config --------------------------------
install(FILES
  ${PROJECT_SOURCE_DIR}/include/varnostandard.h
  ${PROJECT_SOURCE_DIR}/include/qem_certificate.h
  ${PROJECT_SOURCE_DIR}/include/varno_camera.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
foreach(package varnostandard qem-certificate)
  set(VARNO_PACKAGE_NAME ${package})
  set(destination ${VARNO_CMAKE_INSTALL_DIR}/${package})
  install(EXPORT ${package} NAMESPACE ${package}::
    FILE ${package}-targets.cmake
    DESTINATION ${destination} COMPONENT dev)
  configure_package_config_file(${varno_packaging_dir}/package-config.cmake.in
    ${varno_staging_dir}/${package}-config.cmake
    INSTALL_DESTINATION ${destination}
    PATH_VARS VARNO_INSTALL_DIR)
  write_basic_package_version_file(
    ${varno_staging_dir}/${package}-config-version.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES
    ${varno_staging_dir}/${package}-config.cmake
    ${varno_staging_dir}/${package}-config-version.cmake
    DESTINATION ${destination} COMPONENT dev)

  configure_file(${varno_packaging_dir}/${package}.pc.in
    ${varno_staging_dir}/${package}.pc @ONLY)
  install(FILES ${varno_staging_dir}/${package}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()

# --- sim: the service simulator, the card-reader simulators, scenarios ------
# The card-reader simulators never go beside the production library: a test
# or a developer links them there when wanted.
if(TARGET varno-service-sim)
  install(TARGETS varno-service-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT sim)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/scenarios/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/varno-service-sim/scenarios
    COMPONENT sim FILES_MATCHING PATTERN "*.json")
  install(FILES ${PROJECT_SOURCE_DIR}/sim/service/README.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VARNO_PACKAGE_sim} COMPONENT sim)
endif()
foreach(reader fzyktclient fjinterFace DesAlgo)
  if(TARGET cardreader_${reader})
    install(TARGETS cardreader_${reader}
      LIBRARY DESTINATION ${VARNO_SIM_INSTALL_DIR}
        PERMISSIONS ${varno_library_permissions} COMPONENT sim)
  endif()
endforeach()
if(TARGET cardreader_fzyktclient)
  install(FILES ${PROJECT_SOURCE_DIR}/sim/cardreader/README.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VARNO_PACKAGE_sim}
    RENAME README.cardreader.md COMPONENT sim)
endif()

# --- documentation: manual pages, the HIS developer's guides and examples ---
# Each manual page lies beside its program and goes, gzipped as Debian
# installs manual pages, into the package that holds the program.
file(MAKE_DIRECTORY ${varno_staging_dir}/man)
foreach(page varnoctl:tool:cli/varnoctl.1 varnoTool:tool:tool/varnoTool.1
             varno-service-sim:sim:sim/service/varno-service-sim.1)
  string(REPLACE ":" ";" page ${page})
  list(GET page 0 program)
  list(GET page 1 component)
  list(GET page 2 file)
  if(NOT TARGET ${program})
    continue()
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/${file}
    ${varno_staging_dir}/man/${program}.1 COPYONLY)
  execute_process(COMMAND gzip -9nf ${varno_staging_dir}/man/${program}.1
    RESULT_VARIABLE gzip_status)
  if(NOT gzip_status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${program}.1")
  endif()
  install(FILES ${varno_staging_dir}/man/${program}.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/
  DESTINATION ${VARNO_DEV_DOC_DIR} COMPONENT dev
  FILES_MATCHING PATTERN "*.md")
# The sources only: a program built in the tree by hand stays out.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
  DESTINATION ${VARNO_DEV_DOC_DIR}/examples COMPONENT dev
  FILES_MATCHING PATTERN "*.md" PATTERN "*.c" PATTERN "*.py" PATTERN "*.java"
    PATTERN "*.json" PATTERN "Makefile" PATTERN "CMakeLists.txt")

include(${CMAKE_CURRENT_LIST_DIR}/VarnoPackage.cmake)

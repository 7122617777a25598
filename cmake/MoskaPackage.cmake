# The integrators' SDK package, MOSKA-<version>.zip:
#   README.md            what to include and link, registering, creating the
#                        plug-in and running a pass, the Windows versions
#   bin/MOSKA.pid        the module
#   bin/moska_host.exe   the reference host
#   include/             the public headers, in the folders they include each other by
#   lib/MOSKA.lib        import library for the Windows SDK's linker
#   lib/libMOSKA.dll.a   import library for mingw
#   lib/cmake/MOSKA/     package configuration: find_package(MOSKA) gives MOSKA::MOSKA
#   docs/                protocol and settings notes
# It is staged and zipped on every build, so the tests use the package as an
# integrator gets it: the vendor-ABI host compiles against its headers and
# MOSKA.lib, and the consumer project unpacks the archive.

# Every header a host includes. The export check and the header checks in
# tests/abi/ take this list, so a header added here is checked too.
set(MOSKA_PUBLIC_HEADERS
  enumeration/product_info.h
  enumeration/product_decision.h
  enumeration/product_watch_callback.h
  module/product_identification.h
  component_registry/vl_registry.h
  component_registry/vl_timing_probe.h
  component_registry/vl_global_mem_obj.h
  device_access/pdc.h
  driver_route/device_path_finder.h)
# A C++ class: vl_registry.h includes it for C++ hosts only.
set(MOSKA_CXX_ONLY_HEADERS component_registry/vl_global_mem_obj.h)

set(MOSKA_PACKAGE_NAME MOSKA-${PROJECT_VERSION})
set(MOSKA_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package/${MOSKA_PACKAGE_NAME})
set(MOSKA_PACKAGE_INCLUDE_DIR ${MOSKA_PACKAGE_DIR}/include)
set(MOSKA_PACKAGE_VENDOR_IMPORT_LIBRARY ${MOSKA_PACKAGE_DIR}/lib/MOSKA.lib)
set(MOSKA_PACKAGE_ARCHIVE ${CMAKE_BINARY_DIR}/${MOSKA_PACKAGE_NAME}.zip)

find_program(MOSKA_ZIP zip REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

include(CMakePackageConfigHelpers)
set(moska_config_dir ${CMAKE_BINARY_DIR}/package-config)
configure_file(${CMAKE_SOURCE_DIR}/cmake/MOSKAConfig.cmake.in ${moska_config_dir}/MOSKAConfig.cmake @ONLY)
# CMAKE_SIZEOF_VOID_P is 4 here, so a 64-bit consumer is told this package does not fit.
write_basic_package_version_file(${moska_config_dir}/MOSKAConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)

file(GLOB moska_docs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
list(REMOVE_ITEM moska_docs ${CMAKE_SOURCE_DIR}/docs/integrator-readme.md)

set(stage)
foreach(header IN LISTS MOSKA_PUBLIC_HEADERS)
  list(APPEND stage COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${header}
    ${MOSKA_PACKAGE_INCLUDE_DIR}/${header})
  list(APPEND moska_package_inputs ${CMAKE_SOURCE_DIR}/${header})
endforeach()
foreach(doc IN LISTS moska_docs)
  list(APPEND stage COMMAND ${CMAKE_COMMAND} -E copy ${doc} ${MOSKA_PACKAGE_DIR}/docs/)
endforeach()

# Staged afresh each time, so nothing dropped from the package lingers in it.
add_custom_command(OUTPUT ${MOSKA_PACKAGE_ARCHIVE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${MOSKA_PACKAGE_DIR} ${MOSKA_PACKAGE_ARCHIVE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MOSKA_PACKAGE_DIR}/bin ${MOSKA_PACKAGE_DIR}/lib/cmake/MOSKA
    ${MOSKA_PACKAGE_DIR}/docs
  ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/docs/integrator-readme.md ${MOSKA_PACKAGE_DIR}/README.md
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:MOSKA> $<TARGET_FILE:moska_host> ${MOSKA_PACKAGE_DIR}/bin/
  COMMAND ${CMAKE_COMMAND} -E copy ${MOSKA_VENDOR_IMPORT_LIBRARY} ${MOSKA_MINGW_IMPORT_LIBRARY}
    ${MOSKA_PACKAGE_DIR}/lib/
  COMMAND ${CMAKE_COMMAND} -E copy ${moska_config_dir}/MOSKAConfig.cmake ${moska_config_dir}/MOSKAConfigVersion.cmake
    ${MOSKA_PACKAGE_DIR}/lib/cmake/MOSKA/
  COMMAND ${MOSKA_ZIP} -q -r -X ${MOSKA_PACKAGE_ARCHIVE} ${MOSKA_PACKAGE_NAME}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
  DEPENDS MOSKA moska_host ${moska_package_inputs} ${moska_docs} ${CMAKE_SOURCE_DIR}/docs/integrator-readme.md
    ${MOSKA_VENDOR_IMPORT_LIBRARY} ${MOSKA_MINGW_IMPORT_LIBRARY}
    ${moska_config_dir}/MOSKAConfig.cmake ${moska_config_dir}/MOSKAConfigVersion.cmake
  COMMENT "Packaging ${MOSKA_PACKAGE_NAME}.zip"
  VERBATIM)
add_custom_target(moska_package ALL DEPENDS ${MOSKA_PACKAGE_ARCHIVE})
add_dependencies(moska_package moska_import_libraries)

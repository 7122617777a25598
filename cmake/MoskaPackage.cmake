# The integrators' SDK package, MOSKA-<version>.zip:
#   README.md            what to include and link, registering, creating the
#                        plug-in and running a pass, the Windows versions
#   bin/MOSKA.pid        the module
#   bin/moska_host.exe   the reference host
#   include/             the public headers, in the folders they include each other by
#   lib/MOSKA.lib        import library for the Windows SDK's linker
#   lib/libMOSKA.dll.a   import library for mingw
#   lib/MOSKA.def        the export table, for making import libraries with other tools
#   lib/cmake/MOSKA/     package configuration: find_package(MOSKA) gives MOSKA::MOSKA
#   symbols/             MOSKA.pdb and moska_host.pdb, the program databases the
#                        binaries' debug directories name, for Windows debuggers
#   installer/           moska.wxs, the WiX fragment that installs and registers
#                        the module (and the host), and product.wxs, the source
#                        of MOSKA-<version>.msi built from it
#   samples/             a mingw/CMake host and a host of the Windows SDK
#                        compiler's ABI, each built by the command in its README
#   docs/                protocol and settings notes; docs/reference/, every
#                        exported function and interface
#   licenses/            NOTICE and the licences of the runtime linked into the binaries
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
file(GLOB moska_reference CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/reference/*.md)

# The runtime linked into every binary, and where Debian keeps its terms:
# libstdc++ and libgcc (GPL 3 with the GCC Runtime Library Exception), the
# mingw-w64 runtime and winpthreads.
set(moska_licenses
  "${CMAKE_SOURCE_DIR}/cmake/NOTICE.txt|NOTICE.txt"
  "/usr/share/doc/g++-mingw-w64-i686-posix/copyright|gcc-runtime-libraries.txt"
  "/usr/share/common-licenses/GPL-3|GPL-3.txt"
  "/usr/share/doc/mingw-w64-i686-dev/copyright|mingw-w64-runtime-and-winpthreads.txt")

# The samples: the files of each folder in the source tree (not a build of
# one made there), and the vendor host with the stand-in for the SDK headers
# it compiles against.
file(GLOB moska_mingw_sample LIST_DIRECTORIES false CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/samples/mingw_host/*)
file(GLOB moska_vendor_sample LIST_DIRECTORIES false CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/samples/vendor_host/*)
file(GLOB moska_vendor_standin CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/abi/vendor_sdk/*.h)

set(stage)
foreach(header IN LISTS MOSKA_PUBLIC_HEADERS)
  list(APPEND stage COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${header}
    ${MOSKA_PACKAGE_INCLUDE_DIR}/${header})
  list(APPEND moska_package_inputs ${CMAKE_SOURCE_DIR}/${header})
endforeach()
foreach(doc IN LISTS moska_docs)
  list(APPEND stage COMMAND ${CMAKE_COMMAND} -E copy ${doc} ${MOSKA_PACKAGE_DIR}/docs/)
endforeach()
foreach(doc IN LISTS moska_reference)
  list(APPEND stage COMMAND ${CMAKE_COMMAND} -E copy ${doc} ${MOSKA_PACKAGE_DIR}/docs/reference/)
endforeach()
set(moska_license_files)
foreach(pair IN LISTS moska_licenses)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  list(APPEND stage COMMAND ${CMAKE_COMMAND} -E copy ${from} ${MOSKA_PACKAGE_DIR}/licenses/${to})
  list(APPEND moska_license_files ${from})
endforeach()
foreach(kind mingw vendor)
  foreach(file IN LISTS moska_${kind}_sample)
    list(APPEND stage COMMAND ${CMAKE_COMMAND} -E copy ${file} ${MOSKA_PACKAGE_DIR}/samples/${kind}_host/)
  endforeach()
endforeach()
foreach(file IN LISTS moska_vendor_standin)
  list(APPEND stage COMMAND ${CMAKE_COMMAND} -E copy ${file} ${MOSKA_PACKAGE_DIR}/samples/vendor_host/sdk_standin/)
endforeach()

# lld writes each binary's program database beside it, named after it.
set(moska_pdbs $<TARGET_FILE_DIR:MOSKA>/$<TARGET_FILE_BASE_NAME:MOSKA>.pdb
  $<TARGET_FILE_DIR:moska_host>/$<TARGET_FILE_BASE_NAME:moska_host>.pdb)

# Staged afresh each time, so nothing dropped from the package lingers in it.
add_custom_command(OUTPUT ${MOSKA_PACKAGE_ARCHIVE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${MOSKA_PACKAGE_DIR} ${MOSKA_PACKAGE_ARCHIVE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MOSKA_PACKAGE_DIR}/bin ${MOSKA_PACKAGE_DIR}/lib/cmake/MOSKA
    ${MOSKA_PACKAGE_DIR}/docs/reference ${MOSKA_PACKAGE_DIR}/symbols ${MOSKA_PACKAGE_DIR}/licenses
    ${MOSKA_PACKAGE_DIR}/samples/mingw_host ${MOSKA_PACKAGE_DIR}/samples/vendor_host/sdk_standin
    ${MOSKA_PACKAGE_DIR}/installer
  ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${MOSKA_INSTALLER_FRAGMENT} ${CMAKE_SOURCE_DIR}/installer/product.wxs
    ${MOSKA_PACKAGE_DIR}/installer/
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/docs/integrator-readme.md ${MOSKA_PACKAGE_DIR}/README.md
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:MOSKA> $<TARGET_FILE:moska_host> ${MOSKA_PACKAGE_DIR}/bin/
  COMMAND ${CMAKE_COMMAND} -E copy ${moska_pdbs} ${MOSKA_PACKAGE_DIR}/symbols/
  COMMAND ${CMAKE_COMMAND} -E copy ${MOSKA_VENDOR_IMPORT_LIBRARY} ${MOSKA_MINGW_IMPORT_LIBRARY}
    ${MOSKA_PACKAGE_DIR}/lib/
  COMMAND ${CMAKE_COMMAND} -E copy ${MOSKA_INTEGRATOR_DEF} ${MOSKA_PACKAGE_DIR}/lib/MOSKA.def
  COMMAND ${CMAKE_COMMAND} -E copy ${moska_config_dir}/MOSKAConfig.cmake ${moska_config_dir}/MOSKAConfigVersion.cmake
    ${MOSKA_PACKAGE_DIR}/lib/cmake/MOSKA/
  COMMAND ${MOSKA_ZIP} -q -r -X ${MOSKA_PACKAGE_ARCHIVE} ${MOSKA_PACKAGE_NAME}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
  DEPENDS MOSKA moska_host ${moska_package_inputs} ${moska_docs} ${moska_reference}
    ${CMAKE_SOURCE_DIR}/docs/integrator-readme.md ${moska_license_files}
    ${MOSKA_INSTALLER_FRAGMENT} ${CMAKE_SOURCE_DIR}/installer/product.wxs ${MOSKA_INTEGRATOR_DEF}
    ${moska_mingw_sample} ${moska_vendor_sample} ${moska_vendor_standin}
    ${MOSKA_VENDOR_IMPORT_LIBRARY} ${MOSKA_MINGW_IMPORT_LIBRARY}
    ${moska_config_dir}/MOSKAConfig.cmake ${moska_config_dir}/MOSKAConfigVersion.cmake
  COMMENT "Packaging ${MOSKA_PACKAGE_NAME}.zip"
  VERBATIM)
add_custom_target(moska_package ALL DEPENDS ${MOSKA_PACKAGE_ARCHIVE})
add_dependencies(moska_package moska_import_libraries)

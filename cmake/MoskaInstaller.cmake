# MOSKA-<version>.msi, beside the SDK archive: installer/product.wxs with the
# fragment installer/moska.wxs, built by wixl (installer/build_msi.sh reads
# the tables back). One product code per version, derived from the upgrade
# code, so that two builds of a version are one product to Windows Installer
# and never installed side by side; wixl gives each build a package code of
# its own. On Windows, msiexec /i of a rebuilt package of the installed
# version therefore fails with error 1638, and /i of the very package
# installed starts a maintenance install that changes nothing unless
# REINSTALL is set: a repair is msiexec /fomus, or /i with REINSTALL=ALL
# REINSTALLMODE=vomus from a rebuilt package. Under Wine, whose msiexec has
# no /f for an installed product, a second /i of the same package repairs
# (tests/installer's repair lifecycle).
find_program(MOSKA_WIXL wixl REQUIRED)
find_program(MOSKA_MSIBUILD msibuild REQUIRED)
find_program(MOSKA_MSIINFO msiinfo REQUIRED)

set(MOSKA_UPGRADE_CODE 5B2D7C41-8E3A-4F60-B9D2-7A1C3E4F5061)
set(MOSKA_INSTALLER_FRAGMENT ${CMAKE_SOURCE_DIR}/installer/moska.wxs)
set(MOSKA_INSTALLER_BUILD ${CMAKE_SOURCE_DIR}/installer/build_msi.sh)

# moska_product_code(<variable> <version>)
function(moska_product_code variable version)
  string(UUID code NAMESPACE ${MOSKA_UPGRADE_CODE} NAME "MOSKA ${version}" TYPE SHA1 UPPER)
  set(${variable} "{${code}}" PARENT_SCOPE)
endfunction()

moska_product_code(MOSKA_PRODUCT_CODE ${PROJECT_VERSION})
# What the binaries' version resources say (cmake/moska_version.h.in).
set(MOSKA_FILE_VERSION ${PROJECT_VERSION}.0)
set(MOSKA_INSTALLER ${CMAKE_BINARY_DIR}/MOSKA-${PROJECT_VERSION}.msi)
add_custom_command(OUTPUT ${MOSKA_INSTALLER}
  COMMAND ${MOSKA_INSTALLER_BUILD} ${MOSKA_INSTALLER} ${PROJECT_VERSION} ${MOSKA_PRODUCT_CODE}
    $<TARGET_FILE:MOSKA> $<TARGET_FILE:moska_host> ${MOSKA_FILE_VERSION} ${CMAKE_SOURCE_DIR}/installer/product.wxs
  DEPENDS MOSKA moska_host ${MOSKA_INSTALLER_FRAGMENT} ${MOSKA_INSTALLER_BUILD}
    ${CMAKE_SOURCE_DIR}/installer/product.wxs
  COMMENT "Building MOSKA-${PROJECT_VERSION}.msi"
  VERBATIM)
add_custom_target(moska_installer ALL DEPENDS ${MOSKA_INSTALLER})

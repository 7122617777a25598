# The two import libraries of MOSKA.pid, both made from its one export list,
# module/MOSKA.def:
#   lib/MOSKA.lib       for the Windows SDK's linker (llvm-dlltool): the
#                       functions and CVLGlobalMemObj under that compiler's names;
#   lib/libMOSKA.dll.a  for mingw (dlltool): the functions and CVLGlobalMemObj
#                       under g++'s names.
# A C or C++ caller of a __stdcall function asks for F@bytes; both libraries
# bind that name to the undecorated export F (-k). The COM entry points are
# PRIVATE: hosts look them up by name, so no import library carries them.
#
# Defines the imported target moska_imports (the mingw library, for the
# reference host and mingw test hosts), MOSKA_VENDOR_IMPORT_LIBRARY and
# MOSKA_INTEGRATOR_DEF (the package's lib/MOSKA.def).

set(MOSKA_DEF ${CMAKE_SOURCE_DIR}/module/MOSKA.def)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MOSKA_DEF})

set(moska_mingw_def "LIBRARY \"MOSKA.pid\"\nEXPORTS\n")
# The package's lib/MOSKA.def: the whole export table for other toolchains,
# each function under the name a caller asks for and the members under both
# compilers' names.
set(moska_integrator_def [=[
; The export table of MOSKA.pid, for toolchains other than the two the
; package has import libraries for. A __stdcall function stands under the
; name its callers ask for (name@bytes); MOSKA.pid exports it undecorated,
; so make the import library with -k, which binds one to the other:
;   llvm-dlltool -m i386 -k -d MOSKA.def -l MOSKA.lib
;   i686-w64-mingw32-dlltool -k -d MOSKA.def -l libMOSKA.dll.a
; Either library holds what lib/MOSKA.lib and lib/libMOSKA.dll.a hold together.
; CVLGlobalMemObj's members are exported under the Windows SDK compiler's
; names (??...) and g++'s (_Z...). The COM entry points are PRIVATE: hosts
; look them up by name with GetProcAddress.
LIBRARY "MOSKA.pid"
EXPORTS
]=])
set(moska_vendor_def "LIBRARY \"MOSKA.pid\"\nEXPORTS\n")
file(STRINGS ${MOSKA_DEF} moska_def_lines)
foreach(line IN LISTS moska_def_lines)
  string(REGEX REPLACE ";.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line MATCHES "^([A-Za-z_0-9]+) = [A-Za-z_0-9]+@[0-9]+ PRIVATE$")
    string(APPEND moska_integrator_def "  ${CMAKE_MATCH_1} PRIVATE\n")
    continue()
  elseif(line STREQUAL "" OR line STREQUAL "EXPORTS" OR line MATCHES "^LIBRARY ")
    continue()
  elseif(line MATCHES "^[A-Za-z_0-9]+ = ([A-Za-z_0-9]+@[0-9]+)$")
    # A __stdcall function, for every caller.
    string(APPEND moska_mingw_def "  ${CMAKE_MATCH_1}\n")
    string(APPEND moska_vendor_def "  ${CMAKE_MATCH_1}\n")
    string(APPEND moska_integrator_def "  ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^(\"[?][^\"]+\") = [A-Za-z_0-9]+$")
    # A member under the Windows SDK compiler's name.
    string(APPEND moska_vendor_def "  ${CMAKE_MATCH_1}\n")
    string(APPEND moska_integrator_def "  ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^(_Z[A-Za-z_0-9]+)$")
    # A member under g++'s name.
    string(APPEND moska_mingw_def "  ${CMAKE_MATCH_1}\n")
    string(APPEND moska_integrator_def "  ${CMAKE_MATCH_1}\n")
  else()
    message(FATAL_ERROR "module/MOSKA.def: no import library rule for the line '${line}'")
  endif()
endforeach()

set(MOSKA_IMPORT_LIBRARY_DIR ${CMAKE_BINARY_DIR}/lib)
# Written through a copy that changes only when the content does, so a
# reconfiguration does not remake the libraries (the names hold '@', which
# file(CONFIGURE) would take for variables).
foreach(kind mingw vendor integrator)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/MOSKA_${kind}.def.new "${moska_${kind}_def}")
  configure_file(${CMAKE_CURRENT_BINARY_DIR}/MOSKA_${kind}.def.new ${MOSKA_IMPORT_LIBRARY_DIR}/MOSKA_${kind}.def
    COPYONLY)
endforeach()

set(MOSKA_INTEGRATOR_DEF ${MOSKA_IMPORT_LIBRARY_DIR}/MOSKA_integrator.def)
set(MOSKA_MINGW_IMPORT_LIBRARY ${MOSKA_IMPORT_LIBRARY_DIR}/libMOSKA.dll.a)
set(MOSKA_VENDOR_IMPORT_LIBRARY ${MOSKA_IMPORT_LIBRARY_DIR}/MOSKA.lib)
add_custom_command(OUTPUT ${MOSKA_MINGW_IMPORT_LIBRARY}
  COMMAND ${CMAKE_DLLTOOL} -k -d ${MOSKA_IMPORT_LIBRARY_DIR}/MOSKA_mingw.def -l ${MOSKA_MINGW_IMPORT_LIBRARY}
  DEPENDS ${MOSKA_DEF} ${MOSKA_IMPORT_LIBRARY_DIR}/MOSKA_mingw.def
  COMMENT "Making the mingw import library libMOSKA.dll.a"
  VERBATIM)
add_custom_command(OUTPUT ${MOSKA_VENDOR_IMPORT_LIBRARY}
  COMMAND ${MOSKA_LLVM_DLLTOOL} -m i386 -k -d ${MOSKA_IMPORT_LIBRARY_DIR}/MOSKA_vendor.def
    -l ${MOSKA_VENDOR_IMPORT_LIBRARY}
  DEPENDS ${MOSKA_DEF} ${MOSKA_IMPORT_LIBRARY_DIR}/MOSKA_vendor.def
  COMMENT "Making the Windows SDK linker's import library MOSKA.lib"
  VERBATIM)
add_custom_target(moska_import_libraries ALL
  DEPENDS ${MOSKA_MINGW_IMPORT_LIBRARY} ${MOSKA_VENDOR_IMPORT_LIBRARY})

add_library(moska_imports STATIC IMPORTED GLOBAL)
set_target_properties(moska_imports PROPERTIES IMPORTED_LOCATION ${MOSKA_MINGW_IMPORT_LIBRARY})
add_dependencies(moska_imports moska_import_libraries)

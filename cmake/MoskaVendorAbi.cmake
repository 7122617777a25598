# The ABI of the Windows SDK's own compiler, which most of the maker's hosts
# are built with. clang and lld reproduce it on this machine: C++ names
# decorated the vendor's way, member functions __thiscall, __stdcall a keyword
# rather than a macro, no __GNUC__. Code built here links no C runtime, and
# mingw's windows.h does not compile for that target, so a program of this ABI
# declares the few Windows types and functions it uses itself.

find_program(MOSKA_VENDOR_CC NAMES clang-14 clang REQUIRED)
find_program(MOSKA_LLD_LINK NAMES lld-link lld-link-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
find_program(MOSKA_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
find_program(MOSKA_LLVM_NM NAMES llvm-nm llvm-nm-14 PATHS /usr/lib/llvm-14/bin REQUIRED)

set(MOSKA_VENDOR_TARGET i686-pc-windows-msvc)
# Freestanding: no SDK or C runtime headers beyond the compiler's own
# stddef.h and stdint.h, and no default-library directives in the objects, so
# they also link into mingw programs.
set(MOSKA_VENDOR_FLAGS --target=${MOSKA_VENDOR_TARGET} -ffreestanding -fno-exceptions -fno-rtti
  -fno-stack-protector -O2 -Wall -Wextra -Werror)

# moska_vendor_abi_object(<object> <source> [INCLUDES dir...] [DEFINES def...] [DEPENDS file...])
#
# Compiles one C or C++ source (by its extension) in the vendor's ABI into
# <object>, a path relative to the current binary folder unless absolute.
# Header dependencies are tracked through the compiler's depfile.
function(moska_vendor_abi_object object source)
  cmake_parse_arguments(V "" "" "INCLUDES;DEFINES;DEPENDS" ${ARGN})
  get_filename_component(source ${source} ABSOLUTE)
  if(NOT IS_ABSOLUTE ${object})
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${object})
  endif()
  set(language)
  if(source MATCHES "\\.c$")
    set(language -std=c11)
  else()
    set(language -std=c++17)
  endif()
  set(args)
  foreach(dir IN LISTS V_INCLUDES)
    list(APPEND args -I${dir})
  endforeach()
  foreach(def IN LISTS V_DEFINES)
    list(APPEND args -D${def})
  endforeach()
  file(RELATIVE_PATH shown ${CMAKE_BINARY_DIR} ${object})
  get_filename_component(folder ${object} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  add_custom_command(OUTPUT ${object}
    COMMAND ${MOSKA_VENDOR_CC} ${MOSKA_VENDOR_FLAGS} ${language} ${args}
      -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source} ${V_DEPENDS}
    DEPFILE ${object}.d
    COMMENT "Compiling ${shown} in the vendor's ABI"
    VERBATIM)
endfunction()

# mingw's import libraries of the system DLLs serve such a program too (they
# need /safeseh:no).
find_library(MOSKA_MINGW_KERNEL32 kernel32 REQUIRED)

# moska_vendor_abi_program(<target> <program> OBJECTS object... [LIBRARIES library...] [DEPENDS target...])
#
# Links a console program of the vendor's ABI with lld-link, without a C
# runtime: its entry point is `entry`. <target> builds it with ALL.
function(moska_vendor_abi_program target program)
  cmake_parse_arguments(V "" "" "OBJECTS;LIBRARIES;DEPENDS" ${ARGN})
  file(RELATIVE_PATH shown ${CMAKE_BINARY_DIR} ${program})
  add_custom_command(OUTPUT ${program}
    COMMAND ${MOSKA_LLD_LINK} /nologo /entry:entry /subsystem:console /nodefaultlib /safeseh:no
      /out:${program} ${V_OBJECTS} ${V_LIBRARIES} ${MOSKA_MINGW_KERNEL32}
    DEPENDS ${V_OBJECTS} ${V_LIBRARIES}
    COMMENT "Linking ${shown} in the vendor's ABI"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${program})
  if(V_DEPENDS)
    add_dependencies(${target} ${V_DEPENDS})
  endif()
endfunction()

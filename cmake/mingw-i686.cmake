# Cross toolchain: 32-bit Windows through clang and lld for the mingw-w64
# target, with gcc's posix-thread-model runtime (libstdc++, libgcc and
# winpthreads; the win32 model lacks std::mutex, which GoogleTest needs).
# clang writes CodeView and lld the PDB beside each binary, which Windows
# debuggers read; gcc writes only DWARF, which they do not.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER   clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET   ${MINGW_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${MINGW_PREFIX})
set(CMAKE_RC_COMPILER  ${MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL      ${MINGW_PREFIX}-dlltool)

# gcc's runtime: clang finds neither its libstdc++ headers nor its
# crtbegin.o/crtend.o by itself. Those two must be gcc's, not mingw-w64's:
# gcc's register the DWARF unwind tables with the static libgcc, without
# which no C++ exception is ever caught.
file(GLOB MINGW_GCC_RUNTIME LIST_DIRECTORIES true /usr/lib/gcc/${MINGW_PREFIX}/*-posix)
list(GET MINGW_GCC_RUNTIME -1 MINGW_GCC_RUNTIME)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
  ${MINGW_GCC_RUNTIME}/include/c++ ${MINGW_GCC_RUNTIME}/include/c++/${MINGW_PREFIX})

# gcc files the unwind table entries of libstdc++'s template functions in
# sections of their own (.eh_frame$<function>, COMDAT without a symbol),
# which lld drops: an exception thrown inside one of them (std::string
# running out of memory) would then never be caught. The build links a copy
# of libstdc++.a in which those entries sit in the plain .eh_frame section,
# between the bounds gcc's crtbegin.o and crtend.o register with libgcc.
set(MINGW_RUNTIME_COPY ${CMAKE_BINARY_DIR}/mingw-runtime)
if(NOT EXISTS ${MINGW_RUNTIME_COPY}/libstdc++.a)
  execute_process(COMMAND ${MINGW_PREFIX}-objdump -h ${MINGW_GCC_RUNTIME}/libstdc++.a
    OUTPUT_VARIABLE sections RESULT_VARIABLE failed ERROR_QUIET)
  string(REGEX MATCHALL "\\.eh_frame\\$[^ \n]+" sections "${sections}")
  list(REMOVE_DUPLICATES sections)
  set(renames)
  foreach(section IN LISTS sections)
    list(APPEND renames --rename-section "${section}=.eh_frame,alloc,load,readonly,data,contents")
  endforeach()
  file(MAKE_DIRECTORY ${MINGW_RUNTIME_COPY})
  execute_process(COMMAND ${MINGW_PREFIX}-objcopy ${renames} ${MINGW_GCC_RUNTIME}/libstdc++.a
      ${MINGW_RUNTIME_COPY}/libstdc++.a.new
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot prepare libstdc++.a for lld (${failed})")
  endif()
  file(RENAME ${MINGW_RUNTIME_COPY}/libstdc++.a.new ${MINGW_RUNTIME_COPY}/libstdc++.a)
endif()

set(CMAKE_C_FLAGS_INIT   "-g -gcodeview")
set(CMAKE_CXX_FLAGS_INIT "-g -gcodeview")
# The PDB is named after the binary (MOSKA.pid gives MOSKA.pdb) and the debug
# directory records its file name alone, as a debugger's symbol path expects,
# not the build machine's folder. winpthreads is for libgcc's thread-local
# storage, which clang's driver does not link by itself; lld takes an archive
# for symbols wanted after it on the command line too. The link sees the
# compile flags as well, of which it uses none.
string(JOIN " " MINGW_LINKER_FLAGS -fuse-ld=lld -B${MINGW_GCC_RUNTIME} -L${MINGW_RUNTIME_COPY} -L${MINGW_GCC_RUNTIME}
  -Wl,--pdb= -Wl,--Xlink=-pdbaltpath:%_PDB% -lpthread -Wno-unused-command-line-argument)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "${MINGW_LINKER_FLAGS}")
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test programs are Windows programs: CTest runs them under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

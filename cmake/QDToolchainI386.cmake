# The 32-bit x86 build of the plug-ins on a 64-bit Debian host: the host's g++ with -m32 (g++-multilib)
# and the i386 libraries of Debian's multiarch (scripts/setup installs both). Used as
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/QDToolchainI386.cmake ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)

# Floating point on SSE2 as in the 64-bit build, not on the x87 unit: the same double rounding (no excess
# precision), so operators give the same samples in both, and the audio thread's denormal flush (SSE
# control register) works. Every processor a 32-bit host runs on today has SSE2.
# File offsets, sizes and inode numbers in 64 bits (_FILE_OFFSET_BITS=64), for our code and JUCE alike:
# with 32-bit ones, stat and readdir fail on files past 2 GiB and on file systems with large inode
# numbers, so folder scans would miss files. No function of a library the plug-ins link that takes or
# answers an off_t is called.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse -D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Libraries, their CMake packages and their pkg-config files come from the i386 multiarch folders only,
# never from the host's x86_64 ones.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# JUCE's module sources are the same for every architecture, but Debian installs its CMake package (and
# its code generator juceaide, a tool that runs on the build machine) for the host's architecture only:
# juce-modules-source cannot be installed for amd64 and i386 at once. The package is taken through a
# wrapper that lets a 32-bit tree use it (cmake/i386-juce).
set(QD_HOST_JUCE_DIR "/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5")
set(JUCE_DIR "${CMAKE_CURRENT_LIST_DIR}/i386-juce" CACHE PATH "JUCE's CMake package, through the 32-bit wrapper")

# Some kernels (those of many virtual machines) run no 32-bit x86 programs at all. There the tree's own
# programs (the plug-ins' smoke program) run under qemu's user-mode emulation (qemu-user), through the
# i386 dynamic loader and libraries as usual. The loader answers --version only where the kernel runs it.
execute_process(COMMAND /lib/ld-linux.so.2 --version RESULT_VARIABLE _qd_native_i386 OUTPUT_QUIET ERROR_QUIET)
if(NOT _qd_native_i386 EQUAL 0)
    find_program(QD_QEMU_I386 qemu-i386)
    if(QD_QEMU_I386)
        set(CMAKE_CROSSCOMPILING_EMULATOR "${QD_QEMU_I386}")
    endif()
endif()

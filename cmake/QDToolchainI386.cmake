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
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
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

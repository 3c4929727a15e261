# Debian's JUCE package for the host (amd64) refuses a 32-bit tree because it was installed by a 64-bit
# build. What a tree takes from it is architecture-independent (the module sources and the CMake
# functions) or a tool that runs on the build machine (juceaide), so the 32-bit tree accepts its version
# check without the pointer-size test.
include("${QD_HOST_JUCE_DIR}/JUCEConfigVersion.cmake")
unset(PACKAGE_VERSION_UNSUITABLE)

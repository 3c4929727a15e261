# Debian's JUCE package for the host (amd64), taken by the 32-bit tree: see JUCEConfigVersion.cmake here.
include("${QD_HOST_JUCE_DIR}/JUCEConfig.cmake")

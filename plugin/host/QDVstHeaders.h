// The VST 2.4 interface as Debian's fst-dev declares it. Its headers announce their undocumented
// constants with #warning, which is no concern of a host that does not use them: whatever includes this
// header is compiled with -Wno-cpp (plugin/CMakeLists.txt).
#pragma once

#include "pluginterfaces/vst2.x/aeffectx.h"

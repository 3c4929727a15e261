// The VST 2.4 interface as Debian's fst-dev declares it. Its headers announce their undocumented
// constants with #warning, which is no concern of a host that does not use them.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcpp"
#pragma GCC diagnostic ignored "-Wpedantic"
#include "pluginterfaces/vst2.x/aeffectx.h"
#pragma GCC diagnostic pop

// VST 2.x extended effect interface, see vst2_fst_bridge.h.
#include "vst2_fst_bridge.h"

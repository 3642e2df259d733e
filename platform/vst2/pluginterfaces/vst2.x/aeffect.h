// VST 2.x effect interface, see vst2_fst_bridge.h.
#include "vst2_fst_bridge.h"

// The VST 2.x interface as JUCE's VST host expects it, built on Debian's FST
// headers (pluginterfaces/fst).
//
// JUCE sizes every speaker arrangement it allocates for a struct that holds
// eight speakers inline (it adds room only beyond eight), while FST declares
// the speakers as a flexible array. With FST's declaration JUCE writes past
// the end of its own allocation as soon as it describes a bus, so FST's
// struct is renamed on the way in and the eight-entry struct takes its name.
//
// JUCE includes both interface headers inside its own namespace, so this
// file must not include anything that is not FST itself.
#ifndef RACKMERE_VST2_FST_BRIDGE_H
#define RACKMERE_VST2_FST_BRIDGE_H

// FST2VST gives FST's effect struct the VST name (AEffect), as FST's own
// aeffect.h does.
#ifndef FST2VST
 #define FST2VST 1
#endif
#define VstSpeakerArrangement FstFlexibleSpeakerArrangement
#include <pluginterfaces/fst/fst.h>
#undef VstSpeakerArrangement

struct VstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
};

#endif

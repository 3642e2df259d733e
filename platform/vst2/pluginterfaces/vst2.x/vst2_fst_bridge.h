// The VST 2.x interface as JUCE's VST host expects it, built on Debian's FST
// headers (pluginterfaces/fst).
//
// JUCE sizes every speaker arrangement it allocates for a struct that holds
// eight speakers inline (it adds room only beyond eight), while FST declares
// the speakers as a flexible array. With FST's declaration JUCE writes past
// the end of its own allocation as soon as it describes a bus, so FST's
// struct is renamed on the way in and the eight-entry struct takes its name.
//
// FST does not know the values of the SMPTE frame-rate constants and numbers
// them after its own source lines (30 fps would reach a plugin as 100459).
// Plugins compare the time info's frame rate against the interface's real
// values, so FST's placeholders are renamed on the way in and the constants
// are declared again with those values.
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
#define VstSmpteFrameRate     FstPlaceholderSmpteFrameRate
#define kVstSmpte24fps        fstPlaceholderSmpte24fps
#define kVstSmpte25fps        fstPlaceholderSmpte25fps
#define kVstSmpte2997fps      fstPlaceholderSmpte2997fps
#define kVstSmpte30fps        fstPlaceholderSmpte30fps
#define kVstSmpte2997dfps     fstPlaceholderSmpte2997dfps
#define kVstSmpte30dfps       fstPlaceholderSmpte30dfps
#define kVstSmpteFilm16mm     fstPlaceholderSmpteFilm16mm
#define kVstSmpteFilm35mm     fstPlaceholderSmpteFilm35mm
#define kVstSmpte239fps       fstPlaceholderSmpte239fps
#define kVstSmpte249fps       fstPlaceholderSmpte249fps
#define kVstSmpte599fps       fstPlaceholderSmpte599fps
#define kVstSmpte60fps        fstPlaceholderSmpte60fps
#include <pluginterfaces/fst/fst.h>
#undef VstSpeakerArrangement
#undef VstSmpteFrameRate
#undef kVstSmpte24fps
#undef kVstSmpte25fps
#undef kVstSmpte2997fps
#undef kVstSmpte30fps
#undef kVstSmpte2997dfps
#undef kVstSmpte30dfps
#undef kVstSmpteFilm16mm
#undef kVstSmpteFilm35mm
#undef kVstSmpte239fps
#undef kVstSmpte249fps
#undef kVstSmpte599fps
#undef kVstSmpte60fps

struct VstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
};

// The time info's smpteFrameRate values.
typedef enum
{
    kVstSmpte24fps    = 0,
    kVstSmpte25fps    = 1,
    kVstSmpte2997fps  = 2,
    kVstSmpte30fps    = 3,
    kVstSmpte2997dfps = 4,
    kVstSmpte30dfps   = 5,
    kVstSmpteFilm16mm = 6,
    kVstSmpteFilm35mm = 7,
    kVstSmpte239fps   = 10,
    kVstSmpte249fps   = 11,
    kVstSmpte599fps   = 12,
    kVstSmpte60fps    = 13
} VstSmpteFrameRate;

#endif

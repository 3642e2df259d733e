/*
    What a Rackmere VST 2.x test plugin saw of its host, kept per instance so that
    tests can check calls as the plugin received them rather than as the host meant
    to send them.

    Every variant that makes plugins exports RACKMERE_TEST_PROBE_SYMBOL, a
    RackmereTestProbeFunction: given an effect of its own file it returns that
    instance's probe, given any other pointer null.
*/
#ifndef RACKMERE_TEST_PROBE_H
#define RACKMERE_TEST_PROBE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    /* A file path arrives in a buffer of this size; the probe keeps all of it. */
    rackmereTestProbeMaxVendorBytes = 10000
};

typedef struct
{
    /* The last vendor-specific call (effVendorSpecific). Its bytes are the rectangle
       of a resize request, or the text of a load request up to and with its NUL;
       nothing for a request of another kind. */
    int vendorCalls;
    int32_t vendorIndex;
    intptr_t vendorValue;
    float vendorOpt;
    size_t vendorBytesSize;
    unsigned char vendorBytes[rackmereTestProbeMaxVendorBytes];

    /* The host's time info as the last block saw it. */
    int blocksWithTimeInfo;
    int32_t timeInfoFlags;
    int32_t smpteFrameRate;
    int32_t smpteOffset;
} RackmereTestProbe;

typedef const RackmereTestProbe* (*RackmereTestProbeFunction) (const void* effect);

#define RACKMERE_TEST_PROBE_SYMBOL "rackmereTestProbe"

#ifdef __cplusplus
}
#endif

#endif

#pragma once

// The framework's VST 2 editor asks the X server for its window's children each time
// it looks for the plugin's window and never frees the answer. Tests that show plugin
// editors hold a FrameworkLeaksIgnored meanwhile, so that the leak checker of a
// sanitizer build does not count those lists.

#if defined (__SANITIZE_ADDRESS__)
 #define RACKMERE_TEST_SUPPORT_HAS_LEAK_CHECKER 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (leak_sanitizer)
  #define RACKMERE_TEST_SUPPORT_HAS_LEAK_CHECKER 1
 #endif
#endif

#ifndef RACKMERE_TEST_SUPPORT_HAS_LEAK_CHECKER
 #define RACKMERE_TEST_SUPPORT_HAS_LEAK_CHECKER 0
#endif

#if RACKMERE_TEST_SUPPORT_HAS_LEAK_CHECKER
 #include <sanitizer/lsan_interface.h>
#endif

namespace testsupport
{

/** While one exists, nothing this thread allocates counts as a leak. */
class FrameworkLeaksIgnored
{
public:
    FrameworkLeaksIgnored()
    {
       #if RACKMERE_TEST_SUPPORT_HAS_LEAK_CHECKER
        __lsan_disable();
       #endif
    }

    ~FrameworkLeaksIgnored()
    {
       #if RACKMERE_TEST_SUPPORT_HAS_LEAK_CHECKER
        __lsan_enable();
       #endif
    }

    FrameworkLeaksIgnored (const FrameworkLeaksIgnored&) = delete;
    FrameworkLeaksIgnored& operator= (const FrameworkLeaksIgnored&) = delete;
};

} // namespace testsupport

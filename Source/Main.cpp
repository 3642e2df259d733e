#include "Source/RackmereApplication.h"

// The application object registers every module kind before the first project is
// read; everything else lives in the libraries.
START_JUCE_APPLICATION (RackmereApplication)

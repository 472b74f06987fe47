#pragma once

// The Windows API, without the parts of windows.h that clash with the
// standard library (min and max) or that no program here uses.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The Windows and COM headers of the COM engine, included the way the
// platform layer includes them (its own copy is private to it): without
// the min and max macros, which would break std::min and std::max, and
// without the rarely used parts of windows.h.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <oaidl.h>
#include <oleauto.h>

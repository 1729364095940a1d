// The Windows API for the few files that call it: <windows.h> without the
// parts this program does not use and without its min and max macros.
// Nothing on other systems.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The system's headers name a function of their own so.
#undef CreateDirectory
#endif

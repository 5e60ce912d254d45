// Export macro of the library. Everything builds with hidden visibility; KXD_API marks the
// classes and free functions that the shared library exports.
#pragma once

#if defined(KXD_BUILDING_LIBRARY)
#define KXD_API __attribute__((visibility("default")))
#else
#define KXD_API
#endif

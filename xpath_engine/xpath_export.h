// Export macro of the XPath engine's shared library. The engine builds with hidden
// visibility; XPATH_API marks what it exports.
#pragma once

#if defined(XPATH_BUILDING_LIBRARY)
#define XPATH_API __attribute__((visibility("default")))
#else
#define XPATH_API
#endif

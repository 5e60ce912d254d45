// Giving memory that a buffer no longer needs back to the system while the buffer lives on:
// the XML loader parses one large wide-text buffer in a single forward pass and hands back the
// pages it has passed, so that the text and the tree it becomes are not held at once.
#pragma once

#include <cstddef>

namespace platform {

// The size of a memory page.
std::size_t PageSize();

// Tells the system that the whole pages inside [begin, begin + bytes) of a writable buffer
// are no longer needed; they read as zeros afterwards. Partial pages at either end are kept.
// Failure is harmless and ignored.
void DiscardPages(void* begin, std::size_t bytes);

// Asks the system to back the whole 2 MiB stretches of [begin, begin + bytes) with huge pages
// when it first touches them (fewer page faults for a large buffer). Harmless when the system
// does not support it.
void AdviseHugePages(void* begin, std::size_t bytes);

}  // namespace platform

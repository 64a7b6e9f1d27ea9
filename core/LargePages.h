#pragma once

#include <cstddef>

// Asks for large pages under a buffer of tens of megabytes about to be filled:
// the kernel then zeroes it in a few hundred steps instead of a step for every
// 4 KiB, which in a virtual machine is most of what filling it costs.
void PreferLargePages(void* data, size_t size);

#pragma once

#include <cstddef>

// The system half of KeMemoryReserve: address space whose pages the kernel
// maps as they are first touched.
namespace KeMemoryReserve_Platform
{
// Readable and writable private address space of bytes bytes, not counted
// against the commit limit until touched; nullptr when the system refuses it.
// It stays mapped until the process ends.
void* MapAddressSpace(size_t bytes);
}  // namespace KeMemoryReserve_Platform

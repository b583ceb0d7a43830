/*
 * Maps anonymous memory and turns MAP_FAILED, which is not a null pointer, into nullptr.
 */
#include "engine/core/linux/KeMemoryReserve_Platform.h"

#include <sys/mman.h>

void* KeMemoryReserve_Platform::MapAddressSpace(size_t bytes)
{
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

/*
 * Checks at compile time that KeCoreMutex is larger than its std::recursive_mutex.
 */
#include "engine/core/KeCoreMutex.h"

static_assert(sizeof(KeCoreMutex) > sizeof(std::recursive_mutex), "the locked mark follows the mutex");

/*
 * Defines the one shared tuning record, starting from its declared defaults.
 */
#include "engine/collision/KeCollisionGlobals.h"

KeCollisionGlobals g_CollisionGlobals;

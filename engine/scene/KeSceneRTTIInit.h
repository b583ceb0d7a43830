#pragma once

// Tag argument of the node constructors used by the run-time type factories:
// those constructors build the members only and skip every side effect of the
// ordinary constructor (registration with managers, reserving storage).
struct KeSceneRTTIInit
{
};

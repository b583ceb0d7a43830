#pragma once

// The game's own compiled-in resource containers (shader packs linked into the
// program), registered on the resource manager's database with no chunk
// limit so their shaders can be found by name as soon as the call returns.
// The track database registers them when it opens and unregisters them when
// it closes. The containers are the track world's shaders (stage cards,
// racing line, minimap, weather cones).
//
// Game thread. Nothing happens without a resource manager; registering twice
// without unregistering in between does nothing the second time.

// Registers every container (one the database refuses is reported on stderr
// and left out).
void keracinggame_RegisterCompiledResources();
// Unregisters what the last registration registered.
void keracinggame_UnRegisterCompiledResources();
// How many containers were offered to the database by the registration in
// force (0 when none is).
unsigned int keracinggame_GetRegisteredCompiledResourceCount();

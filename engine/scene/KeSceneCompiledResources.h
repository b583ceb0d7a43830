#pragma once

// The scene's compiled-in shader containers (KeSceneCompiledShaders), in the
// order the scene's screen passes list them: "shaderblit" and "shaderfxaa" (the
// other screen-effect shaders join them with their passes). Registered on the
// resource manager's database with no chunk limit, so that the tasks find
// "shaderblit.shader" and "shaderfxaa.shader" by name as soon as the call
// returns. Each is registered from a 16-aligned heap copy, since registration
// relocates in place.
//
// Game thread (the scene manager's construction and destruction). Nothing
// happens without a resource manager; registering twice without unregistering in
// between does nothing the second time.

// Registers the containers (one the database refuses is reported and left out).
void kescene_RegisterCompiledResources();
// Unregisters them, in the same order. Their copies stay alive until the
// unregister tasks this queued have run on the render thread.
void kescene_UnRegisterCompiledResources();

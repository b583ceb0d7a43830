#pragma once

// The UI's compiled-in shader containers (KeUICompiledShaders):
// "default2dshader" and then "default2dshadersepalpha", registered on the
// resource manager's database with no chunk limit, so that UI materials find
// "default2dshader.shader" and "default2dshadersepalpha.shader" by name as
// soon as the call returns. Each is registered from a 16-aligned heap copy,
// since registration relocates in place.
//
// Game thread (the UI manager's construction and destruction). Nothing happens
// without a resource manager; registering twice without unregistering in
// between does nothing the second time.

// Registers both containers (one the database refuses is reported and left out).
void keui_RegisterCompiledResources();
// Unregisters them, in the same order. Their copies stay alive until the
// unregister tasks this queued have run on the render thread.
void keui_UnRegisterCompiledResources();

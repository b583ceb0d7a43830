#pragma once

// The renderer's own compiled-in shader containers (KeRenderCompiledShaders):
// shadermaskzbias, shaderposcol, shaderposcol2d, shaderposcoluv, shaderposcoluv2d
// and shaderzprepass, registered in that order on the resource manager's
// database with no chunk limit, so their shaders can be looked up by name as
// soon as the call returns. Registration relocates in place and the compiled
// bytes are read-only, so each container is registered from a 16-aligned heap
// copy of its bytes.
//
// Game thread (the shader manager's Open and Close). Nothing happens without a
// resource manager; registering twice without unregistering in between does
// nothing the second time.

// Registers the six containers (a container the database refuses is reported
// on stderr and left out).
void kerender_RegisterCompiledResources();
// Unregisters them from the database they were registered on. Their copies stay
// alive until the unregister tasks this queued have run on the render thread;
// they are freed by a later registration or at exit.
void kerender_UnRegisterCompiledResources();

#pragma once

#include "engine/core/KeCoreRefPtr.h"

class KeRenderContext;
class KeRenderMaterial;
class KeRenderVertexDeclaration;
struct VertexDeclarationStreamInfo;

// Small render-thread helpers shared by the generator's debug renderables.
class RenderUtil
{
public:
    // Render thread: a vertex declaration with one element per record, in
    // order. Null when info is null, count is 0 or the element array cannot
    // be allocated.
    static KeCoreRefPtr<KeRenderVertexDeclaration> CreateVertexDeclaration(KeRenderContext& context,
                                                                           const VertexDeclarationStreamInfo* info,
                                                                           unsigned int count);

    // A material over the named shader resource (looked up in the resource
    // database; a shader that is not loaded gives a material whose pass draws
    // nothing). Null only when the material cannot be allocated. Any thread,
    // as long as the material is not yet in use.
    static KeCoreRefPtr<KeRenderMaterial> CreateMaterial(const char* shaderName);
    // Overwrites the state word of the material's first pass, when it has one.
    static void SetFirstPassState(KeRenderMaterial* material, unsigned long long stateWord);
};

#pragma once

#include "engine/render/KeRenderManager.h"

#include <cstdint>
#include <memory>
#include <vector>

// Drawing helpers for geometry tests that run unthreaded, where the test thread
// holds the GL context and stands in for the render thread.
//
// The program reads attribute 0 as a float position (x, y; z 0, w 1) and
// attribute 1 as a normalised RGBA colour, which is the layout of
// KeRenderGeometryTestVertex and its declaration.
struct KeRenderGeometryTestVertex
{
    float m_position[4];
    uint8_t m_colour[4];
};
static_assert(sizeof(KeRenderGeometryTestVertex) == 20, "two attributes, no padding");

class KeRenderVertexDeclaration;

// Bytes in a 16-aligned buffer, as the file manager hands packs over.
class KeRenderGeometryTestBytes
{
public:
    explicit KeRenderGeometryTestBytes(const std::vector<uint8_t>& bytes);
    uint8_t* data() { return m_size ? m_data.get() : nullptr; }
    uint32_t size() const { return m_size; }

private:
    struct Free
    {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t[], Free> m_data;
    uint32_t m_size;
};

namespace KeRenderGeometryTest
{
// Builds (once per GL context) and binds the position/colour program. Returns 0
// when it could not be built.
uint32_t RenderThreadUseProgram(KeRenderContext& context);
// Drops the program (its context is gone or about to go).
void ForgetProgram();
// Binds the back buffer, sets the viewport to the whole window, turns depth
// test and culling off and clears to opaque black.
void RenderThreadBeginFrame(KeRenderContext& context);
// RGBA of one back-buffer pixel (x from the left, y from the bottom).
std::vector<uint8_t> RenderThreadReadPixel(KeRenderContext& context, int x, int y);
// Draws a quad over the whole window in the vertex colour with the program
// bound now (client-side vertices, which leaves the context's buffer and
// attribute records as it found them) and returns the window's centre pixel.
std::vector<uint8_t> RenderThreadDrawWindowQuad(KeRenderContext& context, uint8_t r, uint8_t g, uint8_t b);
// A declaration of the test vertex: float x 4 position, normalised ubyte x 4 colour.
KeRenderVertexDeclaration* NewDeclaration(KeRenderContext& context);
// A vertex at clip-space (x, y) with the colour.
KeRenderGeometryTestVertex Vertex(float x, float y, uint8_t r, uint8_t g, uint8_t b);
// Places the first chunk of a pack the way the resource database does for a
// chunk it has checked: applies its payload and .gpu relocations in place.
// Returns the payload, or null when the bytes do not hold a data chunk followed
// by its relocation chunk; the sizes are those the chunk header gives handlers.
uint8_t* RelocateFirstChunk(KeRenderGeometryTestBytes& cpu, KeRenderGeometryTestBytes& gpu, uint32_t* outPayloadSize,
                            uint32_t* outGpuSize);
} // namespace KeRenderGeometryTest

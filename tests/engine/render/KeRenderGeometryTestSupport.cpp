/*
 * Gives geometry tests what they need to draw and check a pixel: a small position and colour
 * program, a cleared frame, a window quad and a read-back, plus a way to turn written chunk bytes
 * into a usable object. A drawing test begins a frame, binds a program, draws, then reads a pixel
 * back. The built program is kept in file globals together with the GL context it belongs to.
 * Where the helpers call GL directly they also update the context's own records, so that later
 * engine calls do not work from stale state.
 */
#include "tests/engine/render/KeRenderGeometryTestSupport.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderTargetClear.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexDeclarationPacket.h"

#include "engine/resource/KeResourceChunkHeader.h"

#include <GLES2/gl2.h>

#include <cstring>
#include <new>

namespace
{
// Only x and y of the position reach the output; z is fixed at 0 and w at 1, whatever the vertex
// holds.
const char* const k_vertexShader = "attribute vec4 aPosition;\n"
                                   "attribute vec4 aColour;\n"
                                   "varying vec4 vColour;\n"
                                   "void main() { vColour = aColour; gl_Position = vec4(aPosition.xy, 0.0, 1.0); }\n";
const char* const k_fragmentShader = "precision mediump float;\n"
                                     "varying vec4 vColour;\n"
                                     "void main() { gl_FragColor = vColour; }\n";

// A program name means something only in the context that made it, so the two globals are set and
// cleared as a pair.
GLuint g_program = 0;
void* g_programContext = nullptr;

// Returns 0 on a compile error, after deleting the shader; GL never uses 0 as a shader name, so
// callers can test for it.
GLuint Compile(GLenum type, const char* source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}
} // namespace

uint32_t KeRenderGeometryTest::RenderThreadUseProgram(KeRenderContext& context)
{
    // The context is compared by address alone. A new context could be given the address of a
    // destroyed one and look unchanged, which is why ForgetProgram has to be called when a context
    // goes.
    if (g_program == 0 || g_programContext != context.m_platform.m_glContext)
    {
        g_program = 0;
        const GLuint vertex = Compile(GL_VERTEX_SHADER, k_vertexShader);
        const GLuint fragment = Compile(GL_FRAGMENT_SHADER, k_fragmentShader);
        if (!vertex || !fragment)
            return 0;
        GLuint program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        // Attribute locations take effect at the next link, so they are bound before it. Slots 0
        // and 1 are the ones RenderThreadDrawWindowQuad feeds.
        glBindAttribLocation(program, 0, "aPosition");
        glBindAttribLocation(program, 1, "aColour");
        glLinkProgram(program);
        // The linked program no longer needs its shaders; GL keeps attached ones until the program
        // itself is deleted.
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked)
        {
            glDeleteProgram(program);
            return 0;
        }
        // Stored only after a successful link, so a failed build leaves 0 here and the next call
        // tries again.
        g_program = program;
        g_programContext = context.m_platform.m_glContext;
    }
    glUseProgram(g_program);
    context.m_platform.m_currentProgram = g_program;
    return 1;
}

// Makes no GL call, so it also works when the context no longer exists.
void KeRenderGeometryTest::ForgetProgram()
{
    g_program = 0;
    g_programContext = nullptr;
}

void KeRenderGeometryTest::RenderThreadBeginFrame(KeRenderContext& context)
{
    KeRenderManager& manager = *g_pRenderManager;
    // The target comes first because the clear at the end acts on whichever target is bound.
    manager.RenderThreadSetRenderTarget(context, manager.GetBackBufferTarget(), nullptr);
    KeRenderViewport viewport;
    viewport.m_width = int32_t(manager.GetDisplay().GetWindowWidth());
    viewport.m_height = int32_t(manager.GetDisplay().GetWindowHeight());
    manager.RenderThreadSetViewport(context, viewport);
    // With culling off, either winding shows. With the depth test off, a later quad at the same z
    // of 0 cannot be rejected by an earlier one.
    KeRenderBlendState state;
    state.SetCullMode(2);
    state.m_low &= ~(1u << 8);
    manager.RenderThreadSetBlendState(context, state, 0);
    KeRenderTargetClear clear;
    clear.m_flags = KeRenderTargetClear::k_colour | KeRenderTargetClear::k_depth;
    clear.m_red = 0.0f;
    clear.m_green = 0.0f;
    clear.m_blue = 0.0f;
    clear.m_alpha = 1.0f;
    manager.RenderThreadClearRenderTarget(context, &clear);
}

std::vector<uint8_t> KeRenderGeometryTest::RenderThreadReadPixel(KeRenderContext& context, int x, int y)
{
    // The filler makes a failed read visible: if nothing is written, the caller gets 171 in all
    // four channels and not a believable black.
    std::vector<uint8_t> pixel(4, 0xAB);
    g_pRenderManager->GetDisplay().RenderThreadReadPixels(context, x, y, 1, 1, pixel.data());
    return pixel;
}

std::vector<uint8_t> KeRenderGeometryTest::RenderThreadDrawWindowQuad(KeRenderContext& context, uint8_t r, uint8_t g,
                                                                       uint8_t b)
{
    // Strip order is bottom left, bottom right, top left, top right, so the two triangles cover
    // the whole of clip space.
    const KeRenderGeometryTestVertex quad[4] = {Vertex(-1.0f, -1.0f, r, g, b), Vertex(1.0f, -1.0f, r, g, b),
                                                Vertex(-1.0f, 1.0f, r, g, b), Vertex(1.0f, 1.0f, r, g, b)};
    // With no array buffer bound, GL takes the attribute pointers as client addresses; with one
    // bound it would take them as offsets into that buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    context.m_platform.m_boundArrayBuffer = 0;
    // Three of the four floats are read and GL fills in w as 1. The 20-byte stride steps over the
    // unread float and the colour.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(quad[0]), quad[0].m_position);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(quad[0]), quad[0].m_colour);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The arrays point into a local, so they must be off before it goes out of scope; the
    // context's records are zeroed to match.
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    context.m_platform.m_vertexAttributes[0] = 0;
    context.m_platform.m_vertexAttributes[1] = 0;
    const KeRenderDisplay& display = g_pRenderManager->GetDisplay();
    return RenderThreadReadPixel(context, int(display.GetWindowWidth() / 2), int(display.GetWindowHeight() / 2));
}

KeRenderVertexDeclaration* KeRenderGeometryTest::NewDeclaration(KeRenderContext& context)
{
    KeRenderVertexDeclarationPacket packet;
    if (!packet.Create(2))
        return nullptr;
    // The offsets follow the vertex struct: position at byte 0, colour at byte 16 after four
    // 4-byte floats.
    packet.m_elements.Get()[0].Create(0, 0, 5, 4, 1, 0);
    packet.m_elements.Get()[1].Create(0, 16, 2, 4, 3, 0);
    KeRenderVertexDeclaration* declaration = KeCoreAllocator::New<KeRenderVertexDeclaration>();
    if (declaration)
        declaration->RenderThreadCreate(context, &packet);
    return declaration;
}

KeRenderGeometryTestVertex KeRenderGeometryTest::Vertex(float x, float y, uint8_t r, uint8_t g, uint8_t b)
{
    KeRenderGeometryTestVertex v;
    v.m_position[0] = x;
    v.m_position[1] = y;
    v.m_position[2] = 0.0f;
    v.m_position[3] = 1.0f;
    v.m_colour[0] = r;
    v.m_colour[1] = g;
    v.m_colour[2] = b;
    v.m_colour[3] = 255;
    return v;
}

KeRenderGeometryTestBytes::KeRenderGeometryTestBytes(const std::vector<uint8_t>& bytes)
    : m_size(uint32_t(bytes.size()))
{
    // The 16 extra bytes keep the allocation non-empty for empty input; data() still returns null
    // then, because it goes by m_size.
    m_data.reset(new (std::align_val_t(16)) uint8_t[bytes.size() + 16]);
    if (!bytes.empty())
        std::memcpy(m_data.get(), bytes.data(), bytes.size());
}

// Memory from the aligned form of new must be released by the aligned delete with the same
// alignment, which the default deleter would not use.
void KeRenderGeometryTestBytes::Free::operator()(uint8_t* p) const
{
    ::operator delete[](p, std::align_val_t(16));
}

uint8_t* KeRenderGeometryTest::RelocateFirstChunk(KeRenderGeometryTestBytes& cpu, KeRenderGeometryTestBytes& gpu,
                                                  uint32_t* outPayloadSize, uint32_t* outGpuSize)
{
    using namespace KeResourceChunkFormat;
    // A data chunk and its relocation chunk need at least two headers, so anything shorter cannot
    // be such a pair.
    if (cpu.size() < 2 * sizeof(KeResourceChunkHeader))
        return nullptr;
    KeResourceChunkHeader header;
    std::memcpy(&header, cpu.data(), sizeof(header));
    if (header.m_next + sizeof(KeResourceChunkHeader) + 4 > cpu.size())
        return nullptr;
    uint8_t* payload = cpu.data() + sizeof(KeResourceChunkHeader);
    // m_next counts from the start of the first chunk to the second, whose payload is a 32-bit
    // count followed by 8-byte entries of slot and kind. Entry 1, for example, has its slot at
    // byte 12 and its kind at byte 16.
    const uint8_t* relocs = cpu.data() + header.m_next + sizeof(KeResourceChunkHeader);
    uint32_t count = 0;
    std::memcpy(&count, relocs, 4);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t slot = 0, kind = 0;
        std::memcpy(&slot, relocs + 4 + 8 * i, 4);
        std::memcpy(&kind, relocs + 8 + 8 * i, 4);
        // Each slot holds an offset that is replaced by an address: a local 32 becomes payload +
        // 32, and other kinds count from the gpu buffer. Run this once per buffer, since a second
        // pass would treat addresses as offsets. Both buffers must outlive the payload, which now
        // points into them.
        uint64_t stored = 0;
        std::memcpy(&stored, payload + slot, 8);
        const uint64_t address = kind == k_RelocLocal ? uint64_t(reinterpret_cast<uintptr_t>(payload + stored))
                                                      : uint64_t(reinterpret_cast<uintptr_t>(gpu.data() + stored));
        std::memcpy(payload + slot, &address, 8);
    }
    if (outPayloadSize)
        *outPayloadSize = header.m_payloadSize;
    if (outGpuSize)
        *outGpuSize = header.m_gpuSize;
    return payload;
}

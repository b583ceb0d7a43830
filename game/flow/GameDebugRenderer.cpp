/*
 * Draws the debug shapes and text that collision, AI and particle code ask for through their
 * renderer interfaces. Shape calls go into one runtime primitive with the material on top of a
 * stack, text calls into a debug text object, and RenderThreadRender later draws both on the
 * render thread. Both buffers exist only while drawing is switched on: StartDrawing queues their
 * creation and publishes them, StopDrawing takes them back and queues their destruction. Open,
 * Close and SetDrawing take the same mutex around these changes, while StartDrawing and
 * StopDrawing take no lock themselves.
 */
#include "game/flow/GameDebugRenderer.h"

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/render/KeRenderDebugPrimitive.h"
#include "engine/render/KeRenderDebugText.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/render/KeRenderRuntimePrimitiveCreationParams.h"
#include "engine/scene/KeSceneDebugRenderer.h"

GameDebugRenderer* GameDebugRenderer::g_pGameDebugRenderer = nullptr;
KeCoreMutex GameDebugRenderer::ms_safeMutex;

namespace
{
void OnDrawSwitched(void* context)
{
    // The variable is registered with its own address as context, so the cast gets back the type
    // that was passed in.
    const KeExposedVarsBoolVariable* variable = static_cast<const KeExposedVarsBoolVariable*>(context);
    GameDebugRenderer::SetDrawing(variable->m_value ? 1u : 0u);
}

KeExposedVarsBoolVariable g_debugDraw("Game/Debug/Draw", false, &OnDrawSwitched, &g_debugDraw);

// Shapes and flags of the six materials, by material number: the collision
// flag bits 0 (over the view) and 1 (translucent), then the two clip-space ones.
struct MaterialKind
{
    // Index into the two shaders StartDrawing looks up: 0 is the 3D debug material's, 1 the 2D
    // one's.
    unsigned int m_screen;
    unsigned int m_flags;
};
const MaterialKind k_MATERIAL_KINDS[GameDebugRenderer::k_MATERIAL_COUNT] = {
    {0, KeSceneDebugRenderer::k_shapeOpaque},
    {0, 0},
    {0, KeSceneDebugRenderer::k_shapeOpaque | KeSceneDebugRenderer::k_shapeOverView},
    {0, KeSceneDebugRenderer::k_shapeOverView},
    {1, KeSceneDebugRenderer::k_shapeScreen},
    {1, KeSceneDebugRenderer::k_shapeScreen},
};

// The task receives the address of its stored pointer, not the text itself, hence the double
// pointer.
void RenderThreadDestroyText(KeRenderContext&, KeRenderDebugText** text)
{
    if (text)
        KeCoreAllocator::Delete(*text);
}

// The text goes after every task already queued, so a view's draw still in the
// ring never meets a freed buffer.
void DestroyTextAfterQueuedTasks(KeRenderDebugText* text)
{
    if (!text)
        return;
    // With no render manager, or when the task is not accepted, nothing else would ever free the
    // text, so it is deleted here.
    if (!g_pRenderManager || !g_pRenderManager->AddTaskStatic(&RenderThreadDestroyText, text))
        KeCoreAllocator::Delete(text);
}

// Null when the material or its first pass is missing; StartDrawing hands the result on unchecked
// to CreateShapeMaterial.
KeRenderShader* FirstShader(const KeRenderMaterial* material)
{
    const KeRenderMaterial::Pass* pass = material ? material->GetPass(0) : nullptr;
    return pass ? pass->m_shader.Get() : nullptr;
}
} // namespace

GameDebugRenderer::GameDebugRenderer() : m_pPrimitive(nullptr), m_pDebugText(nullptr), m_uDrawing(0)
{
}

GameDebugRenderer::~GameDebugRenderer()
{
    StopDrawing();
}

void GameDebugRenderer::Open()
{
    KeCoreMutexLock lock(ms_safeMutex);
    if (g_pGameDebugRenderer)
        return;
    g_pGameDebugRenderer = KeCoreAllocator::New<GameDebugRenderer>();
    if (!g_pGameDebugRenderer)
        return;
    // Set even while drawing is off, unlike the collision and particle pointers: AI text can then
    // still reach the render manager's debug text through TextTarget.
    KeAIRenderer::ms_pInstance = g_pGameDebugRenderer;
    // The switch may have been turned on before this object existed; SetDrawing keeps the value
    // for this moment.
    if (g_debugDraw.m_value)
        g_pGameDebugRenderer->StartDrawing();
}

void GameDebugRenderer::Close()
{
    KeCoreMutexLock lock(ms_safeMutex);
    GameDebugRenderer* renderer = g_pGameDebugRenderer;
    if (!renderer)
        return;
    // Each pointer is cleared only if it still names this renderer, so another one registered
    // since then stays in place.
    if (KeCollisionDebugRenderer::ms_renderer == renderer)
        KeCollisionDebugRenderer::ms_renderer = nullptr;
    if (KeAIRenderer::ms_pInstance == renderer)
        KeAIRenderer::ms_pInstance = nullptr;
    if (KeParticleDebugRenderer::ms_pInstance == renderer)
        KeParticleDebugRenderer::ms_pInstance = nullptr;
    // Cleared before the delete, so nobody finds the object through the global while its
    // destructor runs StopDrawing.
    g_pGameDebugRenderer = nullptr;
    KeCoreAllocator::Delete(renderer);
}

unsigned int GameDebugRenderer::SetDrawing(unsigned int on)
{
    KeCoreMutexLock lock(ms_safeMutex);
    // Written before the renderer is looked up: a call made before Open is remembered, and one
    // made from code keeps the exposed variable in step.
    g_debugDraw.m_value = on != 0;
    GameDebugRenderer* renderer = g_pGameDebugRenderer;
    if (!renderer)
        return 0;
    if (!on)
    {
        renderer->StopDrawing();
        return 0;
    }
    // A start that failed leaves m_uDrawing at 0, so switching on again makes a new attempt.
    return renderer->m_uDrawing ? 1u : renderer->StartDrawing();
}

// Returns 1 when drawing is on at the end, 0 when it could not start. It either gets both buffers
// queued for creation or gives both up, and members and interface pointers change only after that
// point.
unsigned int GameDebugRenderer::StartDrawing()
{
    if (m_uDrawing)
        return 1;
    if (!g_pRenderManager)
        return 0;
    KeRenderRuntimePrimitive* primitive = KeCoreAllocator::New<KeRenderRuntimePrimitive>();
    KeRenderDebugText* text = KeCoreAllocator::New<KeRenderDebugText>();
    unsigned int queued = primitive && text;
    if (queued)
    {
        KeRenderRuntimePrimitiveCreationParams params;
        params.m_capacity = k_PRIMITIVE_CAPACITY;
        params.m_grow = 0;
        queued = g_pRenderManager->AddTaskCopy(primitive, &KeRenderRuntimePrimitive::RenderThreadCreate, &params,
                                               sizeof(params));
        unsigned int textCapacity = KeRenderDebugText::k_defaultCapacity;
        queued = queued && g_pRenderManager->AddTaskCopy(text, &KeRenderDebugText::RenderThreadCreate, &textCapacity,
                                                         sizeof(textCapacity));
    }
    if (!queued)
    {
        // The primitive's creation may already be queued when the text's is refused. Destroying
        // behind the queued tasks lets that creation run first instead of touching freed memory.
        KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(primitive);
        DestroyTextAfterQueuedTasks(text);
        return 0;
    }
    KeRenderShader* shaders[2] = {FirstShader(g_pRenderManager->GetDebugMaterial3D()),
                                  FirstShader(g_pRenderManager->GetDebugMaterial2D())};
    for (unsigned int i = 0; i < k_MATERIAL_COUNT; ++i)
        m_materials[i] = KeSceneDebugRenderer::CreateShapeMaterial(shaders[k_MATERIAL_KINDS[i].m_screen],
                                                                   k_MATERIAL_KINDS[i].m_flags);
    // Drops entries pushed while drawing was off, which are null. Push(0) reads m_materials, so it
    // must follow the loop above; its entry is the base that Pop never removes.
    m_stack.RemoveAll();
    Push(0);
    // Release order makes the writes above visible to a thread that reads the pointer with
    // acquire.
    m_pPrimitive.store(primitive, std::memory_order_release);
    m_pDebugText.store(text, std::memory_order_release);
    KeCollisionDebugRenderer::ms_renderer = this;
    KeAIRenderer::ms_pInstance = this;
    KeParticleDebugRenderer::ms_pInstance = this;
    m_uDrawing = 1;
    return 1;
}

// Leaves KeAIRenderer::ms_pInstance alone, so AI calls keep arriving here until Close; their
// shapes then find a null primitive.
void GameDebugRenderer::StopDrawing()
{
    if (KeCollisionDebugRenderer::ms_renderer == this)
        KeCollisionDebugRenderer::ms_renderer = nullptr;
    if (KeParticleDebugRenderer::ms_pInstance == this)
        KeParticleDebugRenderer::ms_pInstance = nullptr;
    // The exchange empties the member in the same step that reads it, so a second StopDrawing,
    // such as the destructor's after a switch-off, gets null and cannot destroy a buffer twice.
    KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(m_pPrimitive.exchange(nullptr, std::memory_order_acq_rel));
    DestroyTextAfterQueuedTasks(m_pDebugText.exchange(nullptr, std::memory_order_acq_rel));
    // The stack entries come from m_materials, so they go before those references are dropped.
    m_stack.RemoveAll();
    m_current = nullptr;
    for (KeCoreRefPtr<KeRenderMaterial>& material : m_materials)
        material = nullptr;
    m_uDrawing = 0;
}

void GameDebugRenderer::RenderThreadRender(KeRenderContext& context)
{
    // Shape positions are drawn as given, not moved by a world matrix that an earlier draw left
    // behind.
    if (g_pRenderManager)
        g_pRenderManager->RenderThreadSetWorldMatrix(context, KeMatrix4Identity);
    if (KeRenderRuntimePrimitive* primitive = GetRuntimePrimitive())
        KeSceneDebugRenderer::RenderThreadDrawShapes(context, primitive);
    if (KeRenderDebugText* text = GetDebugText())
        text->RenderThreadRender(context);
}

// The number is not range checked: it must be below k_MATERIAL_COUNT.
void GameDebugRenderer::Push(unsigned int material)
{
    // Switched off, the entries are null and shapes draw nothing.
    m_stack.Push(m_materials[material].Get());
    SetCurrent();
}

void GameDebugRenderer::Pop()
{
    // The last entry stays, so an extra Pop does no harm. With materials 0 and 2 stacked, the
    // first Pop leaves 0 and a second changes nothing. This also covers a push made before drawing
    // was switched on and popped after it.
    if (m_stack.GetCount() >= 2)
        m_stack.Pop();
    SetCurrent();
}

// The draw calls take a counted reference, so m_current mirrors the top of the stack and is
// reassigned only when the top differs.
void GameDebugRenderer::SetCurrent()
{
    KeRenderMaterial* top = GetCurrentMaterial();
    if (m_current.Get() != top)
        m_current = top;
}

// The renderer's own text while drawing is on, otherwise the render manager's; null when there is
// neither, and callers then drop the text.
KeRenderDebugText* GameDebugRenderer::TextTarget() const
{
    if (KeRenderDebugText* own = GetDebugText())
        return own;
    return g_pRenderManager ? g_pRenderManager->GetDebugText() : nullptr;
}

void GameDebugRenderer::KeCollisionDebugPushMaterial(unsigned int flags)
{
    // Bit 0 alone is material 2 and bit 1 alone material 1.
    static const unsigned int k_BY_FLAGS[4] = {0, 2, 1, 3};
    // Higher bits are masked off: flags 5 becomes 1 and picks material 2.
    Push(k_BY_FLAGS[flags & 3u]);
}

void GameDebugRenderer::KeCollisionDebugPopMaterial()
{
    Pop();
}

void GameDebugRenderer::KeCollisionDebugAxis(const KeMatrix4& m, const Colour& colour, float length)
{
    KeRenderDebugPrimitive::Matrix3D(GetRuntimePrimitive(), m, length, colour, Current(), 0);
}

void GameDebugRenderer::KeCollisionDebugAxis(const KeMatrix4& m, float length)
{
    KeRenderDebugPrimitive::Matrix3D(GetRuntimePrimitive(), m, length, Current(), 0);
}

void GameDebugRenderer::KeCollisionDebugLine(const KeVector4& a, const KeVector4& b, const Colour& ca,
                                             const Colour& cb)
{
    KeRenderDebugPrimitive::Line3D(GetRuntimePrimitive(), a, b, ca, cb, Current());
}

void GameDebugRenderer::KeCollisionDebugTri(const KeVector4& a, const KeVector4& b, const KeVector4& c,
                                            const Colour& colour)
{
    KeRenderDebugPrimitive::Tri3D(GetRuntimePrimitive(), a, b, c, colour, Current());
}

void GameDebugRenderer::KeCollisionDebugSphere(const KeMatrix4& m, float radius, const Colour&)
{
    KeRenderDebugPrimitive::Sphere3D(GetRuntimePrimitive(), m, radius, Current());
}

void GameDebugRenderer::KeCollisionDebugEllipse(const KeMatrix4& m, float rx, float ry, const Colour& colour)
{
    KeRenderDebugPrimitive::Ellipse3D(GetRuntimePrimitive(), m, rx, ry, colour, Current());
}

void GameDebugRenderer::KeCollisionDebugBox(const KeMatrix4& m, const KeVector4& extents, const Colour& colour)
{
    KeRenderDebugPrimitive::Box3D(GetRuntimePrimitive(), m, extents, colour, Current());
}

void GameDebugRenderer::KeCollisionDebugCylinderX(const KeMatrix4& m, float a, float b, const Colour& colour)
{
    // The argument after b selects the axis: 0 for X here, 1 for Y and 2 for Z in the next two.
    KeRenderDebugPrimitive::Cylinder3D(GetRuntimePrimitive(), m, a, b, 0, colour, Current(), k_CYLINDER_SEGMENTS);
}

void GameDebugRenderer::KeCollisionDebugCylinderY(const KeMatrix4& m, float a, float b, const Colour& colour)
{
    KeRenderDebugPrimitive::Cylinder3D(GetRuntimePrimitive(), m, a, b, 1, colour, Current(), k_CYLINDER_SEGMENTS);
}

void GameDebugRenderer::KeCollisionDebugCylinderZ(const KeMatrix4& m, float a, float b, const Colour& colour)
{
    KeRenderDebugPrimitive::Cylinder3D(GetRuntimePrimitive(), m, a, b, 2, colour, Current(), k_CYLINDER_SEGMENTS);
}

void GameDebugRenderer::KeCollisionDebugLine2D(const KeVector4& a, const KeVector4& b, const Colour& colour)
{
    // Uses its own clip-space material, so the pushed material has no effect on 2D lines.
    KeRenderDebugPrimitive::Line3D(GetRuntimePrimitive(), a, b, colour, colour, m_materials[k_MATERIAL_LINE_2D]);
}

// Expects four corners in strip order. The edges take the current material, the fill always
// k_MATERIAL_BOTH.
void GameDebugRenderer::KeCollisionDebugQuad(const KeVector4* corners, const Colour& colour)
{
    if (!corners)
        return;
    Colour opaque = colour;
    // Only the edges lose their transparency; the fill below keeps the caller's alpha, so a faint
    // quad still shows a clear border.
    opaque.Alpha() = 255;
    KeRenderRuntimePrimitive* primitive = GetRuntimePrimitive();
    const KeCoreRefPtr<KeRenderMaterial>& current = Current();
    // Around the quad: corners 0, 1, 3, 2 in strip order.
    static const unsigned int k_OUTLINE[5] = {0, 1, 3, 2, 0};
    // Draws edges 0-1, 1-3, 3-2 and 2-0. Plain counting order would draw the diagonals 1-2 and 3-0
    // instead of two sides.
    for (unsigned int i = 0; i < 4; ++i)
        KeRenderDebugPrimitive::Line3D(primitive, corners[k_OUTLINE[i]], corners[k_OUTLINE[i + 1]], opaque, opaque,
                                       current);
    KeRenderDebugPrimitive::Quad(primitive, corners, colour, m_materials[k_MATERIAL_BOTH], nullptr);
}

void GameDebugRenderer::KeCollisionDebugQuad2D(float x, float y, float w, float h, const Colour& colour)
{
    KeRenderDebugPrimitive::Quad(GetRuntimePrimitive(), x, y, w, h, colour, m_materials[k_MATERIAL_QUAD_2D], nullptr);
}

void GameDebugRenderer::KeCollisionDebugText(unsigned int x, unsigned int y, const Colour& colour, const char* text)
{
    if (KeRenderDebugText* target = TextTarget())
        target->RenderText(text, float(x), float(y), colour, 1.0f);
}

void GameDebugRenderer::KeCollisionDebugTextRatio(float x, float y, const Colour& colour, const char* text)
{
    if (KeRenderDebugText* target = TextTarget())
        target->RenderTextRatio(text, x, y, colour, 1.0f);
}

void GameDebugRenderer::KeCollisionDebugText3D(const KeVector4& position, const Colour& colour, const char* text)
{
    if (KeRenderDebugText* target = TextTarget())
        target->RenderText3D(text, position, colour, 1.0f);
}

void GameDebugRenderer::AIPushMaterial(eAIMaterialFlags)
{
    // The flags make no difference: AI shapes get this material until the matching AIPopMaterial.
    Push(k_MATERIAL_BOTH);
}

void GameDebugRenderer::AIPopMaterial()
{
    Pop();
}

void GameDebugRenderer::AILine3D(const KeVector4& a, const KeVector4& b, const KeCoreColourU8& ca,
                                 const KeCoreColourU8& cb)
{
    // AI and particle shapes share the collision path, and with it the one material stack.
    KeCollisionDebugLine(a, b, ca, cb);
}

void GameDebugRenderer::AIMarker3D(const KeMatrix4& m, const KeCoreColourU8& colour, float length)
{
    KeCollisionDebugAxis(m, colour, length);
}

void GameDebugRenderer::AIText3D(const KeVector4& position, const KeCoreColourU8& colour, const char* text)
{
    KeCollisionDebugText3D(position, colour, text);
}

void GameDebugRenderer::AIText(unsigned int column, unsigned int row, const KeCoreColourU8& colour, const char* text)
{
    KeCollisionDebugText(column, row, colour, text);
}

void GameDebugRenderer::ParticleMarker3D(const KeMatrix4& m, const KeCoreColourU8T<0, 1, 2, 3>& colour, float length)
{
    KeCollisionDebugAxis(m, colour, length);
}

void GameDebugRenderer::ParticleSphere3D(const KeVector4& centre, float radius,
                                         const KeCoreColourU8T<0, 1, 2, 3>& colour)
{
    KeMatrix4 m;
    // The centre becomes the matrix's translation row, with w set to 1 whatever centre.w holds.
    m.r[3] = KeVector4(centre.x, centre.y, centre.z, 1.0f);
    KeCollisionDebugSphere(m, radius, colour);
}

#pragma once

#include "engine/ai/KeAIRenderer.h"
#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeCoreStack.h"
#include "engine/particle/KeParticleDebugRenderer.h"

#include <atomic>

class KeRenderContext;
class KeRenderDebugText;
class KeRenderMaterial;
class KeRenderRuntimePrimitive;

// The game's sink for debug drawing: collision shapes, AI lines and text and
// particle markers all become geometry of one runtime primitive and text of
// one debug text buffer, which the race view, the carousel and the globe draw
// after their own rendering (RenderThreadRender). A singleton, opened and
// closed with the game.
//
// While it is open it is the AI debug renderer, whose text goes to the render
// manager's shared debug text. Only while the developer switch is on
// (SetDrawing(1): "--debug-draw", or the exposed variable "Game/Debug/Draw")
// does it make its primitive, text buffer and six materials and install
// itself as the collision and particle debug renderer as well; with it off no
// collision or particle overlay is drawn at all, so a normal race pays nothing.
//
// Materials: the flag bits of a collision push choose material 0 to 3 (bit 0
// drawn over the view, bit 1 translucent); every AI push and the fill of a
// 3-D quad take material 3 (both); 2-D lines take material 4 and 2-D quads
// material 5. The stack's bottom entry is never popped.
//
// Threads: Open, Close, SetDrawing and every drawing operation on the game
// thread; RenderThreadRender on the render thread, reading the halves the
// frame hand-shake flipped.
class GameDebugRenderer final : public KeCollisionDebugRenderer, public KeAIRenderer, public KeParticleDebugRenderer
{
public:
    static constexpr unsigned int k_MATERIAL_COUNT = 6;
    static constexpr unsigned int k_MATERIAL_BOTH = 3;
    static constexpr unsigned int k_MATERIAL_LINE_2D = 4;
    static constexpr unsigned int k_MATERIAL_QUAD_2D = 5;
    // Vertices per half of the primitive: a busy race frame's worth of shapes.
    static constexpr unsigned int k_PRIMITIVE_CAPACITY = 65536;
    static constexpr unsigned int k_CYLINDER_SEGMENTS = 16;

    static void Open();
    static void Close();
    static GameDebugRenderer* Get() { return g_pGameDebugRenderer; }

    // The developer switch. On: makes the primitive, text and materials (once
    // the render manager is open; 0 when it is not or they could not be made)
    // and installs the renderer; off: uninstalls it from the collision and
    // particle pointers and lets its drawing objects go after the render
    // tasks already queued. Returns whether drawing is on.
    static unsigned int SetDrawing(unsigned int on);
    unsigned int IsDrawing() const { return m_uDrawing; }

    // Render thread, at the start of a view's render-complete callback.
    void RenderThreadRender(KeRenderContext& context);

    // ---- Collision debug renderer -------------------------------------------------
    void KeCollisionDebugPushMaterial(unsigned int flags) override;
    void KeCollisionDebugPopMaterial() override;
    void KeCollisionDebugAxis(const KeMatrix4& m, const Colour& colour, float length) override;
    void KeCollisionDebugAxis(const KeMatrix4& m, float length) override;
    void KeCollisionDebugLine(const KeVector4& a, const KeVector4& b, const Colour& ca, const Colour& cb) override;
    void KeCollisionDebugTri(const KeVector4& a, const KeVector4& b, const KeVector4& c, const Colour& colour) override;
    // The emitter's sphere has its own three axis colours.
    void KeCollisionDebugSphere(const KeMatrix4& m, float radius, const Colour& colour) override;
    void KeCollisionDebugEllipse(const KeMatrix4& m, float rx, float ry, const Colour& colour) override;
    void KeCollisionDebugBox(const KeMatrix4& m, const KeVector4& extents, const Colour& colour) override;
    void KeCollisionDebugCylinderX(const KeMatrix4& m, float a, float b, const Colour& colour) override;
    void KeCollisionDebugCylinderY(const KeMatrix4& m, float a, float b, const Colour& colour) override;
    void KeCollisionDebugCylinderZ(const KeMatrix4& m, float a, float b, const Colour& colour) override;
    void KeCollisionDebugLine2D(const KeVector4& a, const KeVector4& b, const Colour& colour) override;
    // An opaque outline along the corners 0-1-3-2, then the fill in the colour as given.
    void KeCollisionDebugQuad(const KeVector4* corners, const Colour& colour) override;
    void KeCollisionDebugQuad2D(float x, float y, float w, float h, const Colour& colour) override;
    void KeCollisionDebugText(unsigned int x, unsigned int y, const Colour& colour, const char* text) override;
    void KeCollisionDebugTextRatio(float x, float y, const Colour& colour, const char* text) override;
    void KeCollisionDebugText3D(const KeVector4& position, const Colour& colour, const char* text) override;

    // ---- AI debug renderer --------------------------------------------------------
    void AIPushMaterial(eAIMaterialFlags flags) override;
    void AIPopMaterial() override;
    void AILine3D(const KeVector4& a, const KeVector4& b, const KeCoreColourU8& ca, const KeCoreColourU8& cb) override;
    void AIMarker3D(const KeMatrix4& m, const KeCoreColourU8& colour, float length) override;
    void AIText3D(const KeVector4& position, const KeCoreColourU8& colour, const char* text) override;
    void AIText(unsigned int column, unsigned int row, const KeCoreColourU8& colour, const char* text) override;

    // ---- Particle debug renderer --------------------------------------------------
    void ParticleMarker3D(const KeMatrix4& m, const KeCoreColourU8T<0, 1, 2, 3>& colour, float length) override;
    // A sphere about centre, unrotated.
    void ParticleSphere3D(const KeVector4& centre, float radius, const KeCoreColourU8T<0, 1, 2, 3>& colour) override;

    // ---- Inspection (tests) -------------------------------------------------------
    KeRenderRuntimePrimitive* GetRuntimePrimitive() const { return m_pPrimitive.load(std::memory_order_acquire); }
    KeRenderDebugText* GetDebugText() const { return m_pDebugText.load(std::memory_order_acquire); }
    KeRenderMaterial* GetMaterial(unsigned int index) const
    {
        return index < k_MATERIAL_COUNT ? m_materials[index].Get() : nullptr;
    }
    // The material shapes are drawn with now; null while the stack is empty.
    KeRenderMaterial* GetCurrentMaterial() const { return m_stack.GetCount() ? m_stack.Top() : nullptr; }
    unsigned int GetStackDepth() const { return m_stack.GetCount(); }

    static GameDebugRenderer* g_pGameDebugRenderer;
    static KeCoreMutex ms_safeMutex;

private:
    friend class KeCoreAllocator;
    GameDebugRenderer();
    ~GameDebugRenderer();
    GameDebugRenderer(const GameDebugRenderer&) = delete;
    GameDebugRenderer& operator=(const GameDebugRenderer&) = delete;

    unsigned int StartDrawing();
    void StopDrawing();
    void Push(unsigned int material);
    void Pop();
    // The material at the top of the stack, held while it is there so that a
    // shape need not count a reference of its own.
    const KeCoreRefPtr<KeRenderMaterial>& Current() const { return m_current; }
    void SetCurrent();
    // Own text while drawing, else the render manager's (the AI's text).
    KeRenderDebugText* TextTarget() const;

    std::atomic<KeRenderRuntimePrimitive*> m_pPrimitive;
    std::atomic<KeRenderDebugText*> m_pDebugText;
    KeCoreRefPtr<KeRenderMaterial> m_materials[k_MATERIAL_COUNT];
    KeCoreStack<KeRenderMaterial*> m_stack;
    KeCoreRefPtr<KeRenderMaterial> m_current;
    unsigned int m_uDrawing;
};

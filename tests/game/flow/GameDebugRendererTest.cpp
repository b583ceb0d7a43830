/*
 * Checks how the debug renderer is switched on and off, which material each draw call ends up with
 * and which buffer receives text. The fixture opens the resource manager, then the render manager,
 * then the renderer. A test calls StartDrawing before it draws, because the primitive is null
 * until the switch is on. Shape tests note the vertex count before a call, so a comparison covers
 * just the vertices that call appended. The drawing switch is static and survives Close, so
 * TearDown turns it off before the next test opens a renderer.
 */
#include "game/flow/GameDebugRenderer.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderDebugPrimitive.h"
#include "engine/render/KeRenderDebugText.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/render/KeRenderRuntimePrimitivePacketInternal.h"
#include "engine/resource/KeResourceManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

// The renderer runs against the render manager opened without a thread, so its
// creation tasks run at each flush; what it draws is read back from the write
// half of its runtime primitive and compared with what the engine's emitters
// write for the same call into a primitive of the test's own.
namespace
{
typedef KeCollisionDebugRenderer::Colour Colour;
typedef KeRenderRuntimeVertexPosCol Vertex;

class GameDebugRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeResourceManager::Open(KeResourceManagerParams());
        KeRenderManagerInitParams init;
        init.m_threaded = 0;
        KeRenderDisplayParams display;
        display.m_width = 64;
        display.m_height = 48;
        // A fatal failure here leaves SetUp early. The test body is then skipped but TearDown
        // still runs, which is why it checks g_pRenderManager before flushing.
        ASSERT_NE(KeRenderManager::Open(init, display), 0u);
        GameDebugRenderer::Open();
        ASSERT_NE(GameDebugRenderer::Get(), nullptr);
    }
    void TearDown() override
    {
        // The switch would otherwise stay on, and a later test that expects a renderer opened
        // switched off would find it drawing.
        GameDebugRenderer::SetDrawing(0);
        GameDebugRenderer::Close();
        KeCoreAllocator::Delete(m_reference);
        if (g_pRenderManager)
        {
            // Tasks still waiting run here, while there is a manager to run them.
            g_pRenderManager->Flush();
            KeRenderManager::Close();
        }
        KeResourceManager::Close();
    }

    // Turns drawing on and flushes, so the creation tasks have run by the time the caller gets the
    // renderer. It is the same object Get returned before the switch, so pointers to it taken
    // earlier stay good.
    GameDebugRenderer& StartDrawing()
    {
        EXPECT_EQ(GameDebugRenderer::SetDrawing(1), 1u);
        g_pRenderManager->Flush();
        return *GameDebugRenderer::Get();
    }

    // Vertex count of the half being written. Earlier calls add to it too, so tests on the
    // renderer's primitive use the difference between two readings.
    static unsigned int Written(const KeRenderRuntimePrimitive* p)
    {
        return p->GetStream(p->GetWriteIndex()).GetVertexCount();
    }
    static const Vertex* Vertices(const KeRenderRuntimePrimitive* p)
    {
        return p->GetStream(p->GetWriteIndex()).GetVertexWriteBase();
    }
    // The packet used most recently in the write half. At least one shape must have been drawn
    // first, since the index is the used count minus one.
    static const KeRenderRuntimePrimitivePacketInternal& LastPacket(const KeRenderRuntimePrimitive* p)
    {
        const KeRenderRuntimePrimitivePool& pool = p->GetPool(p->GetWriteIndex());
        return *pool.GetPrim(pool.GetUsedCount() - 1);
    }

    // A fresh primitive of the test's own, written by the emitters directly.
    KeRenderRuntimePrimitive* Reference()
    {
        // Each call replaces the previous primitive, so the count starts from nothing and a
        // pointer from an earlier call must not be used again.
        KeCoreAllocator::Delete(m_reference);
        m_reference = KeCoreAllocator::New<KeRenderRuntimePrimitive>();
        KeRenderRuntimePrimitiveCreationParams params;
        // Has to hold the largest single shape, and also the quad's outline and fill together,
        // which share one reference.
        params.m_capacity = 4000;
        // Called directly instead of being queued as a task, so the primitive can be written as
        // soon as this returns, without a flush.
        m_reference->RenderThreadCreate(m_context, &params);
        return m_reference;
    }

    KeRenderContext m_context;
    KeRenderRuntimePrimitive* m_reference = nullptr;
};

// Compares exactly, with no tolerance: both sides come from the same emitter given the same
// inputs, so a difference means the renderer passed something else on. Comparing field by field
// also lets 0.0 equal -0.0, which a byte comparison would not.
bool SameVertex(const Vertex& a, const Vertex& b)
{
    return a.m_x == b.m_x && a.m_y == b.m_y && a.m_z == b.m_z && a.m_w == b.m_w && a.m_colour == b.m_colour &&
           a.m_u == b.m_u && a.m_v == b.m_v;
}
} // namespace

// Takes one renderer through off, on, off, on and Close, then opens a second, checking the three
// static pointers at each stage.
TEST_F(GameDebugRendererTest, OnlyTheSwitchMakesItTheCollisionAndParticleRendererAndCloseClearsAllThree)
{
    GameDebugRenderer* renderer = GameDebugRenderer::Get();
    // Switched off: the AI's renderer (its text goes to the shared debug text), nothing else.
    EXPECT_EQ(KeAIRenderer::ms_pInstance, renderer);
    EXPECT_EQ(KeCollisionDebugRenderer::ms_renderer, nullptr);
    EXPECT_EQ(KeParticleDebugRenderer::ms_pInstance, nullptr);
    EXPECT_EQ(renderer->GetRuntimePrimitive(), nullptr);
    EXPECT_EQ(renderer->GetDebugText(), nullptr);

    StartDrawing();
    EXPECT_EQ(KeCollisionDebugRenderer::ms_renderer, renderer);
    EXPECT_EQ(KeParticleDebugRenderer::ms_pInstance, renderer);
    ASSERT_NE(renderer->GetRuntimePrimitive(), nullptr);
    EXPECT_GT(renderer->GetRuntimePrimitive()->GetCapacity(), 0u);
    ASSERT_NE(renderer->GetDebugText(), nullptr);
    EXPECT_NE(renderer->GetDebugText()->IsCreated(), 0u);
    // The inner loop compares each pair of materials once: for i = 2 it checks against 0 and 1,
    // and for i = 0 it does nothing. Two equal materials would make the later checks on which one
    // was chosen meaningless.
    for (unsigned int i = 0; i < GameDebugRenderer::k_MATERIAL_COUNT; ++i)
    {
        ASSERT_NE(renderer->GetMaterial(i), nullptr) << i;
        EXPECT_EQ(renderer->GetMaterial(i)->GetPassCount(), 2u) << i;
        for (unsigned int j = 0; j < i; ++j)
            EXPECT_NE(renderer->GetMaterial(i), renderer->GetMaterial(j)) << i << " " << j;
    }
    // The stack begins with one entry, material 0, so a shape drawn before a push has a material
    // too.
    EXPECT_EQ(renderer->GetStackDepth(), 1u);
    EXPECT_EQ(renderer->GetCurrentMaterial(), renderer->GetMaterial(0));

    // Off again: back to the AI's renderer alone, nothing left to draw.
    GameDebugRenderer::SetDrawing(0);
    // There is no flush after the switch, so these checks require the pointers to be cleared by
    // the SetDrawing call itself.
    EXPECT_EQ(KeCollisionDebugRenderer::ms_renderer, nullptr);
    EXPECT_EQ(KeParticleDebugRenderer::ms_pInstance, nullptr);
    EXPECT_EQ(KeAIRenderer::ms_pInstance, renderer);
    EXPECT_EQ(renderer->GetRuntimePrimitive(), nullptr);

    StartDrawing();
    // Closed while still drawing, the case where all three pointers are set. The local renderer
    // pointer is not used after this; the statics are compared with null instead.
    GameDebugRenderer::Close();
    EXPECT_EQ(GameDebugRenderer::Get(), nullptr);
    EXPECT_EQ(KeCollisionDebugRenderer::ms_renderer, nullptr);
    EXPECT_EQ(KeAIRenderer::ms_pInstance, nullptr);
    EXPECT_EQ(KeParticleDebugRenderer::ms_pInstance, nullptr);

    // The switch outlives the renderer: the next game opens drawing.
    GameDebugRenderer::Open();
    EXPECT_NE(GameDebugRenderer::Get()->IsDrawing(), 0u);
    EXPECT_EQ(KeCollisionDebugRenderer::ms_renderer, GameDebugRenderer::Get());
}

TEST_F(GameDebugRendererTest, PushFlagsChooseTheMaterialAndTheBottomEntryStays)
{
    GameDebugRenderer& r = StartDrawing();
    struct Case
    {
        unsigned int m_flags;
        unsigned int m_material;
    };
    // Only bits 0 and 1 count: 6 (the lights' translucent lines) is bit 1 alone.
    const Case cases[] = {{3, 3}, {2, 1}, {1, 2}, {0, 0}, {6, 1}, {0xFFFFFFFDu, 2}};
    // The two bits select the material in swapped order: bit 1 adds 1 and bit 0 adds 2. So flags 2
    // give material 1, flags 1 give material 2 and flags 3 give material 3. 0xFFFFFFFD has bit 1
    // clear and bit 0 set, which gives 2.
    for (const Case& c : cases)
    {
        r.KeCollisionDebugPushMaterial(c.m_flags);
        EXPECT_EQ(r.GetCurrentMaterial(), r.GetMaterial(c.m_material)) << "flags " << c.m_flags;
        r.KeCollisionDebugPopMaterial();
        EXPECT_EQ(r.GetCurrentMaterial(), r.GetMaterial(0));
    }
    // The AI's pushes get material 3 for each of these values, where the same bits given to the
    // collision push would choose different ones.
    for (unsigned int flags : {0u, 1u, 2u, 0xFFFFFFFFu})
    {
        r.AIPushMaterial(KeAIRenderer::eAIMaterialFlags(flags));
        EXPECT_EQ(r.GetCurrentMaterial(), r.GetMaterial(3)) << "AI flags " << flags;
        r.AIPopMaterial();
    }

    // Pops past the bottom keep it, so the next shape still has a material.
    r.KeCollisionDebugPushMaterial(3);
    // One push is followed by three pops. The first, made through the AI's interface, removes the
    // collision push because both share one stack; the other two meet the bottom entry and must
    // leave the depth at 1.
    r.AIPopMaterial();
    r.KeCollisionDebugPopMaterial();
    r.KeCollisionDebugPopMaterial();
    EXPECT_EQ(r.GetStackDepth(), 1u);
    EXPECT_EQ(r.GetCurrentMaterial(), r.GetMaterial(0));
}

TEST_F(GameDebugRendererTest, EveryShapeReachesItsEmitterWithItsMaterial)
{
    GameDebugRenderer& r = StartDrawing();
    // Flags 2 put material 1 on top, so a shape that took the bottom entry's material 0 would fail
    // the check below.
    r.KeCollisionDebugPushMaterial(2);
    KeRenderMaterial* const current = r.GetMaterial(1);

    // Rows 0 and 2 exchange the x and z directions and row 3 moves the origin to (4, 5, 6), so an
    // emitter given a wrong matrix or axis writes different vertices.
    KeMatrix4 m;
    m.r[0] = KeVector4(0.0f, 0.0f, -1.0f, 0.0f);
    m.r[2] = KeVector4(1.0f, 0.0f, 0.0f, 0.0f);
    m.r[3] = KeVector4(4.0f, 5.0f, 6.0f, 1.0f);
    const KeVector4 a(1, 2, 3, 1), b(-1, 0, 2, 1), c(0, 4, -2, 1);
    const KeVector4 corners[4] = {a, b, c, KeVector4(2, 2, 2, 1)};
    // Neither alpha is 255, so a call that lost or replaced the alpha shows up in the vertex
    // colours.
    const Colour red(255, 0, 0, 200), blue(0, 0, 255, 90);
    typedef KeRenderDebugPrimitive E;
    typedef KeCoreRefPtr<KeRenderMaterial> M;
    // The reference is emitted without a material. Vertices do not depend on it, and the material
    // is checked separately against m_material.
    const M none;
    struct Case
    {
        const char* m_name;
        std::function<void()> m_call;
        std::function<void(KeRenderRuntimePrimitive*)> m_emit;
        KeRenderMaterial* m_material;
    };
    // Each row pairs a renderer call with the emitter call it should amount to. The two 2-D shapes
    // expect materials 4 and 5 in spite of the push, while the others expect the pushed one.
    const Case cases[] = {
        {"line", [&] { r.KeCollisionDebugLine(a, b, red, blue); }, [&](auto* p) { E::Line3D(p, a, b, red, blue, none); },
         current},
        {"AI line", [&] { r.AILine3D(a, b, red, blue); }, [&](auto* p) { E::Line3D(p, a, b, red, blue, none); },
         current},
        {"triangle", [&] { r.KeCollisionDebugTri(a, b, c, red); }, [&](auto* p) { E::Tri3D(p, a, b, c, red, none); },
         current},
        {"box", [&] { r.KeCollisionDebugBox(m, KeVector4(1, 2, 3, 0), red); },
         [&](auto* p) { E::Box3D(p, m, KeVector4(1, 2, 3, 0), red, none); }, current},
        {"ellipse", [&] { r.KeCollisionDebugEllipse(m, 2.0f, 3.0f, blue); },
         [&](auto* p) { E::Ellipse3D(p, m, 2.0f, 3.0f, blue, none); }, current},
        {"sphere (its own colours)", [&] { r.KeCollisionDebugSphere(m, 2.5f, red); },
         [&](auto* p) { E::Sphere3D(p, m, 2.5f, none); }, current},
        {"axis in a colour", [&] { r.KeCollisionDebugAxis(m, blue, 2.0f); },
         [&](auto* p) { E::Matrix3D(p, m, 2.0f, blue, none, 0); }, current},
        {"axis in its own colours", [&] { r.KeCollisionDebugAxis(m, 2.0f); },
         [&](auto* p) { E::Matrix3D(p, m, 2.0f, none, 0); }, current},
        {"AI marker", [&] { r.AIMarker3D(m, blue, 3.0f); }, [&](auto* p) { E::Matrix3D(p, m, 3.0f, blue, none, 0); },
         current},
        {"particle marker", [&] { r.ParticleMarker3D(m, red, 1.0f); },
         [&](auto* p) { E::Matrix3D(p, m, 1.0f, red, none, 0); }, current},
        {"cylinder X", [&] { r.KeCollisionDebugCylinderX(m, 1.0f, 2.0f, red); },
         [&](auto* p) { E::Cylinder3D(p, m, 1.0f, 2.0f, 0, red, none, 16); }, current},
        {"cylinder Y", [&] { r.KeCollisionDebugCylinderY(m, 1.0f, 2.0f, red); },
         [&](auto* p) { E::Cylinder3D(p, m, 1.0f, 2.0f, 1, red, none, 16); }, current},
        {"cylinder Z", [&] { r.KeCollisionDebugCylinderZ(m, 1.0f, 2.0f, red); },
         [&](auto* p) { E::Cylinder3D(p, m, 1.0f, 2.0f, 2, red, none, 16); }, current},
        {"2-D line", [&] { r.KeCollisionDebugLine2D(a, b, red); }, [&](auto* p) { E::Line3D(p, a, b, red, red, none); },
         r.GetMaterial(4)},
        {"2-D quad", [&] { r.KeCollisionDebugQuad2D(-0.5f, 0.5f, 0.25f, -0.5f, blue); },
         [&](auto* p) { E::Quad(p, -0.5f, 0.5f, 0.25f, -0.5f, blue, none, nullptr); }, r.GetMaterial(5)},
    };
    KeRenderRuntimePrimitive* primitive = r.GetRuntimePrimitive();
    for (const Case& test : cases)
    {
        // This is also the index of the first vertex the call will write, used below to line up
        // both buffers.
        const unsigned int before = Written(primitive);
        test.m_call();
        KeRenderRuntimePrimitive* expected = Reference();
        test.m_emit(expected);
        const unsigned int count = Written(expected);
        // Without this an emitter that wrote nothing would match a renderer that drew nothing, and
        // the case would pass empty.
        ASSERT_GT(count, 0u) << test.m_name;
        // The counts must agree before the loop, which would otherwise read past the vertices one
        // side has written.
        ASSERT_EQ(Written(primitive) - before, count) << test.m_name;
        for (unsigned int i = 0; i < count; ++i)
            ASSERT_TRUE(SameVertex(Vertices(primitive)[before + i], Vertices(expected)[i])) << test.m_name << " " << i;
        EXPECT_EQ(LastPacket(primitive).m_material.Get(), test.m_material) << test.m_name;
        EXPECT_EQ(LastPacket(primitive).m_type, LastPacket(expected).m_type) << test.m_name;
    }

    // The 3-D quad: its outline at full alpha with the current material, the fill
    // keeping the colour's alpha with material 3.
    const unsigned int before = Written(primitive);
    r.KeCollisionDebugQuad(corners, blue);
    KeRenderRuntimePrimitive* expected = Reference();
    const Colour opaqueBlue(0, 0, 255, 255);
    // The corners come as two pairs, so the outline visits 0, 1, 3, 2 and returns to 0. Going 0,
    // 1, 2, 3 would draw the diagonal 1-2 instead of an edge.
    const unsigned int order[5] = {0, 1, 3, 2, 0};
    for (unsigned int i = 0; i < 4; ++i)
        E::Line3D(expected, corners[order[i]], corners[order[i + 1]], opaqueBlue, opaqueBlue, none);
    // Splits the expected vertices: those below this count belong to the four lines, and the one
    // at this index is the first of the fill.
    const unsigned int outline = Written(expected);
    E::Quad(expected, corners, blue, none, nullptr);
    ASSERT_EQ(Written(primitive) - before, Written(expected));
    for (unsigned int i = 0; i < Written(expected); ++i)
        ASSERT_TRUE(SameVertex(Vertices(primitive)[before + i], Vertices(expected)[i])) << "quad " << i;
    for (unsigned int i = 0; i < outline; ++i)
        EXPECT_EQ(Vertices(primitive)[before + i].m_colour.Alpha(), 255);
    EXPECT_EQ(Vertices(primitive)[before + outline].m_colour.Alpha(), 90);
    // Material 1 is still on top of the stack here, so finding 3 shows that the fill does not use
    // the pushed material.
    EXPECT_EQ(LastPacket(primitive).m_material.Get(), r.GetMaterial(3));

    // A null quad draws nothing.
    const unsigned int after = Written(primitive);
    r.KeCollisionDebugQuad(nullptr, blue);
    EXPECT_EQ(Written(primitive), after);
}

// The centre is passed with w = 0, but the expected matrix has w = 1 in its last row, so the
// renderer has to set w itself.
TEST_F(GameDebugRendererTest, AParticleSphereIsUnrotatedAboutItsCentre)
{
    GameDebugRenderer& r = StartDrawing();
    KeRenderRuntimePrimitive* primitive = r.GetRuntimePrimitive();
    const unsigned int before = Written(primitive);
    r.ParticleSphere3D(KeVector4(1.0f, 2.0f, 3.0f, 0.0f), 2.0f, Colour(255, 255, 255, 255));

    KeRenderRuntimePrimitive* expected = Reference();
    KeMatrix4 identityAt;
    identityAt.r[3] = KeVector4(1.0f, 2.0f, 3.0f, 1.0f);
    KeRenderDebugPrimitive::Sphere3D(expected, identityAt, 2.0f, KeCoreRefPtr<KeRenderMaterial>());
    ASSERT_EQ(Written(primitive) - before, Written(expected));
    for (unsigned int i = 0; i < Written(expected); ++i)
    {
        const Vertex& v = Vertices(primitive)[before + i];
        ASSERT_TRUE(SameVertex(v, Vertices(expected)[i])) << i;
        // Every circle lies on the sphere about (1, 2, 3), whatever w the centre had.
        const float dx = v.m_x - 1.0f, dy = v.m_y - 2.0f, dz = v.m_z - 3.0f;
        // A check that does not rely on the reference, which uses the same emitter and would share
        // its mistakes. The tolerance allows for float rounding.
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 2.0f, 1e-4f) << i;
    }
}

TEST_F(GameDebugRendererTest, TextGoesToItsOwnBufferWhileDrawingAndToTheSharedOneBefore)
{
    GameDebugRenderer* renderer = GameDebugRenderer::Get();
    // Switched off, the AI's text lands in the render manager's debug text when it has one.
    KeRenderDebugText* shared = KeCoreAllocator::New<KeRenderDebugText>();
    unsigned int capacity = 1000;
    ASSERT_NE(g_pRenderManager->AddTaskCopy(shared, &KeRenderDebugText::RenderThreadCreate, &capacity,
                                            sizeof(capacity)),
              0u);
    g_pRenderManager->SetDebugText(shared);
    // Runs the creation task queued above, so the shared text's primitive is ready before its
    // vertices are first counted.
    g_pRenderManager->Flush();
    const unsigned int sharedBefore = Written(shared->GetPrimitive());
    renderer->AIText(1, 2, Colour(255, 255, 255, 255), "AI");
    EXPECT_GT(Written(shared->GetPrimitive()), sharedBefore);

    StartDrawing();
    KeRenderDebugText* own = renderer->GetDebugText();
    ASSERT_NE(own, nullptr);
    const Colour white(255, 255, 255, 255);
    struct Case
    {
        const char* m_name;
        std::function<void()> m_call;
        // Selects the evidence to look for. 3-D text is expected to add one entry to a queue,
        // while the other kinds write glyph vertices during the call.
        unsigned int m_is3D;
    };
    const Case cases[] = {
        {"cell", [&] { renderer->KeCollisionDebugText(2, 3, white, "cell"); }, 0},
        {"ratio", [&] { renderer->KeCollisionDebugTextRatio(-0.5f, 0.5f, white, "ratio"); }, 0},
        {"AI cell", [&] { renderer->AIText(4, 5, white, "ai"); }, 0},
        {"3-D", [&] { renderer->KeCollisionDebugText3D(KeVector4(1, 2, 3, 1), white, "world"); }, 1},
        {"AI 3-D", [&] { renderer->AIText3D(KeVector4(1, 2, 3, 1), white, "world"); }, 1},
    };
    for (const Case& test : cases)
    {
        const unsigned int glyphs = Written(own->GetPrimitive());
        // Summed over both indices because the test does not care which of the two receives the
        // string.
        const unsigned int queued = own->Get3DCount(0) + own->Get3DCount(1);
        const unsigned int sharedGlyphs = Written(shared->GetPrimitive());
        test.m_call();
        if (test.m_is3D)
            EXPECT_EQ(own->Get3DCount(0) + own->Get3DCount(1), queued + 1) << test.m_name;
        else
            EXPECT_GT(Written(own->GetPrimitive()), glyphs) << test.m_name;
        // The shared text stays registered throughout, so an unchanged count shows that nothing is
        // written to both buffers.
        EXPECT_EQ(Written(shared->GetPrimitive()), sharedGlyphs) << test.m_name;
    }
}

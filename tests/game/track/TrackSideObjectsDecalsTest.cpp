// The side objects' decal buffers and their per-view filling, through a real
// render manager (no thread): which batches go by pointer and which as faded
// copies, what the first request of a texture fixes, and that a stage torn
// down with batches still queued keeps their vertices until they have run.
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "game/track/TrackSideObjectsDrawNode.h"
#include "game/track/TrackSideObjectsSection.h"
#include "game/track/TrackSideObjectsSectionDecals.h"
#include "tests/engine/render/KeRenderTestSupport.h"
#include "tests/engine/scene/KeSceneBlobShadowGround.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
typedef TrackSideObjectsSection::DecalVertex Vertex;

KeCoreRefPtr<KeRenderTexture> NewTexture()
{
    return KeCoreRefPtr<KeRenderTexture>(KeCoreAllocator::New<KeRenderTexture>());
}

KeCoreArray<Vertex> Vertices(unsigned int count, unsigned int colour)
{
    KeCoreArray<Vertex> v;
    for (unsigned int i = 0; i < count; ++i)
    {
        Vertex x = {{float(i), 0, 0, 1}, {0, 1, 0, 1}, 0, 0, colour + i};
        v.Add(x);
    }
    return v;
}

void NoBox(const void*, const KeSceneNodeDefEntity&, KeVector4& outMin, KeVector4& outMax)
{
    outMin = outMax = KeVector4();
}

// A camera at eye looking along +z.
KeCoreRefPtr<KeSceneNodeCamera> CameraAt(const KeVector4& eye)
{
    KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
    KeMatrix4 frame;
    frame.r[3] = eye;
    camera->SetLocalTransform(frame);
    camera->GetData().m_fFov = 1.2f;
    camera->GetData().m_fAspect = 1.0f;
    camera->GetData().m_fNear = 0.1f;
    camera->GetData().m_fFar = 1000.0f;
    camera->OnUpdateWorldTransform();
    return camera;
}

struct SettingsScope
{
    TrackSideObjectsSectionDecals::Settings saved = TrackSideObjectsSectionDecals::ms_settings;
    ~SettingsScope() { TrackSideObjectsSectionDecals::ms_settings = saved; }
};
}  // namespace

TEST(TrackSideObjectsDecalsTest, OpaqueBatchesGoByPointerFadedOnesAsCopies)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    TrackSideObjectsSectionDecals decals;
    KeCoreRefPtr<KeRenderTexture> texture = NewTexture();

    // The first request fixes the capacity and the pass flag.
    TrackSideObjectsSectionDecals::BufferEntry* first = decals.GetBuffer(texture.Get(), 3000, 1);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, decals.GetBuffer(texture.Get(), 10, 0));
    EXPECT_EQ(3000u, first->m_buffer.GetCapacityTris());
    EXPECT_EQ(1u, first->m_passFlag);
    EXPECT_EQ(1u, decals.GetBufferCount());

    const KeCoreArray<Vertex> stored = Vertices(6, 0xC8336699u);  // alpha byte 200
    const struct
    {
        float m_alpha;
        unsigned int m_sent;
        unsigned int m_alphaByte;
    } cases[] = {
        {1.0f, TrackSideObjectsSection::SENT_IN_PLACE, 200},
        {1.5f, TrackSideObjectsSection::SENT_IN_PLACE, 200},
        {0.999f, TrackSideObjectsSection::SENT_COPIED, 199},
        {0.5f, TrackSideObjectsSection::SENT_COPIED, 100},
    };
    unsigned int total = 0;
    decals.ResetTris();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_alpha);
        const Vertex* message = nullptr;
        EXPECT_EQ(c.m_sent, TrackSideObjectsSection::AddVertsToDecalBuffer(decals, texture.Get(), 3000, stored,
                                                                            c.m_alpha, 0, &message));
        ASSERT_NE(nullptr, message);
        total += 6;
        EXPECT_EQ(total, first->m_frameVertices);
        if (c.m_sent == TrackSideObjectsSection::SENT_IN_PLACE)
        {
            EXPECT_EQ(&stored[0], message);
            continue;
        }
        // Copies: positions kept, every colour the first vertex's with its
        // alpha scaled.
        EXPECT_NE(&stored[0], message);
        for (unsigned int i = 0; i < 6; ++i)
        {
            EXPECT_EQ(stored[i].m_position[0], message[i].m_position[0]);
            EXPECT_EQ(0x00336699u | (c.m_alphaByte << 24), message[i].m_colour);
        }
    }
    EXPECT_EQ(24u, first->m_peakVertices);
    decals.SubmitVerts();
    decals.ResetTris();
    EXPECT_EQ(0u, first->m_frameVertices);
    EXPECT_EQ(24u, first->m_peakVertices);
    // Nothing to send sends nothing.
    EXPECT_EQ(TrackSideObjectsSection::SENT_NOTHING,
              TrackSideObjectsSection::AddVertsToDecalBuffer(decals, texture.Get(), 3000, KeCoreArray<Vertex>(), 1.0f,
                                                             0));
    decals.SubmitVerts();
    scope.manager().Flush();
}

TEST(TrackSideObjectsDecalsTest, ViewSendsNearDecalsWholeFadesMiddleOnesAndDropsFarOnes)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    SettingsScope settings;
    KeSceneBlobShadowGround ground;
    ground.object.GetShape()->SetAllShapesCollisionType(2);
    KeCoreRefPtr<KeRenderTexture> near = NewTexture(), middle = NewTexture(), far = NewTexture(),
                                  shadow = NewTexture();
    KeCoreRefPtr<TrackSideObjectsSection> section(KeCoreAllocator::New<TrackSideObjectsSection>(
        KeAABB_CE{KeVector4(0, 0, 0, 0), KeVector4(10, 10, 10, 0)}, &NoBox, nullptr));
    const KeCoreColourF32T<0, 1, 2, 3> white(1, 1, 1, 1);
    auto at = [](float z) {
        KeMatrix4 m;
        m.r[3] = KeVector4(0.0f, 0.2f, z, 1.0f);
        return m;
    };
    // Seen from 40 m before the ground's middle at quality 0 (fading from 35
    // to 43.75 m): about 30, 39 and 48 m away.
    section->AddDecalInternal(near.Get(), at(-9.0f), KeVector4(0.5f, 0.5f, 0.5f, 0), white);
    section->AddDecalInternal(middle.Get(), at(0.0f), KeVector4(0.5f, 0.5f, 0.5f, 0), white);
    section->AddDecalInternal(far.Get(), at(9.0f), KeVector4(0.5f, 0.5f, 0.5f, 0), white);
    section->AddDecalInternal(shadow.Get(), at(-8.0f), KeVector4(0.5f, 0.5f, 0.5f, 0), white, 1);
    section->GenerateStaticDecals(&ground.world);
    section->m_detailQuality = 0;
    KeCoreRefPtr<KeSceneNodeCamera> camera = CameraAt(KeVector4(0.0f, 1.0f, -40.0f, 1.0f));

    for (unsigned int disabled = 0; disabled < 2; ++disabled)
    {
        // Switching drawing off leaves the buffers reset, filled and submitted.
        SCOPED_TRACE(disabled);
        TrackSideObjectsSectionDecals::ms_settings.m_disableDraw = disabled;
        TrackSideObjectsSectionDecals decals;
        decals.ResetTris();
        const unsigned int before = scope.manager().GetSubmittedCount();
        EXPECT_EQ(1u, section->OnUpdateFromWindow(camera.Get(), decals));
        decals.SubmitVerts();
        // Three buffers made (the far texture never asks for one): three
        // batches, then three submits.
        ASSERT_EQ(3u, decals.GetBufferCount());
        EXPECT_EQ(6u, scope.manager().GetSubmittedCount() - before);
        for (unsigned int i = 0; i < decals.GetBufferCount(); ++i)
        {
            const TrackSideObjectsSectionDecals::BufferEntry* entry = decals.GetBufferAt(i);
            EXPECT_GT(entry->m_frameVertices, 0u);
            // Placed decals draw with the distance-0 pass, shadows without.
            EXPECT_EQ(decals.GetTextureAt(i) == shadow.Get() ? 0u : 1u, entry->m_passFlag);
        }
        scope.manager().Flush();
    }

    // Beyond every fade end nothing is asked for.
    TrackSideObjectsSectionDecals decals;
    KeCoreRefPtr<KeSceneNodeCamera> away = CameraAt(KeVector4(0.0f, 1.0f, -80.0f, 1.0f));
    EXPECT_EQ(0u, section->OnUpdateFromWindow(away.Get(), decals));
    EXPECT_EQ(0u, decals.GetBufferCount());
}

TEST(TrackSideObjectsDecalsTest, TornDownStageKeepsItsVerticesUntilTheQueuedBatchesHaveRun)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeSceneBlobShadowGround ground;
    ground.object.GetShape()->SetAllShapesCollisionType(2);
    KeCoreRefPtr<KeRenderTexture> texture = NewTexture();
    KeCoreRefPtr<TrackSideObjectsSection> section(KeCoreAllocator::New<TrackSideObjectsSection>(
        KeAABB_CE{KeVector4(0, 0, 0, 0), KeVector4(10, 10, 10, 0)}, &NoBox, nullptr));
    KeMatrix4 m;
    m.r[3] = KeVector4(0.0f, 0.2f, 0.0f, 1.0f);
    section->AddDecalInternal(texture.Get(), m, KeVector4(1, 1, 1, 0), KeCoreColourF32T<0, 1, 2, 3>(1, 1, 1, 1));
    section->GenerateStaticDecals(&ground.world);
    KeCoreRefPtr<KeSceneNodeCamera> camera = CameraAt(KeVector4(0.0f, 2.0f, -10.0f, 1.0f));

    {
        KeCoreRefPtr<TrackSideObjectsDrawNode> node(KeCoreAllocator::New<TrackSideObjectsDrawNode>());
        node->AddSection(*section);
        scope.manager().Flush();  // the node's own creation task, which holds it
        node->OnUpdateFromWindow(camera.Get());
        EXPECT_EQ(2u, section->GetRefCount());
    }
    // The node is gone mid-frame; its batch still points into the section,
    // which a queued task holds until the batch has run.
    EXPECT_EQ(2u, section->GetRefCount());
    scope.manager().Flush();
    EXPECT_EQ(1u, section->GetRefCount());
}

/*
 * Checks how a section gathers trackside placements into shared entities, lays decals and shadows
 * on the ground, and moves its rigid bodies between physics worlds. Placements go in through
 * AddObject and decals through AddDecalInternal; the tests then read back entries, decal groups,
 * live shadows and bodies. SectionFixture supplies a section with its resources, and ConeFixture
 * adds a rigid-body definition, a race physics world and a scene with a draw node. Fading and the
 * laying of single decals are static functions, tested without a section. Order matters within a
 * test: shadows are generated after the placements, and a section is taken out of the race world
 * before the fixture goes.
 */
#include "engine/collision/KeCollisionResource.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/render/KeRenderContext.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "game/track/TrackSideObjectsDrawNode.h"
#include "game/track/TrackSideObjectsSection.h"
#include "tests/engine/scene/KeSceneBlobShadowGround.h"
#include "tests/game/track/TSOTestResources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Callback through which the section asks for an entity's bounding box. The user pointer is cast
// back unchecked, so it must be the Resources address that SectionFixture passes beside it.
void Box(const void* user, const KeSceneNodeDefEntity& entity, KeVector4& outMin, KeVector4& outMax)
{
    static_cast<const TSOTest::Resources*>(user)->GetEntityBox(entity, outMin, outMax);
}

// The section is given the address of res, so res is declared first: it is built before the
// section and destroyed after it.
struct SectionFixture
{
    TSOTest::Resources res;
    KeCoreRefPtr<TrackSideObjectsSection> section;
    SectionFixture()
        : section(KeCoreAllocator::New<TrackSideObjectsSection>(
              KeAABB_CE{KeVector4(0, 0, 0, 0), KeVector4(100, 100, 100, 0)}, &Box, &res))
    {
    }
    // Only the translation row is written, so the placement stays unrotated at height 0. Tests
    // that need a turned matrix build it with RotationY and fill row 3 themselves.
    KeMatrix4 At(float x, float z) const
    {
        KeMatrix4 m;
        m.r[3] = KeVector4(x, 0, z, 1);
        return m;
    }
    // Places def at x with white colour and returns the index of the entry it joined. The last
    // argument is 0, meaning no cube-map drawing was asked for; a test that needs it calls
    // AddObject directly.
    unsigned int Add(KeSceneNodeDefEntity* def, float x, const KeCoreArray<TSOTextureReplace>* list,
                     unsigned int* outInstance, KeRenderTexture* shadow = nullptr, unsigned int centre = 1)
    {
        return section->AddObject(def, At(x, 0), KeVector4(1, 1, 1, 1), shadow, list, centre, outInstance, -1.0f, 0);
    }
};

// Keeps the pairs in the order given, which matters because the section treats the same pairs in
// another order as a different list.
KeCoreArray<TSOTextureReplace> List(std::initializer_list<std::pair<unsigned int, unsigned int>> pairs)
{
    KeCoreArray<TSOTextureReplace> list;
    for (const auto& p : pairs)
        list.Add(TSOTextureReplace{p.first, p.second});
    return list;
}
}  // namespace

TEST(TrackSideObjectsSectionTest, PlacementsShareAnEntityPerDefinitionAndReplacementList)
{
    SectionFixture f;
    KeSceneNodeDefEntity* tree = f.res.AddEntity("tree", KeVector4(-1, 0, -1), KeVector4(1, 5, 1));
    const KeCoreArray<TSOTextureReplace> empty;
    const KeCoreArray<TSOTextureReplace> ab = List({{1, 2}, {3, 4}});
    const KeCoreArray<TSOTextureReplace> ba = List({{3, 4}, {1, 2}});
    // The steps run in order on one section, so each expected index depends on the rows before it.
    // The second {&ab} row finds entry 1 again and becomes its instance 1, while the last row is
    // the third placement in entry 0.
    const struct
    {
        const KeCoreArray<TSOTextureReplace>* m_list;
        unsigned int m_entry;
        unsigned int m_instance;
    } steps[] = {
        {nullptr, 0, 0}, {&empty, 0, 1},  // none and empty are the same list
        {&ab, 1, 0},     {&ba, 2, 0},     // another list, or the same in another order
        {&ab, 1, 1},     {nullptr, 0, 2},
    };
    for (const auto& s : steps)
    {
        // Starts at a value no step expects, so a call that leaves the output unwritten fails.
        unsigned int instance = 99;
        EXPECT_EQ(s.m_entry, f.Add(tree, 1.0f, s.m_list, &instance));
        EXPECT_EQ(s.m_instance, instance);
    }
    ASSERT_EQ(3u, f.section->GetEntryCount());
    // Three of the six placements used no list or an empty one, and the entry's matrices and its
    // entity's instances must count them alike.
    EXPECT_EQ(3u, f.section->GetEntry(0).m_matrices.GetCount());
    ASSERT_NE(nullptr, f.section->GetEntry(0).m_entity.Get());
    EXPECT_EQ(3u, f.section->GetEntry(0).m_entity->GetInstanceCount());
    // A null definition yields the all-ones index instead of an entry. This call and the next also
    // pass a null instance pointer, so that output is optional.
    EXPECT_EQ(0xFFFFFFFFu, f.Add(nullptr, 0.0f, nullptr, nullptr));

    // A later placement with other shadow settings joins and keeps the first's.
    KeRenderTexture* blob = f.res.AddTexture("blob", 8, 8);
    // Same definition and no list, so this lands in entry 0, whose first placement had no shadow
    // texture and centre 1. Both must survive, although blob and 0 are passed here.
    f.Add(tree, 2.0f, nullptr, nullptr, blob, 0);
    EXPECT_EQ(nullptr, f.section->GetEntry(0).m_pShadow);
    EXPECT_EQ(1u, f.section->GetEntry(0).m_centreShadow);
}

TEST(TrackSideObjectsSectionTest, FadeRangeAndAlpha)
{
    // The quality scales both the start distance of 100 and the fade length of 25. Quality 0 uses
    // 0.35: the start is 35 and the end 35 + 8.75 = 43.75. Quality 1 uses 0.7, and quality 7,
    // above the highest level, gives the same range as 2.
    const struct
    {
        unsigned int m_quality;
        float m_start, m_end;
    } ranges[] = {{0, 35.0f, 43.75f}, {1, 70.0f, 87.5f}, {2, 100.0f, 125.0f}, {7, 100.0f, 125.0f}};
    for (const auto& r : ranges)
    {
        float start = 0, end = 0;
        TrackSideObjectsSection::GetFadeRange(r.m_quality, 100.0f, 25.0f, start, end);
        EXPECT_FLOAT_EQ(r.m_start, start);
        EXPECT_FLOAT_EQ(r.m_end, end);
    }
    // Alpha falls linearly between start and end and is clamped outside them. At 39.375, half of
    // the 8.75 m range is left, so it is (43.75 - 39.375) / 8.75 = 0.5.
    const struct
    {
        float m_d, m_alpha;
    } alphas[] = {{0.0f, 1.0f}, {35.0f, 1.0f}, {39.375f, 0.5f}, {43.75f, 0.0f}, {100.0f, 0.0f}};
    for (const auto& a : alphas)
    {
        SCOPED_TRACE(a.m_d);
        EXPECT_FLOAT_EQ(a.m_alpha, TrackSideObjectsSection::GetFadeAlpha(a.m_d, 35.0f, 43.75f));
    }
}

TEST(TrackSideObjectsSectionTest, BodiesGetLiveShadowsOthersBakedOnes)
{
    SectionFixture f;
    KeRenderTexture* blob = f.res.AddTexture("blob", 8, 8);
    // Rock and cone have the same off-centre box, so a shadow centred on the box can be told from
    // one centred on the placement, and only the body reference separates the two definitions.
    KeSceneNodeDefEntity* rock = f.res.AddEntity("rock", KeVector4(1, 0, 3), KeVector4(3, 2, 5));
    KeSceneNodeDefEntity* cone = f.res.AddEntity("cone", KeVector4(1, 0, 3), KeVector4(3, 2, 5));
    KeSceneNodeDefEntity::Record record;
    KeSceneNodeDefEntity::Reference body;
    // This reference makes the cone count as having a body. It names no collision resource, as
    // only the choice between live and baked shadow is tested here.
    body.m_uKind = KeSceneNodeDefEntity::KIND_RIGID_BODY;
    ASSERT_EQ(1u, cone->SetRecords(&record, 1, &body, 1));

    f.Add(rock, 10.0f, nullptr, nullptr, blob, 1);
    // A different replacement list forces a second entry. With the same list this rock would join
    // the first one's entry and keep its centre setting of 1, and the 0 would never be tried.
    KeCoreArray<TSOTextureReplace> other = List({{5, 6}});
    f.Add(rock, 20.0f, &other, nullptr, blob, 0);  // "centershadow" 0
    f.Add(cone, 30.0f, nullptr, nullptr, blob, 0);
    // No collision world is passed, so the checks below look at the matrices and half sizes and
    // not at laid vertices.
    f.section->GenerateStaticDecals();
    f.section->GenerateRealtimeShadows();

    // The two rock entries use the same texture, so their shadows share one decal group with two
    // matrices.
    ASSERT_EQ(1u, f.section->GetShadowDecals().GetCount());
    const TrackSideObjectsSection::Decal& baked = f.section->GetShadowDecals()[0];
    ASSERT_EQ(2u, baked.m_matrices.GetCount());
    // Centred on the box's centre (2, 1, 4) from the placement, or at the placement.
    EXPECT_EQ(KeVector4(12, 1, 4, 1), baked.m_matrices[0].r[3]);
    EXPECT_EQ(KeVector4(20, 0, 0, 1), baked.m_matrices[1].r[3]);
    // Half of the box's extent: (3 - 1) / 2 along x and (2 - 0) / 2 along y.
    EXPECT_FLOAT_EQ(1.0f, baked.m_halfSizes[0].x);
    EXPECT_FLOAT_EQ(1.0f, baked.m_halfSizes[0].y);

    ASSERT_EQ(1u, f.section->GetLiveShadows().GetCount());
    // The cone was placed with centre 0, yet its live shadow still sits on the box's centre: 30 +
    // 2 = 32 along x, with 1 and 4 for y and z.
    EXPECT_EQ(KeVector4(32, 1, 4, 1), f.section->GetLiveShadows()[0].m_matrix.r[3]);
    EXPECT_EQ(0u, f.section->IsEmpty());
}

TEST(TrackSideObjectsSectionTest, DecalsGroupByTextureInTheOrderFirstUsedAndGrowTheContentBounds)
{
    SectionFixture f;
    KeRenderTexture* a = f.res.AddTexture("a", 8, 8);
    KeRenderTexture* b = f.res.AddTexture("b", 8, 8);
    const KeCoreColourF32T<0, 1, 2, 3> white(1, 1, 1, 1);
    EXPECT_EQ(1u, f.section->IsEmpty());
    // A decal without a texture is dropped, so the section still reports itself empty afterwards.
    f.section->AddDecalInternal(nullptr, f.At(0, 0), KeVector4(1, 1, 1, 0), white);
    EXPECT_EQ(1u, f.section->IsEmpty());
    // A quarter turn about y swaps the horizontal extents, so half sizes of 1 along x and 3 along
    // z become 3 and 1 in the world. Bounds that ignored the rotation would fail below.
    KeMatrix4 turned = KeMatrix4::RotationY(1.5707963f);
    turned.r[3] = KeVector4(10, 0, 20, 1);
    f.section->AddDecalInternal(b, turned, KeVector4(1, 0.5f, 3, 0), white);
    f.section->AddDecalInternal(a, f.At(-5, 0), KeVector4(2, 1, 2, 0), white);
    // Returns to b after a was used, so it must join the first group and not open a third.
    f.section->AddDecalInternal(b, f.At(0, 0), KeVector4(1, 1, 1, 0), white);
    // The textures keep the order of their first decals, never of their
    // addresses (which differ from one load to the next).
    ASSERT_EQ(2u, f.section->GetDecals().GetCount());
    EXPECT_EQ(b, f.section->GetDecals()[0].m_pTexture);
    EXPECT_EQ(a, f.section->GetDecals()[1].m_pTexture);
    EXPECT_EQ(2u, f.section->GetDecals()[0].m_matrices.GetCount());
    // The same two textures are used in the opposite order. Sorting by address would give both
    // sections the same order, so one of them would fail.
    SectionFixture other;
    other.section->AddDecalInternal(a, other.At(0, 0), KeVector4(1, 1, 1, 0), white);
    other.section->AddDecalInternal(b, other.At(0, 0), KeVector4(1, 1, 1, 0), white);
    ASSERT_EQ(2u, other.section->GetDecals().GetCount());
    EXPECT_EQ(a, other.section->GetDecals()[0].m_pTexture);
    EXPECT_EQ(b, other.section->GetDecals()[1].m_pTexture);
    // The turned box reaches 3 m along x and 1 m along z from its centre.
    EXPECT_NEAR(13.0f, f.section->GetContentMax().x, 1e-4f);
    // 20 + 1 = 21. The least x comes from the other decal, -5 - 2 = -7. The tolerance absorbs the
    // rounded quarter turn.
    EXPECT_NEAR(21.0f, f.section->GetContentMax().z, 1e-4f);
    EXPECT_NEAR(-7.0f, f.section->GetContentMin().x, 1e-4f);
}

TEST(TrackSideObjectsSectionTest, DecalBoxesAreLaidOntoTheGroundUnderThem)
{
    // The flat 20 m square at y = 0 as the track's collision: type 2, category 1.
    KeSceneBlobShadowGround ground;
    ground.object.GetShape()->SetAllShapesCollisionType(2);
    const KeCoreColourF32T<0, 1, 2, 3> colour(1.0f, 0.5f, 0.0f, 0.8f);
    // m_laid says whether the box should find ground. The last two rows feed in positions that are
    // not finite, which must end in an empty entry like a plain miss.
    struct Case
    {
        const char* m_name;
        KeCollisionWorld* m_world;
        float m_x, m_z;
        unsigned int m_laid;
    } cases[] = {
        {"on the ground", &ground.world, 2.0f, -3.0f, 1},
        {"across the centre", &ground.world, 0.0f, 0.0f, 1},
        {"beyond the ground's edge", &ground.world, 40.0f, 0.0f, 0},
        {"no ground", nullptr, 2.0f, -3.0f, 0},
        {"not a number", &ground.world, std::nanf(""), -3.0f, 0},
        {"infinitely far", &ground.world, INFINITY, -3.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        KeMatrix4 m;
        // The box's centre is 0.4 m above the ground and its half height is 1, so it spans -0.6 to
        // 1.4 and the ground at 0 passes through it.
        m.r[3] = KeVector4(c.m_x, 0.4f, c.m_z, 1.0f);
        TrackSideObjectsSection::IndividualEntry entry;
        TrackSideObjectsSection::ProjectDecal(c.m_world, m, KeVector4(1.0f, 1.0f, 2.0f, 0.0f), colour, entry);
        if (!c.m_laid)
        {
            // Never drawn: no vertices, a sphere of no size at the box.
            EXPECT_EQ(0u, entry.m_vertices.GetCount());
            EXPECT_EQ(0.0f, entry.m_sphere.w);
            continue;
        }
        // The same box over the whole stage is refused rather than laid.
        TrackSideObjectsSection::IndividualEntry huge;
        TrackSideObjectsSection::ProjectDecal(c.m_world, m, KeVector4(1.0f, 1.0f, 1e6f, 0.0f), colour, huge);
        EXPECT_EQ(0u, huge.m_vertices.GetCount());
        ASSERT_GT(entry.m_vertices.GetCount(), 2u);
        // The vertices form a plain triangle list, three to a triangle with no indices, and the
        // area loop below relies on that.
        EXPECT_EQ(0u, entry.m_vertices.GetCount() % 3u);
        float area = 0.0f;
        for (unsigned int i = 0; i < entry.m_vertices.GetCount(); ++i)
        {
            const TrackSideObjectsSection::DecalVertex& v = entry.m_vertices[i];
            // Lifted 3 cm off the ground, inside the box's footprint, mapped
            // across it, w 1, in the decal's colour.
            EXPECT_NEAR(0.03f, v.m_position[1], 1e-4f);
            // The footprint's half sizes are 1 along x and 2 along z. The small margin allows for
            // rounding where triangles are cut at the box's edge.
            EXPECT_LE(std::fabs(v.m_position[0] - c.m_x), 1.0f + 1e-4f);
            EXPECT_LE(std::fabs(v.m_position[2] - c.m_z), 2.0f + 1e-4f);
            EXPECT_GE(v.m_u, -1e-4f);
            EXPECT_LE(v.m_u, 1.0f + 1e-4f);
            EXPECT_GE(v.m_v, -1e-4f);
            EXPECT_LE(v.m_v, 1.0f + 1e-4f);
            EXPECT_EQ(1.0f, v.m_position[3]);
            EXPECT_EQ(1.0f, v.m_normal[3]);
            EXPECT_EQ(colour.GetAll(), v.m_colour);
        }
        for (unsigned int i = 0; i + 2 < entry.m_vertices.GetCount(); i += 3)
        {
            const float* a = entry.m_vertices[i].m_position;
            const float* b = entry.m_vertices[i + 1].m_position;
            const float* d = entry.m_vertices[i + 2].m_position;
            // Half the cross product of two edges in the xz plane gives the triangle's area, and
            // the absolute value makes the winding irrelevant. As the vertices were shown to stay
            // inside the footprint, a gap would lower the sum and an overlap would raise it.
            area += 0.5f * std::fabs((b[0] - a[0]) * (d[2] - a[2]) - (b[2] - a[2]) * (d[0] - a[0]));
        }
        // The whole 2 m by 4 m footprint is covered, once.
        EXPECT_NEAR(8.0f, area, 1e-3f);
        EXPECT_NEAR(c.m_x, entry.m_sphere.x, 1e-4f);
        EXPECT_NEAR(c.m_z, entry.m_sphere.z, 1e-4f);
        // The radius reaches from the centre to a corner of the flat footprint: sqrt(1 + 4), about
        // 2.236. The box's height does not enter into it.
        EXPECT_NEAR(std::sqrt(1.0f + 4.0f), entry.m_sphere.w, 1e-3f);
    }
}

// A new entity gets the side objects' culling: the screen-size test from
// 200 m at 0.015, gone at 400 m, cube-map views at 0.3 of that; it casts
// into the shadow map but takes no shadow, and is drawn into cube maps only
// when its placement asked. The race's switches then turn casting and cube
// maps on and off for every entity, cube maps only where they were asked for.
TEST(TrackSideObjectsSectionTest, EntitiesGetTheirCullingAndTheRaceSwitches)
{
    SectionFixture f;
    KeSceneNodeDefEntity* tree = f.res.AddEntity("tree", KeVector4(-1, 0, -1), KeVector4(1, 5, 1));
    KeSceneNodeDefEntity* rock = f.res.AddEntity("rock", KeVector4(-1, 0, -1), KeVector4(1, 1, 1));
    // The last argument asks for cube-map drawing: 1 for the tree, 0 for the rock. AddObject is
    // called directly because the fixture's Add passes 0.
    f.section->AddObject(tree, f.At(1, 0), KeVector4(1, 1, 1, 1), nullptr, nullptr, 1, nullptr, -1.0f, 1);
    f.section->AddObject(rock, f.At(2, 0), KeVector4(1, 1, 1, 1), nullptr, nullptr, 1, nullptr, -1.0f, 0);
    ASSERT_EQ(2u, f.section->GetEntryCount());
    const unsigned int cast = KeSceneNodeRenderable::k_flagShadowCast;
    const unsigned int cube = KeSceneNodeRenderable::k_flagCubeMapRender;
    const unsigned int receive = KeSceneNodeRenderable::k_flagShadowReceive;
    for (unsigned int e = 0; e < 2; ++e)
    {
        SCOPED_TRACE(e);
        const KeSceneNodeEntity& entity = *f.section->GetEntry(e).m_entity;
        EXPECT_FLOAT_EQ(0.015f, entity.m_fMinimumScreenSize);
        EXPECT_FLOAT_EQ(200.0f, entity.m_fSizeTestDistance);
        EXPECT_FLOAT_EQ(400.0f, entity.m_fMaximumDistance);
        EXPECT_FLOAT_EQ(0.3f, entity.m_fCubeMapDistanceScale);
        // The receive flag is in the mask but never in the expected value, so it has to be clear
        // on both entities.
        EXPECT_EQ(cast | (e == 0 ? cube : 0u), entity.GetRenderFlags() & (cast | cube | receive));
    }

    // The rows act one after another on the same entities. The first clears both flags, and the
    // second expects cube back on the tree alone, so the section must remember which placement
    // asked for it even while the flag is off.
    const struct
    {
        unsigned int shadowMap, cubeMaps;
        unsigned int tree, rock;  // render flags among cast and cube
    } switches[] = {
        {0, 0, 0, 0},
        {1, 1, cast | cube, cast},
        {0, 1, cube, 0},
        {1, 0, cast, cast},
    };
    KeRenderContext context;
    for (const auto& s : switches)
    {
        SCOPED_TRACE(testing::Message() << s.shadowMap << " " << s.cubeMaps);
        f.section->RenderThreadSetAllowShadowMapCast(context, s.shadowMap);
        f.section->RenderThreadSetAllowInCubemap(context, s.cubeMaps);
        EXPECT_EQ(s.tree, f.section->GetEntry(0).m_entity->GetRenderFlags() & (cast | cube));
        EXPECT_EQ(s.rock, f.section->GetEntry(1).m_entity->GetRenderFlags() & (cast | cube));
    }
}

namespace
{
// A cone with a half-metre box body, a section of cones in a scene, and the
// race's own physics world beside the physics manager's.
struct ConeFixture : SectionFixture
{
    KeCollisionResourceBoxDesc box = {};
    KeCollisionResource boxResource = {};
    KeSceneNodeDefEntity* cone = nullptr;
    KeCollisionWorld raceCollision;
    KePhysicsWorld race{raceCollision};
    KeCoreRefPtr<KeSceneNodeScene> scene{KeCoreAllocator::New<KeSceneNodeScene>()};
    KeCoreRefPtr<TrackSideObjectsDrawNode> draw{KeCoreAllocator::New<TrackSideObjectsDrawNode>()};
    ConeFixture()
    {
        box.m_halfExtents[0] = box.m_halfExtents[1] = box.m_halfExtents[2] = 0.5f;
        boxResource.m_refCount = 0xFFFFFFFFu;
        // The resource only points at the description, so box has to live as long as shapes are
        // made from it. Both are members for that reason.
        boxResource.m_pDescription = &box;
        boxResource.m_type = KeCollisionResource::TYPE_BOX;
        cone = res.AddEntity("cone", KeVector4(-0.5f, 0, -0.5f), KeVector4(0.5f, 1, 0.5f));
        KeSceneNodeDefEntity::Record record;
        KeSceneNodeDefEntity::Reference body;
        body.m_pResource = &boxResource;
        body.m_uKind = KeSceneNodeDefEntity::KIND_RIGID_BODY;
        cone->SetRecords(&record, 1, &body, 1);
    }
    // Takes the draw node out of the scene before either reference is dropped, while the section
    // it draws still exists in the base. In tests that never parent the node, or have already
    // removed it, the call runs on a node without a parent.
    ~ConeFixture()
    {
        draw->RemoveFromParent(1);
        draw = nullptr;
        scene = nullptr;
    }
    // Follows entry, entity and instance to the instance's first node and returns its collision
    // object, still owned elsewhere. The cast is unchecked, so this suits only definitions whose
    // first node carries a physics body. A null pointer comes back as null, which the tests assert
    // against before using it.
    KePhysicsBody* Body(unsigned int entry, unsigned int instance) const
    {
        KeSceneNodeEntity& entity = *section->GetEntry(entry).m_entity;
        KeSceneNodeEntity::MainThreadNode& node = entity.GetNode(entity.GetInstance(instance).m_uFirstNode);
        return static_cast<KePhysicsBody*>(node.m_pCollision);
    }
};
}  // namespace

TEST(TrackSideObjectsSectionTest, ConeBodiesStandInTheRaceWorldAndStopADroppedBox)
{
    ConeFixture f;
    f.Add(f.cone, 10.0f, nullptr, nullptr);
    // Set between the two placements on purpose: the first cone's existing body must be moved into
    // the race, and the second must join it on being placed.
    f.section->SetPhysicsWorld(&f.race);
    f.Add(f.cone, 20.0f, nullptr, nullptr);
    f.draw->AddSection(*f.section);
    f.scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(f.draw.Get()));
    ASSERT_EQ(1u, f.section->GetEntryCount());
    for (unsigned int instance = 0; instance < 2; ++instance)
    {
        SCOPED_TRACE(instance);
        ASSERT_NE(nullptr, f.Body(0, instance));
        // The body has to be known to the physics world and to the collision world beneath it; the
        // two pointers are checked separately.
        EXPECT_EQ(&f.race, f.Body(0, instance)->m_pPhysicsWorld);
        EXPECT_EQ(&f.raceCollision, f.Body(0, instance)->GetWorld());
        // Gives 10 for instance 0 and 20 for instance 1, the x of the two placements.
        EXPECT_FLOAT_EQ(10.0f * float(instance + 1), f.Body(0, instance)->GetWorldTransform().r[3].x);
    }

    // A crate dropped on the first cone comes to rest on it rather than
    // falling through to the cone's own height.
    KePhysicsRigidBody* crate = KeCoreAllocator::New<KePhysicsRigidBody>();
    crate->SetShape(KeCollisionResource::CreateShape(&f.boxResource));
    crate->SetMass(1.0f);
    // With the static flag set the crate would not fall, so it is cleared before the crate joins
    // the world.
    crate->SetFlags(crate->GetFlags() & ~uint32_t(KeCollisionObjectBase::FLAG_STATIC));
    crate->SetWorldTransform(KeMatrix4::Translation(KeVector4(10, 2, 0, 1)));
    f.race.AddDynamicBody(crate);
    // Sixty steps of 1/60 s, one simulated second.
    for (int step = 0; step < 60; ++step)
        f.race.DoTimeStep(1.0f / 60.0f);
    // Two boxes of half extent 0.5 resting on each other have centres 1 m apart. Asking for more
    // than 0.5 leaves room for settling but still fails if the crate sinks into the cone.
    EXPECT_GT(crate->GetWorldTransform().r[3].y, f.Body(0, 0)->GetWorldTransform().r[3].y + 0.5f);
    // The test owns the crate, so the world must let go of it before it is deleted, or it would
    // keep a dangling pointer.
    f.race.RemoveBody(crate);
    KeCoreAllocator::Delete(crate);

    // Handed back to the physics manager (none here), the bodies leave the race.
    f.section->SetPhysicsWorld(nullptr);
    EXPECT_EQ(nullptr, f.Body(0, 0)->m_pPhysicsWorld);
    EXPECT_EQ(0u, f.race.GetDynamicBodies().GetCount());
}

// A race that draws nothing never puts the section in a scene: its bodies
// stand in the race's world all the same, those placed later too, and leave
// it with the world.
TEST(TrackSideObjectsSectionTest, ConeBodiesStandInTheRaceWorldWithoutAScene)
{
    ConeFixture f;
    f.Add(f.cone, 10.0f, nullptr, nullptr);
    f.section->SetPhysicsWorld(&f.race);
    f.Add(f.cone, 20.0f, nullptr, nullptr);
    // Guards the premise: if the entity were in a scene, the checks below would no longer show
    // that the race world alone is enough.
    ASSERT_EQ(nullptr, f.section->GetEntry(0).m_entity->GetScene());
    for (unsigned int instance = 0; instance < 2; ++instance)
    {
        SCOPED_TRACE(instance);
        ASSERT_NE(nullptr, f.Body(0, instance));
        EXPECT_EQ(&f.race, f.Body(0, instance)->m_pPhysicsWorld);
        EXPECT_EQ(&f.raceCollision, f.Body(0, instance)->GetWorld());
    }
    // Drawn and then no longer, the bodies stay where the cars drive.
    f.draw->AddSection(*f.section);
    f.scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(f.draw.Get()));
    // Leaving the scene must not take the bodies out of the race, so the count below stays at two.
    // Only SetPhysicsWorld(nullptr) brings it to zero.
    f.draw->RemoveFromParent(1);
    EXPECT_EQ(2u, f.race.GetDynamicBodies().GetCount());
    f.section->SetPhysicsWorld(nullptr);
    EXPECT_EQ(nullptr, f.Body(0, 0)->m_pPhysicsWorld);
    EXPECT_EQ(nullptr, f.Body(0, 1)->GetWorld());
    EXPECT_EQ(0u, f.race.GetDynamicBodies().GetCount());
}

// The counterpart of the kept-body test: the resource's body flags are zero from its initialiser,
// so the bodies stay asleep with zero damping. No physics world is set, which shows that they
// exist as soon as Add returns.
TEST(TrackSideObjectsSectionTest, UnflaggedConeBodiesStayAsInstancedAndNoneIsFrozen)
{
    ConeFixture f;
    f.Add(f.cone, 10.0f, nullptr, nullptr);
    f.Add(f.cone, 20.0f, nullptr, nullptr);
    for (unsigned int instance = 0; instance < 2; ++instance)
    {
        SCOPED_TRACE(instance);
        const KePhysicsBody* body = f.Body(0, instance);
        ASSERT_NE(nullptr, body);
        EXPECT_EQ(KE_PHYSICS_BODY_ASLEEP, body->m_sleepState);
        EXPECT_EQ(0.0f, body->m_linearDamping);
        EXPECT_EQ(0.0f, body->m_angularDamping);
    }
}

// A body whose collision resource the content marks as kept in the broad phase
// (kepack's "keep=1") stands frozen where it is placed, its damping raised to
// the side objects' least; the resource's mark is all that decides it.
TEST(TrackSideObjectsSectionTest, KeptConeBodiesStandFrozenWithRaisedDamping)
{
    ConeFixture f;
    // Marked before the cones are added, because their bodies are made during the placement.
    f.boxResource.m_uBodyFlags = KeCollisionObjectBase::FLAG_KEEP_IN_SAP;
    f.Add(f.cone, 10.0f, nullptr, nullptr);
    f.Add(f.cone, 20.0f, nullptr, nullptr);
    for (unsigned int instance = 0; instance < 2; ++instance)
    {
        SCOPED_TRACE(instance);
        const KePhysicsBody* body = f.Body(0, instance);
        ASSERT_NE(nullptr, body);
        EXPECT_TRUE(body->GetFlags() & KeCollisionObjectBase::FLAG_KEEP_IN_SAP);
        EXPECT_EQ(KE_PHYSICS_BODY_FROZEN, body->m_sleepState);
        // The unmarked cones have zero damping, so reaching the minimum exactly shows the value
        // was raised to it.
        EXPECT_EQ(TrackSideObjectsSection::ms_fBodyDampingMin, body->m_linearDamping);
        EXPECT_EQ(TrackSideObjectsSection::ms_fBodyDampingMin, body->m_angularDamping);
    }
}

TEST(TrackSideObjectsSectionTest, ListedDecalsLaidInAnyOrderAreWhatGenerateLays)
{
    // Two sections placed alike on the blob-shadow ground: one lays its
    // decals, baked and live shadows through the two Generate calls, the
    // other lists them and they are laid last first, as threads sharing
    // them might. Every entry must come out the same, and the list must
    // hold every box once.
    KeSceneBlobShadowGround ground;
    ground.object.GetShape()->SetAllShapesCollisionType(2);
    // Each section has its own resources, so texture pointers differ between the two and only the
    // laid geometry can be compared.
    SectionFixture generated, listed;
    for (SectionFixture* f : {&generated, &listed})
    {
        KeRenderTexture* blob = f->res.AddTexture("blob", 8, 8);
        KeSceneNodeDefEntity* rock = f->res.AddEntity("rock", KeVector4(-1, 0, -1), KeVector4(1, 2, 1));
        KeSceneNodeDefEntity* cone = f->res.AddEntity("cone", KeVector4(-1, 0, -1), KeVector4(1, 2, 1));
        KeSceneNodeDefEntity::Record record;
        KeSceneNodeDefEntity::Reference body;
        body.m_uKind = KeSceneNodeDefEntity::KIND_RIGID_BODY;
        ASSERT_EQ(1u, cone->SetRecords(&record, 1, &body, 1));
        f->Add(rock, 2.0f, nullptr, nullptr, blob, 1);
        f->Add(rock, -6.0f, nullptr, nullptr, blob, 1);
        f->Add(cone, 5.0f, nullptr, nullptr, blob, 0);
        // An angle off the axes makes the box's edges cut the ground obliquely, a harder case than
        // the unrotated shadows.
        KeMatrix4 turned = KeMatrix4::RotationY(0.7f);
        turned.r[3] = KeVector4(1, 0, -3, 1);
        f->section->AddDecalInternal(f->res.AddTexture("arrow", 8, 8), turned, KeVector4(1, 1, 3, 0),
                                     KeCoreColourF32T<0, 1, 2, 3>(1, 0.5f, 0.25f, 1));
    }
    generated.section->GenerateStaticDecals(&ground.world);
    generated.section->GenerateRealtimeShadows(&ground.world);
    KeCoreArray<TrackSideObjectsSection::DecalToLay> toLay;
    // Each listed item points at a matrix and at the output entry that its laying fills, so the
    // section is left unchanged until the loop below has finished.
    listed.section->ListDecalsToLay(toLay);
    // Testing before decrementing lets an unsigned index count down to 0 without wrapping: four
    // items run as 3, 2, 1, 0, and an empty list runs not at all.
    for (unsigned int i = toLay.GetCount(); i-- > 0;)
        TrackSideObjectsSection::ProjectDecal(&ground.world, *toLay[i].m_pMatrix, toLay[i].m_halfSize,
                                              toLay[i].m_colour, *toLay[i].m_pOut);

    // Both sections are walked in the same order, decals, then baked shadows, then live ones, so
    // equal indices refer to the same box.
    std::vector<const TrackSideObjectsSection::IndividualEntry*> entries[2];
    const TrackSideObjectsSection* sections[2] = {generated.section.Get(), listed.section.Get()};
    for (unsigned int k = 0; k < 2; ++k)
    {
        for (const auto* list : {&sections[k]->GetDecals(), &sections[k]->GetShadowDecals()})
            for (unsigned int d = 0; d < list->GetCount(); ++d)
                for (unsigned int i = 0; i < (*list)[d].m_projected.GetCount(); ++i)
                    entries[k].push_back(&(*list)[d].m_projected[i]);
        for (unsigned int i = 0; i < sections[k]->GetLiveShadows().GetCount(); ++i)
            entries[k].push_back(&sections[k]->GetLiveShadows()[i].m_projected);
    }
    ASSERT_EQ(4u, entries[0].size()) << "a decal, two baked shadows and a live one";
    ASSERT_EQ(entries[0].size(), entries[1].size());
    // Together with the comparison below, equal counts show that no box was listed twice or left
    // out.
    EXPECT_EQ(entries[1].size(), toLay.GetCount());
    unsigned int laid = 0;
    for (size_t e = 0; e < entries[0].size(); ++e)
    {
        SCOPED_TRACE(e);
        const TrackSideObjectsSection::IndividualEntry& a = *entries[0][e];
        const TrackSideObjectsSection::IndividualEntry& b = *entries[1][e];
        // Compared bit for bit, with no tolerance, as the order of laying must not change the
        // result at all.
        EXPECT_EQ(0, std::memcmp(&a.m_sphere, &b.m_sphere, sizeof(KeVector4)));
        ASSERT_EQ(a.m_vertices.GetCount(), b.m_vertices.GetCount());
        // Empty entries are skipped because memcmp needs valid pointers even for a length of zero.
        if (a.m_vertices.GetCount())
        {
            EXPECT_EQ(0, std::memcmp(a.m_vertices.GetData(), b.m_vertices.GetData(),
                                     a.m_vertices.GetCount() * sizeof(a.m_vertices[0])));
        }
        laid += a.m_vertices.GetCount() ? 1u : 0u;
    }
    // Without this count, two sections that laid nothing would match and the test would pass
    // without proving anything.
    EXPECT_EQ(laid, entries[0].size()) << "every box lies on the ground";
}

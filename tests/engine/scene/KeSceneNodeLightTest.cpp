/*
 * Lights are instanced from definitions into a scene, where they register with the nearest
 * collector above them. A renderable's OnUpdate then chooses up to four of those lights into its
 * record for the parity being built, and RenderThreadSetLights turns the record of the render
 * parity into pixel constants. The tests follow that path in order, with a plain second
 * implementation of the choice to compare against, and finish with packed definitions and the
 * debug spheres. No scene update runs in the fixture tests, so a moved node needs its world
 * transforms updated by hand before a light sphere or a choice is read.
 */
#include "engine/scene/KeSceneNodeLight.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderContext.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeLightCollector.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "tests/engine/resource/KeResourceTestPack.h"
#include "tests/engine/scene/KeSceneDebugRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
// Without a render manager the render parity is 0 and the game thread builds 1.
constexpr unsigned int k_building = 1;

// Builds a definition whose light has a sharp edge at reach, so a test can work out the bounds in
// its head. Callers pass a reach of 0 for a light without bounds.
KeCoreRefPtr<KeSceneNodeDefLight> MakeDefinition(eKeLightType type, float reach, const KeVector4& colour,
                                                 float intensity = 1.0f)
{
    KeCoreRefPtr<KeSceneNodeDefLight> definition(KeCoreAllocator::New<KeSceneNodeDefLight>());
    KeModelResourceLight* resource = definition->GetLightResource();
    resource->SetTypeValue(type);
    // Full strength to reach, no falloff beyond it: the bounds' radius is reach.
    resource->SetParameters(KeVector4(reach, 0.0f, -2.0f, 1.0f));
    resource->SetColour(colour);
    resource->SetIntensity(intensity);
    // The bounds are worked out from the parameters set above, so this has to come after them. A
    // light instanced earlier would start from bounds that do not match its reach.
    resource->UpdateAABB();
    return definition;
}

// Returns a plain pointer, because the link to the parent is what keeps the light alive once the
// local reference goes. The pointer is good only while the light stays in the tree.
KeSceneNodeLight* AddLight(KeSceneNodeDefLight& definition, KeSceneNodeBase* parent, const KeVector4& at)
{
    KeCoreRefPtr<KeSceneNodeBase> node = definition.Instance(nullptr, parent);
    KeSceneNodeLight* light = static_cast<KeSceneNodeLight*>(node.Get());
    light->SetLocalTransform(KeMatrix4::Translation(at));
    // The light's world sphere follows its world transform, so without this step it would not yet
    // be at the place just set.
    KeSceneNodeTransform::TraverseUpdateWorldTransforms(light);
    return light;
}

// Adds a renderable with a bounding sphere of exactly the given radius. Unlike AddLight it returns
// a counted reference, so a test can keep the node whatever happens to the tree.
KeCoreRefPtr<KeSceneNodeRenderable> AddRenderable(KeSceneNodeBase* parent, const KeVector4& at, float radius)
{
    KeCoreRefPtr<KeSceneNodeRenderable> node(KeCoreAllocator::New<KeSceneNodeRenderable>());
    node->SetLocalTransform(KeMatrix4::Translation(at));
    parent->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node.Get()));
    KeSceneNodeTransform::TraverseUpdateWorldTransforms(node.Get());
    // The box has extent along x only, so half its diagonal is the radius itself: at x = 2.5 with
    // radius 0.1 it runs from 2.4 to 2.6 and the sphere gets radius 0.1. The box is given in world
    // space but is built from the local position, so the parent has to sit at the origin.
    KeAABB_MinMax box;
    box.min = KeVector4(at.x - radius, at.y, at.z, 1.0f);
    box.max = KeVector4(at.x + radius, at.y, at.z, 1.0f);
    node->UpdateWorldBoundingSphere(box);
    return node;
}

// Looks the light up by its pointer and gives 1 or 0, so that a failing EXPECT_EQ prints a plain
// number.
unsigned int IsRegistered(const KeSceneNodeLightCollector& collector, KeSceneNodeLight* light)
{
    return collector.GetLights().Find(light) ? 1u : 0u;
}

// Copies a light record into plain pointers, keeping the slot order, so that two choices can be
// compared with one EXPECT_EQ. The default parity is the one OnUpdate writes here.
std::vector<KeSceneNodeBase*> Chosen(const KeSceneNodeRenderable& node, unsigned int parity = k_building)
{
    const KeSceneNodeRenderable::LightRecord& record = node.GetLightRecord(parity);
    std::vector<KeSceneNodeBase*> lights;
    for (unsigned int i = 0; i < record.m_uCount; ++i)
        lights.push_back(record.m_lights[i].Get());
    return lights;
}

// Gives every test an empty scene of its own. The scene is itself a collector, so lights added
// straight under it register with it.
class KeSceneNodeLightTest : public ::testing::Test
{
protected:
    void SetUp() override { m_scene = KeCoreAllocator::New<KeSceneNodeScene>(); }
    void TearDown() override { m_scene->RemoveFromParent(1); }
    KeCoreRefPtr<KeSceneNodeScene> m_scene;
};
} // namespace

// The rule under test is distance² < lightRadius² + nodeRadius², which is tighter than two spheres
// touching. With radii 3 and 4 the limit is 5, not 7, so a node at distance 6 is out (36 against
// 25) although the spheres overlap.
TEST_F(KeSceneNodeLightTest, ReachTestsTheSumOfTheSquaredRadii)
{
    struct Case
    {
        float m_lightReach; // 0: a directional light, unbounded
        // Centre in x, y and z, radius in w.
        KeVector4 m_sphere;
        unsigned int m_expected;
    };
    const Case cases[] = {
        {0.0f, {1000, 0, 0, 1}, 1},  // unbounded reaches anything
        {3.0f, {5, 0, 0, 4}, 0},     // 25 = 9 + 16: on the bound is out
        {3.0f, {4.99f, 0, 0, 4}, 1}, // just inside
        {3.0f, {0, 6, 0, 4}, 0},     // the spheres overlap, but only at their rims
        {3.0f, {0, 0, 0, 0}, 1},     // a point at the centre
    };
    for (const Case& c : cases)
    {
        // The two traces together name the row: reach alone is 3 for four of them, but x + y
        // differs in every row (1000, 5, 4.99, 6 and 0).
        SCOPED_TRACE(c.m_lightReach);
        SCOPED_TRACE(c.m_sphere.x + c.m_sphere.y);
        // A reach of 0 selects the directional type here, so the first row checks that a radius of
        // 0 means no limit rather than a light that reaches nothing.
        KeCoreRefPtr<KeSceneNodeDefLight> definition = MakeDefinition(
            c.m_lightReach > 0.0f ? eKeLightType_Point : eKeLightType_Directional, c.m_lightReach, {1, 1, 1, 0});
        KeSceneNodeLight* light = AddLight(*definition, m_scene, {0, 0, 0, 1});
        EXPECT_EQ(c.m_lightReach, light->GetWorldLightSphere().w);
        EXPECT_EQ(c.m_expected, light->GetLightWillAffect(c.m_sphere));
        // Each row takes its light out again, so the next one starts from a scene without lights.
        light->RemoveFromParent(1);
    }
}

// The sphere's centre is the light's world position and its radius comes from the resource: a
// parent at x = 10 and a light at y = 3 below it give (10, 3, 0) with radius 2.
TEST_F(KeSceneNodeLightTest, BoundedSphereFollowsTheWorldTransform)
{
    KeCoreRefPtr<KeSceneNodeDefLight> point = MakeDefinition(eKeLightType_Point, 2.0f, {1, 1, 1, 0});
    KeCoreRefPtr<KeSceneNodeTransform> parent(KeCoreAllocator::New<KeSceneNodeTransform>());
    parent->SetLocalTransform(KeMatrix4::Translation({10, 0, 0, 1}));
    m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(parent.Get()));
    KeSceneNodeLight* light = AddLight(*point, parent, {0, 3, 0, 1});
    // AddLight started its update at the light, below the parent. The walk has to start at the
    // parent for the parent's own move to be worked out and passed down.
    KeSceneNodeTransform::TraverseUpdateWorldTransforms(parent);
    const KeVector4& sphere = light->GetWorldLightSphere();
    EXPECT_FLOAT_EQ(10.0f, sphere.x);
    EXPECT_FLOAT_EQ(3.0f, sphere.y);
    EXPECT_FLOAT_EQ(0.0f, sphere.z);
    EXPECT_FLOAT_EQ(2.0f, sphere.w);
    // A light without its resource keeps a zero sphere.
    point->SetLightResource(nullptr);
    // The definition has lost its resource before this light is instanced. The centre's x staying
    // 0, although the light stands at 5, shows that the sphere is not even moved without a
    // resource.
    KeSceneNodeLight* bare = AddLight(*point, m_scene, {5, 5, 5, 1});
    EXPECT_EQ(0.0f, bare->GetWorldLightSphere().w);
    EXPECT_EQ(0.0f, bare->GetWorldLightSphere().x);
}

// Membership of the collector depends on two things only: being in the scene, and changes to the
// light's own enabled bit while it is there.
TEST_F(KeSceneNodeLightTest, RegistrationFollowsSceneAndOwnEnabledBit)
{
    KeCoreRefPtr<KeSceneNodeDefLight> definition = MakeDefinition(eKeLightType_Point, 3.0f, {1, 1, 1, 0});
    KeCoreRefPtr<KeSceneNodeBase> group(KeCoreAllocator::New<KeSceneNodeBase>());
    m_scene->AddChildTail(group);
    KeSceneNodeLight* light = AddLight(*definition, group, {0, 0, 0, 1});
    EXPECT_EQ(1u, IsRegistered(*m_scene, light));

    // The first argument holds the bits to set and the second the bits to clear, so this call
    // switches the light off and the next one switches it on again.
    light->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
    EXPECT_EQ(0u, IsRegistered(*m_scene, light));
    light->ModifyNodeBaseFlags(KeSceneNodeBase::k_flagEnabled, 0);
    EXPECT_EQ(1u, IsRegistered(*m_scene, light));
    // Its parent's switch does not take it out.
    group->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
    EXPECT_EQ(1u, IsRegistered(*m_scene, light));
    group->ModifyNodeBaseFlags(KeSceneNodeBase::k_flagEnabled, 0);

    // Leaving the scene with its subtree takes it out; a light entering while
    // disabled is registered all the same.
    KeCoreRefPtr<KeSceneNodeBase> keep(group);
    // The group is still referenced here, so leaving the scene does not destroy it, and the same
    // subtree with the same light can be added again below.
    group->RemoveFromParent(0);
    EXPECT_EQ(0u, m_scene->GetLights().GetCount());
    // The bit is cleared while the light is in no scene, so there is no collector to take it out
    // of. A registered light can therefore be off, which is why ReferenceChoice asks IsEnabled
    // itself instead of relying on the collector.
    light->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
    m_scene->AddChildTail(group);
    EXPECT_EQ(1u, IsRegistered(*m_scene, light));
    // The count shows that coming back did not leave a second entry behind.
    EXPECT_EQ(1u, m_scene->GetLights().GetCount());
}

// A light belongs to one collector, the nearest above it, and a renderable sees only the lights of
// its own nearest collector. Both lights are directional, so a missing one cannot be explained by
// reach.
TEST_F(KeSceneNodeLightTest, NestedCollectorsKeepLightsToTheNearerOne)
{
    KeCoreRefPtr<KeSceneNodeDefLight> definition = MakeDefinition(eKeLightType_Directional, 0.0f, {1, 1, 1, 0});
    KeCoreRefPtr<KeSceneNodeLightCollector> inner(KeCoreAllocator::New<KeSceneNodeLightCollector>());
    m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(inner.Get()));
    // The scene is cast to its collector base so that both sides of the comparison have the same
    // pointer type.
    EXPECT_EQ(static_cast<KeSceneNodeLightCollector*>(m_scene.Get()), inner->GetParentCollector());
    KeSceneNodeLight* innerLight = AddLight(*definition, inner, {0, 0, 0, 1});
    KeSceneNodeLight* outerLight = AddLight(*definition, m_scene, {0, 0, 0, 1});
    EXPECT_EQ(1u, IsRegistered(*inner, innerLight));
    EXPECT_EQ(0u, IsRegistered(*m_scene, innerLight));
    EXPECT_EQ(1u, IsRegistered(*m_scene, outerLight));

    KeCoreRefPtr<KeSceneNodeRenderable> inside = AddRenderable(inner, {0, 0, 0, 1}, 1.0f);
    KeCoreRefPtr<KeSceneNodeRenderable> outside = AddRenderable(m_scene, {0, 0, 0, 1}, 1.0f);
    // OnUpdate makes the choice, so it must run after both lights are registered; each record
    // would otherwise lack them.
    inside->OnUpdate();
    outside->OnUpdate();
    EXPECT_EQ(std::vector<KeSceneNodeBase*>{innerLight}, Chosen(*inside));
    EXPECT_EQ(std::vector<KeSceneNodeBase*>{outerLight}, Chosen(*outside));
}

// Covers the choice with exactly four lights, with one too many, and with a node that has a size
// and so takes part in the reach test.
TEST_F(KeSceneNodeLightTest, ChoiceRanksByDistanceDirectionalFirstAndSkipsOutOfReach)
{
    KeCoreRefPtr<KeSceneNodeDefLight> point = MakeDefinition(eKeLightType_Point, 0.5f, {1, 1, 1, 0});
    KeCoreRefPtr<KeSceneNodeDefLight> sun = MakeDefinition(eKeLightType_Directional, 0.0f, {1, 1, 1, 0});
    // Radius 0 switches the reach test off. The point lights reach only 0.5, so with any real size
    // none of them would be chosen from the distances 1 to 4.
    KeCoreRefPtr<KeSceneNodeRenderable> node = AddRenderable(m_scene, {0, 0, 0, 1}, 0.0f);
    // Squared distances 1, 4, 9, 16 on a node of radius 0 (no reach test).
    std::vector<KeSceneNodeLight*> held;
    for (float d : {1.0f, 2.0f, 3.0f, 4.0f})
        held.push_back(AddLight(*point, m_scene, {d, 0, 0, 1}));
    node->OnUpdate();
    std::vector<KeSceneNodeBase*> chosen = Chosen(*node);
    std::vector<KeSceneNodeBase*> expected(held.begin(), held.end());
    // The map is in address order; compare as sets, then check the distances.
    std::sort(chosen.begin(), chosen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, chosen);

    // A sun found when the record is full takes the first place above distance 0.
    KeSceneNodeLight* directional = AddLight(*sun, m_scene, {100, 100, 100, 1});
    // Five lights now compete for four places. If the sun is walked early it goes in front because
    // there is room; if it is walked last it is put before the first distance above 0. It ends in
    // slot 0 both ways, since no later light can push out a distance of 0.
    node->OnUpdate();
    const KeSceneNodeRenderable::LightRecord& record = node->GetLightRecord(k_building);
    ASSERT_EQ(4u, record.m_uCount);
    unsigned int suns = 0;
    for (unsigned int i = 0; i < 4; ++i)
        suns += record.m_lights[i].Get() == directional ? 1u : 0u;
    EXPECT_EQ(1u, suns);
    // The sun stands at (100, 100, 100), so a distance of 0 shows that its position does not
    // count.
    EXPECT_EQ(0.0f, record.m_fDistances[0]);

    // A disabled light and a light out of reach of a sized node are skipped.
    directional->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
    KeCoreRefPtr<KeSceneNodeRenderable> sized = AddRenderable(m_scene, {2.5f, 0, 0, 1}, 0.1f);
    sized->OnUpdate();
    // Only the lights at 2 and 3 (0.5 away, 0.25 < 0.25 + 0.01) reach it.
    std::vector<KeSceneNodeBase*> near = Chosen(*sized);
    std::sort(near.begin(), near.end());
    // The held lights 1 and 2 stand at x = 2 and x = 3. Those at 1 and 4 are 1.5 away from the
    // node, and 2.25 is not below 0.26.
    std::vector<KeSceneNodeBase*> expectedNear{held[1], held[2]};
    std::sort(expectedNear.begin(), expectedNear.end());
    EXPECT_EQ(expectedNear, near);
}

namespace
{
// One place of the reference record.
struct ReferenceLight
{
    KeSceneNodeLight* m_pLight;
    unsigned int m_type;
    // Squared distance between the two nodes' origins, or 0 for a directional light. Only the
    // order matters, so no root is taken.
    float m_distance;
};

// The choice as plainly as it can be said: walk the collector in order, drop
// what is off or out of reach, keep directional lights in front, and once four
// are held let a light push out the first held one that is farther away.
std::vector<KeSceneNodeBase*> ReferenceChoice(const KeSceneNodeLightCollector& collector,
                                              const KeSceneNodeRenderable& node)
{
    // The order in this list is part of the result. It depends on the order of the walk, so the
    // collector must be walked just as the renderable walks it.
    std::vector<ReferenceLight> held;
    const KeVector4 sphere = node.GetWorldBoundingSphere();
    // Two different points are used: reach is measured from the centre of the bounding sphere,
    // rank from the node's origin in row 3 of its world matrix. They coincide for nodes made by
    // AddRenderable, but need not for a mesh whose box is off centre.
    const KeVector4 at = node.GetWorldTransform().r[3];
    for (unsigned int i = 0; i < collector.GetLights().GetCount(); ++i)
    {
        KeSceneNodeLight* light = static_cast<KeSceneNodeLight*>(collector.GetLights()[i].m_value.Get());
        if (!light->IsEnabled())
            continue;
        const unsigned int type = light->GetLightResource()->GetType();
        const KeVector4 ls = light->GetWorldLightSphere();
        const KeVector4 lp = light->GetWorldTransform().r[3];
        const float dx = ls.x - sphere.x, dy = ls.y - sphere.y, dz = ls.z - sphere.z;
        // Only types 0 and 3 have a limited reach, and a radius of 0 on either side means there is
        // nothing to test. Turning the comparison round keeps it strict: a light exactly on the
        // bound is dropped.
        if ((type == 0 || type == 3) && sphere.w != 0.0f && ls.w != 0.0f &&
            !(dx * dx + dy * dy + dz * dz < ls.w * ls.w + sphere.w * sphere.w))
            continue;
        const float ex = lp.x - at.x, ey = lp.y - at.y, ez = lp.z - at.z;
        const float d = type == 1 ? 0.0f : ex * ex + ey * ey + ez * ez;
        const ReferenceLight entry{light, type, d};
        if (held.size() < 4)
        {
            // While there is room nothing is sorted by distance: type 1 goes to the front and the
            // rest are appended in walk order. The list can therefore be out of order when it
            // becomes full.
            if (type == 1)
                held.insert(held.begin(), entry);
            else
                held.push_back(entry);
            continue;
        }
        // This finds the first held light that is farther away, not the farthest one. With 16, 1,
        // 4, 9 held, a light at 2 goes in front of the 16 and the last entry falls out, which
        // leaves 2, 16, 1, 4: the 9 is lost and the 16 stays. Sorting here would give a different
        // choice from the renderable's.
        auto place = std::find_if(held.begin(), held.end(), [&](const ReferenceLight& h) { return h.m_distance > d; });
        // Equal distances do not count as farther, so on a tie the light already held keeps its
        // place.
        if (place == held.end())
            continue;
        held.insert(place, entry);
        held.pop_back();
    }
    std::vector<KeSceneNodeBase*> lights;
    for (const ReferenceLight& h : held)
        lights.push_back(h.m_pLight);
    return lights;
}
} // namespace

// Compares the renderable's choice with ReferenceChoice for 200 nodes among 16 lights. There are
// far more lights than places, so full records and replacements get exercised too.
TEST_F(KeSceneNodeLightTest, ChoiceEqualsTheBruteForceReference)
{
    // A fixed scatter of every type; some lights off, renderables of all sizes.
    uint32_t seed = 12345u;
    auto next = [&seed]() {
        // Unsigned arithmetic wraps by definition, so the sequence is the same in each run. The
        // top 24 bits divided by 2^24 give a value from 0 up to but not including 1, and a float
        // holds 24 bits exactly.
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    const eKeLightType types[] = {eKeLightType_Point, eKeLightType_Directional, eKeLightType_Ambient,
                                  eKeLightType_Spot};
    std::vector<KeCoreRefPtr<KeSceneNodeDefLight>> definitions;
    for (unsigned int i = 0; i < 16; ++i)
    {
        // Each of the four types comes up four times.
        const eKeLightType type = types[i % 4];
        definitions.push_back(MakeDefinition(type, 2.0f + 8.0f * next(), {1, 1, 1, 0}));
        // Lights and nodes lie on the plane y = 0 between -20 and 20, with light reaches from 2 to
        // 10, so some pairs are in reach and others are not.
        KeSceneNodeLight* light = AddLight(*definitions.back(), m_scene, {40 * next() - 20, 0, 40 * next() - 20, 1});
        if (next() < 0.2f)
            light->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
    }
    std::vector<KeCoreRefPtr<KeSceneNodeRenderable>> nodes;
    for (unsigned int i = 0; i < 200; ++i)
        nodes.push_back(AddRenderable(m_scene, {40 * next() - 20, 0, 40 * next() - 20, 1}, 3.0f * next()));
    for (const KeCoreRefPtr<KeSceneNodeRenderable>& node : nodes)
    {
        node->OnUpdate();
        // The vectors are compared slot by slot, so the right lights in the wrong order fail as
        // well.
        ASSERT_EQ(ReferenceChoice(*m_scene, *node), Chosen(*node));
    }
}

// Checks what becomes of a full record on the render side: directional and point lights each take
// a slot of constants, while ambient lights are added up into one register.
TEST_F(KeSceneNodeLightTest, RenderThreadSetsSlotsAndSumsAmbientLights)
{
    KeCoreRefPtr<KeSceneNodeDefLight> sun = MakeDefinition(eKeLightType_Directional, 0.0f, {1, 0, 0, 0}, 0.5f);
    KeCoreRefPtr<KeSceneNodeDefLight> sky = MakeDefinition(eKeLightType_Ambient, 0.0f, {0, 0.5f, 1, 0}, 0.5f);
    KeCoreRefPtr<KeSceneNodeDefLight> sky2 = MakeDefinition(eKeLightType_Ambient, 0.0f, {0.25f, 0, 0, 0}, 1.0f);
    // The lamp has reach 0 and the node radius 0, so the reach test does not apply and the lamp is
    // chosen from 7 units away.
    KeCoreRefPtr<KeSceneNodeDefLight> lamp = MakeDefinition(eKeLightType_Point, 0.0f, {0, 1, 0, 0}, 2.0f);
    AddLight(*sun, m_scene, {0, 0, 0, 1});
    AddLight(*sky, m_scene, {0, 0, 0, 1});
    AddLight(*sky2, m_scene, {0, 0, 0, 1});
    AddLight(*lamp, m_scene, {0, 7, 0, 1});
    KeCoreRefPtr<KeSceneNodeRenderable> node = AddRenderable(m_scene, {0, 0, 0, 1}, 0.0f);
    node->OnUpdate();
    ASSERT_EQ(4u, node->GetLightRecord(k_building).m_uCount);

    // The render thread reads the other parity: empty, so nothing lit.
    KeRenderContext context;
    // Both counts start at 9 so that the zeros below prove the call writes them, even for an empty
    // record.
    unsigned int lights = 9, type1 = 9;
    node->RenderThreadSetLights(context, lights, type1);
    EXPECT_EQ(0u, lights);
    EXPECT_EQ(0u, type1);

    // Fill the render parity's record as the game thread would a frame earlier.
    const_cast<KeSceneNodeRenderable::LightRecord&>(node->GetLightRecord(0)) = node->GetLightRecord(k_building);
    // The same call now finds four lights, because the record it reads has just been filled by
    // hand.
    node->RenderThreadSetLights(context, lights, type1);
    EXPECT_EQ(2u, lights); // the sun and the lamp take slots, the ambient lights only add
    EXPECT_EQ(1u, type1);
    const KeVector4& ambient = context.m_pixelConstants.GetConstant(KeModelResourceLight::k_pixelAmbientRegister);
    // The ambient sum is (0, 0.5, 1) × 0.5 plus (0.25, 0, 0) × 1, which makes (0.25, 0.25, 0.5).
    EXPECT_FLOAT_EQ(0.25f, ambient.x);
    EXPECT_FLOAT_EQ(0.25f, ambient.y);
    EXPECT_FLOAT_EQ(0.5f, ambient.z);
    // Slot 0 is the sun (colour times intensity), slot 1 the lamp at its place.
    const unsigned int first = KeModelResourceLight::k_pixelFirstRegister;
    // Every slot spans four registers, with the position in register 1 and the colour in register
    // 2 of the slot. The sun's red is 1 × 0.5, and the lamp's green is 1 × 2 four registers
    // further on. A change to this layout has to be made in the shaders too.
    EXPECT_FLOAT_EQ(0.5f, context.m_pixelConstants.GetConstant(first + 2).x);
    EXPECT_FLOAT_EQ(2.0f, context.m_pixelConstants.GetConstant(first + 4 + 2).y);
    EXPECT_FLOAT_EQ(7.0f, context.m_pixelConstants.GetConstant(first + 4 + 1).y);
}

// A packed light definition finds its light chunk by name when read; an unknown
// name or none leaves it without a resource.
TEST(KeSceneNodeDefLightImageTest, PackedDefinitionFindsItsLightByName)
{
    // The manager owns the database, so it is opened first. The handlers are installed before any
    // data is registered, since they are what turns the chunks into objects.
    KeResourceManager::Open(KeResourceManagerParams());
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    KeModelManager::InstallHandlers(database);
    KeSceneNodeImage::InstallHandlers(database);
    KeCoreRefPtr<KeSceneNodeDefLight> written(KeCoreAllocator::New<KeSceneNodeDefLight>());
    written->SetLocalTransform(KeMatrix4::Translation({0, 3, 0, 1}));
    struct Case
    {
        const char* m_name;
        // Hash of the light's name as stored in the node image; 0 stands for no light at all.
        uint32_t m_resourceHash;
        bool m_found;
    };
    const Case cases[] = {
        {"named light", KeNameHashFolded("yard.light.lamp"), true},
        {"unknown name", KeNameHashFolded("yard.light.other"), false},
        {"no resource", 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // Only the hash is given, without a resource, so the definition can get its light in no
        // other way than by looking the name up on loading.
        written->SetLightResource(nullptr, c.m_resourceHash);
        KeResourceChunkWriter writer;
        KeModelResourceLight::ChunkDesc desc;
        desc.m_pName = "yard.light.lamp";
        desc.m_type = eKeLightType_Point;
        desc.m_parameters = KeVector4(2.0f, 0.5f, -2.0f, 1.0f);
        ASSERT_NE(0u, KeModelResourceLight::WriteChunk(writer, desc)) << writer.GetError();
        ASSERT_EQ(1u, KeSceneNodeImage::WriteChunk(writer, "yard.node.lamp", *written, nullptr, nullptr))
            << writer.GetError();
        KeResourceTestPack pack(writer);
        // The database is given pointers into the pack, so the pack has to outlive the
        // registration. It is unregistered with the same pointers and sizes at the end of the loop
        // body, before the pack is destroyed.
        ASSERT_EQ(1u, database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), nullptr,
                                            0xFFFFFFFFu));
        KeCoreRefPtr<KeSceneNodeBase> loaded = KeSceneNodeImage::FindDefinition(database, "yard.node.lamp");
        ASSERT_NE(nullptr, loaded);
        // The exact class is checked first because the cast on the next line does not check
        // anything.
        ASSERT_EQ(&KeSceneNodeDefLight::ms_RTTI, loaded->GetActualClassRTTI());
        const KeSceneNodeDefLight& definition = static_cast<const KeSceneNodeDefLight&>(*loaded);
        EXPECT_EQ(KeMatrix4::Translation({0, 3, 0, 1}), definition.GetLocalTransform());
        EXPECT_EQ(c.m_found, definition.GetLightResource() != nullptr);
        if (c.m_found)
        {
            // The second parameter is not 0 here, so the radius of 4 goes beyond the first
            // parameter's 2, unlike the lights from MakeDefinition.
            EXPECT_FLOAT_EQ(4.0f, definition.GetLightResource()->GetBounds().w);
        }

        KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
        KeCoreRefPtr<KeSceneNodeBase> node = loaded->Instance("lamp", scene);
        ASSERT_TRUE(node && node->GetDerivedFrom(KeSceneNodeLight::ms_RTTI));
        EXPECT_EQ(c.m_found, static_cast<KeSceneNodeLight&>(*node).GetLightResource() != nullptr);
        // The light registers in all three cases, so code that walks a collector can meet a light
        // without a resource.
        EXPECT_EQ(1u, scene->GetLights().GetCount());
        scene->RemoveFromParent(1);
        // The instance and the definition are let go before their data is unregistered, so that
        // neither outlives the pack's memory.
        node = nullptr;
        loaded = nullptr;
        database.UnregisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize());
    }
    // A transform-sized image is not a light definition.
    for (unsigned int size : {0u, 160u, 432u, 447u})
    {
        // The extra byte keeps the vector from being empty, so data() gives a real address for
        // size 0 too and the refusal is due to the size alone.
        std::vector<uint8_t> bytes(size + 1, 0);
        EXPECT_EQ(0u, KeSceneNodeDefLight::ValidateImage(bytes.data(), size)) << size;
        KeSceneNodeDefLight reader;
        EXPECT_EQ(0u, reader.ReadImage(bytes.data(), size)) << size;
    }
    EXPECT_EQ(&KeSceneNodeLight::ms_RTTI, KeSceneRTTI::FindByName("KeSceneNodeLight"));
    EXPECT_EQ(&KeSceneNodeDefLight::ms_RTTI, KeSceneRTTI::FindByName("KeSceneNodeDefLight"));
    // A definition is a class of its own and not a kind of light: it makes lights but must not
    // pass for one in a type check.
    EXPECT_EQ(0u, written->GetDerivedFrom(KeSceneNodeLight::ms_RTTI));
    // Taken down in the reverse order of the set-up, with the handlers removed while the manager
    // and its database still exist.
    KeSceneNodeImage::RemoveHandlers(database);
    KeModelManager::RemoveHandlers(database);
    KeResourceManager::Close();
}

// The debug sphere is drawn by the light's own OnUpdate, and only when the static switch is on and
// the light has bounds.
TEST_F(KeSceneNodeLightTest, ShowSpheresDrawsBoundedLightsInTranslucentRed)
{
    KeCoreRefPtr<KeSceneNodeDefLight> point = MakeDefinition(eKeLightType_Point, 2.0f, {1, 1, 1, 0});
    KeCoreRefPtr<KeSceneNodeDefLight> sun = MakeDefinition(eKeLightType_Directional, 0.0f, {1, 1, 1, 0});
    KeSceneNodeLight* lamp = AddLight(*point, m_scene, {3, 4, 5, 1});
    KeSceneNodeLight* directional = AddLight(*sun, m_scene, {0, 0, 0, 1});
    KeSceneDebugRecorder recorder;
    // Switched off: nothing.
    lamp->OnUpdate();
    EXPECT_TRUE(recorder.m_calls.empty());
    KeSceneNodeLight::ms_showSpheres = true;
    lamp->OnUpdate();
    directional->OnUpdate(); // unbounded: no sphere
    // The switch is shared by every light in the process. It is set back before the assertions,
    // because a failing ASSERT leaves the function at once and would leave it on for later tests.
    KeSceneNodeLight::ms_showSpheres = false;
    ASSERT_EQ(1u, recorder.m_calls.size());
    const KeSceneDebugRecorder::Call& call = recorder.m_calls[0];
    EXPECT_EQ("sphere", call.m_kind);
    EXPECT_EQ(6u, call.m_material);
    // Size and first point are the radius and centre of the light's world sphere.
    EXPECT_EQ(2.0f, call.m_size);
    EXPECT_EQ(3.0f, call.m_points[0].x);
    EXPECT_EQ(4.0f, call.m_points[0].y);
    EXPECT_EQ(5.0f, call.m_points[0].z);
    // The light itself is white, so the red comes from the debug drawing and not from the light's
    // colour. An alpha of 180 out of 255 lets the scene show through.
    EXPECT_EQ(255, call.m_colour.c[0]);
    EXPECT_EQ(0, call.m_colour.c[1]);
    EXPECT_EQ(180, call.m_colour.c[3]);
}

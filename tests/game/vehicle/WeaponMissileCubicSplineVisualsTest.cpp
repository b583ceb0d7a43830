// The missile as the air-strike pack the build generates makes it, through a
// real (unthreaded) render manager: its entity, particle definitions, decal
// texture and sounds, and a missile drawn along its flight.
#include "game/vehicle/WeaponMissileCubicSpline.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/particle/KeParticleEmitter.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/particle/KeParticleSprite.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/scene/KeSceneEffectBlobShadow.h"
#include "engine/scene/KeSceneNodeBlobShadow.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
const float k_DT = 1.0f / 60.0f;

// Reads one half of a built mode pack as raw bytes. A file that cannot be opened gives an empty
// vector rather than an error, so it is left to the check on Load in SetUp to report it.
std::vector<uint8_t> ReadModePack(const char* pack, const char* extension)
{
    const std::string path = std::string(KE_TEST_BUILD_DIR) + "/data/gamemodes/" + pack + extension;
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Holds what a missile with visuals needs: a render manager, a resource database with the shaders
// and the air-strike pack loaded, and a reference to the missile's definition. Members are
// destroyed in reverse order, so the definition is released before the database, and the database
// goes before the render manager scope.
class WeaponMissileCubicSplineVisualsTest : public ::testing::Test
{
protected:
    WeaponMissileCubicSplineVisualsTest() : m_scope(0), m_database(1) {}
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, but TearDown still runs.
        ASSERT_TRUE(m_scope.ok());
        // The handlers go in before the first Load, because loading is what hands each resource to
        // the handlers of its type.
        m_database.InstallModelHandlers();
        KeSceneNodeImage::InstallHandlers(m_database.Database());
        // The particle and resource managers register definitions and sound
        // bytes in the game; here the test database takes their handlers.
        const uint32_t type = KeNameHash(KeParticleEmitterDef::k_TypeName);
        m_database.Database().AddValidateHandler(type, &KeParticleEmitterDef::ValidateResource);
        m_database.Database().AddRegisterHandler(type, &KeParticleEmitterDef::RegisterParticleDef, 0, 1);
        m_database.Database().AddUnRegisterHandler(type, &KeParticleEmitterDef::UnRegisterParticleDef, 1);
        const uint32_t binary = KeNameHash(KeResourceBinary::k_TypeName);
        m_database.Database().AddRegisterHandler(binary, &KeResourceBinary::RegisterResource, 0, 1);
        m_database.Database().AddValidateHandler(binary, &KeResourceBinary::Validate);
        ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("shaders"))) << m_database.LastError();
        // The .cpu and .gpu halves belong to one pack and go into the same Load call.
        ASSERT_EQ(1u, m_database.Load(ReadModePack("airstrike", ".cpu"), ReadModePack("airstrike", ".gpu")))
            << m_database.LastError();
        m_scope.manager().Synchronise();
        // Init takes no database argument, so the missile class is given its database through this
        // static pointer, set once both packs are loaded.
        WeaponMissileCubicSpline::ms_pResourceDatabase = &m_database.Database();
    }
    void TearDown() override
    {
        // Cleared first, so that the missile class no longer points at the database while it is
        // being emptied.
        WeaponMissileCubicSpline::ms_pResourceDatabase = nullptr;
        m_scope.manager().Flush();
        const uint32_t type = KeNameHash(KeParticleEmitterDef::k_TypeName);
        // Unloading comes while the unregister handlers are still installed, so that they can take
        // back what registering set up. Only then are the handlers removed, each with the same
        // type and function it was added with.
        m_database.UnloadAll();
        m_database.Database().RemoveRegisterHandler(type, &KeParticleEmitterDef::RegisterParticleDef);
        m_database.Database().RemoveUnRegisterHandler(type, &KeParticleEmitterDef::UnRegisterParticleDef);
        m_database.Database().RemoveValidateHandler(type, &KeParticleEmitterDef::ValidateResource);
        const uint32_t binary = KeNameHash(KeResourceBinary::k_TypeName);
        m_database.Database().RemoveRegisterHandler(binary, &KeResourceBinary::RegisterResource);
        m_database.Database().RemoveValidateHandler(binary, &KeResourceBinary::Validate);
        KeSceneNodeImage::RemoveHandlers(m_database.Database());
        m_scope.manager().Synchronise();
    }
    // Finds the missile's definition and keeps a reference to it in m_definition, which is what
    // the returned raw pointer relies on. Returns null when the pack lacks the node or the node is
    // not an entity definition.
    const KeSceneNodeDefEntity* MissileDefinition()
    {
        m_definition = KeSceneNodeImage::FindDefinition(m_database.Database(), "airstrike.airstrike.node.ke_entity_missile");
        // The run-time type check is what makes the static_cast below valid.
        if (!m_definition || !m_definition->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI))
            return nullptr;
        return static_cast<const KeSceneNodeDefEntity*>(m_definition.Get());
    }
    // The mode's missile entity: one placement per missile.
    KeCoreRefPtr<KeSceneNodeEntity> MissileEntity(unsigned int placements)
    {
        const KeSceneNodeDefEntity* def = MissileDefinition();
        if (!def)
            return nullptr;
        // Instance is not callable on a const definition, hence the cast.
        KeCoreRefPtr<KeSceneNodeBase> node = const_cast<KeSceneNodeDefEntity*>(def)->Instance(nullptr, nullptr);
        if (!node || !node->GetDerivedFrom(KeSceneNodeEntity::ms_RTTI))
            return nullptr;
        // The entity pointer takes its own reference before the node pointer gives up its one on
        // return.
        KeCoreRefPtr<KeSceneNodeEntity> entity(static_cast<KeSceneNodeEntity*>(node.Get()));
        // Counts up from whatever number of placements the new entity already has, so the result
        // has at least as many as asked for.
        while (entity->GetInstanceCount() < placements)
            entity->AddInstance();
        return entity;
    }
    // Root record r of placement i, as the entity last computed it.
    const KeMatrix4& World(KeSceneNodeEntity& entity, unsigned int i, unsigned int r)
    {
        // Each placement's nodes lie together in the entity's node list. With a first node of 5,
        // for example, record 2 is node 7.
        return entity.GetNode(entity.GetInstance(i).m_uFirstNode + r).m_world;
    }

    KeRenderTestManagerScope m_scope;
    KeRenderShaderTestDatabase m_database;
    KeCoreRefPtr<KeSceneNodeBase> m_definition;
};
}  // namespace

TEST_F(WeaponMissileCubicSplineVisualsTest, PackHoldsTheMissileItsParticlesDecalAndSounds)
{
    const KeSceneNodeDefEntity* def = MissileDefinition();
    ASSERT_NE(nullptr, def);
    const uint32_t body = def->FindRecord("ke_model_missile");
    const uint32_t tail = def->FindRecord("ke_transform_particles");
    // 0xFFFFFFFF is the index FindRecord gives when no record has the name; both are checked
    // before they are used as indices.
    ASSERT_NE(0xFFFFFFFFu, body);
    ASSERT_NE(0xFFFFFFFFu, tail);
    EXPECT_NE(nullptr, def->GetModel(body, 0));
    // The trail leaves from behind the body.
    KeVector4 lo, hi;
    def->GetMinMax(lo, hi, body);
    // The missile flies along its own +z, so the body's lowest z is its rear end. The particle
    // transform may lie at most 0.01 in front of that.
    EXPECT_LT(def->GetRecord(tail).m_entity.r[3].z, lo.z + 0.01f);

    const uint32_t particle = KeNameHash(KeParticleEmitterDef::k_TypeName);
    for (uint32_t hash : {0xB9BCF00Au, 0x6971CB01u, 0xFDB3AC35u})
    {
        SCOPED_TRACE(hash);
        // The lookup is by name hash and type hash together, and the type is what justifies the
        // cast.
        auto* found = static_cast<KeParticleEmitterDef*>(m_database.Database().FindResourceByHash(hash, particle));
        ASSERT_NE(nullptr, found);
        EXPECT_TRUE(found->IsSound());
    }
    for (const char* texture : {"airstrike.texture.explosion_decal", "airstrike.texture.target"})
        EXPECT_NE(nullptr, m_database.Database().FindResourceByName<KeRenderTexture>(texture).Get()) << texture;
    for (const char* sound : {"airstrike.binary.missile.wav", "airstrike.binary.explosion.wav"})
        EXPECT_NE(nullptr, m_database.Database().FindResourceByHash(KeNameHashFolded(sound),
                                                                     KeNameHash(KeResourceBinary::k_TypeName)))
            << sound;
}

TEST_F(WeaponMissileCubicSplineVisualsTest, DrawnAlongItsFlightThenOneBurstAndTheDecalAtTheTarget)
{
    // Two placements of one entity, so the test can show that firing one missile leaves the other
    // alone.
    KeCoreRefPtr<KeSceneNodeEntity> entity = MissileEntity(2);
    ASSERT_TRUE(entity);
    const KeSceneNodeDefEntity& def = *entity->GetEntityDefinition();
    const uint32_t body = def.FindRecord("ke_model_missile");
    const uint32_t tail = def.FindRecord("ke_transform_particles");
    // Declared before the missiles, as the entity is, so both outlive the missiles that point to
    // them.
    KeCoreRefPtr<KeSceneNodeBlobShadow> decals(KeCoreAllocator::New<KeSceneNodeBlobShadow>());
    WeaponMissileCubicSpline missiles[2];
    missiles[0].Init(nullptr, entity.Get(), 0, decals.Get());
    missiles[1].Init(nullptr, entity.Get(), 1, decals.Get());
    WeaponMissileCubicSpline& missile = missiles[1];
    KeParticleEmitter* flame = missile.GetEmitter(0);
    KeParticleEmitter* trail = missile.GetEmitter(1);
    KeParticleEmitter* burst = missile.GetEmitter(2);
    ASSERT_TRUE(flame && trail && burst);
    ASSERT_NE(nullptr, missile.GetDecal());
    // Each Init adds one decal of its own to the shared node.
    EXPECT_EQ(2u, decals->GetShadowCount());
    // The flame's sprites move with the missile, while the trail's stay in the world where they
    // were emitted.
    EXPECT_EQ(KeParticleSprite::k_spaceLocal, flame->m_spaceMode);
    EXPECT_EQ(KeParticleSprite::k_spaceWorld, trail->m_spaceMode);
    EXPECT_EQ(0u, missile.IsShown());
    // Or-ing the flags gives 0 only if all of them are 0; the and-ing further down gives 1 only if
    // both are 1.
    EXPECT_EQ(0u, flame->IsEnabled() | trail->IsEnabled() | burst->IsEnabled());

    const KeVector4 target(4.0f, 0.0f, 60.0f, 1.0f);
    missile.Fire(KeVector4(-20, 30, 0, 1), target, KeVector4(0, 0, 1, 0), 30.0f, 1.0f, 0, 0, 0);
    EXPECT_EQ(1u, missile.IsShown());
    EXPECT_EQ(0u, missiles[0].IsShown()) << "each missile shows its own placement";
    EXPECT_EQ(1u, flame->IsEnabled() & trail->IsEnabled());
    EXPECT_EQ(0u, burst->IsEnabled());

    unsigned int frames = 0, bursts = 0, flying = 1, exploded = 0, sprites = 0;
    float lastEmission = 0.0f;
    // 120 frames are 2 s, the 1 s flight and about another second, so a second burst after the
    // explosion would be counted.
    while (frames < 120)
    {
        // The order matters: the missile moves its placement, then the entity recomputes its world
        // matrices, which the checks below read. In any other order they would compare this
        // frame's flight with the last frame's matrices.
        missile.Update(k_DT);
        ++frames;
        entity->OnUpdate();
        entity->OnUpdateWorldTransform();
        burst->Update(k_DT);
        // Emission left goes down as sprites are emitted, so a rise means a burst has started.
        // Going from 0 to some amount counts one, and running down again counts none.
        if (burst->GetEmissionLeft() > lastEmission)
            ++bursts;
        lastEmission = burst->GetEmissionLeft();
        sprites = std::max(sprites, burst->GetSpriteCount());
        if (!missile.GetFlying())
        {
            if (flying)
            {
                // The frame it explodes: the model goes, the flight's emitters stop.
                EXPECT_EQ(0u, missile.IsShown());
                EXPECT_EQ(0u, flame->IsEnabled() | trail->IsEnabled());
                EXPECT_EQ(1u, burst->IsEnabled());
                EXPECT_NEAR(target.z, burst->m_matrix.r[3].z, 1e-4f);
                exploded = frames;
            }
            flying = 0;
            // The remaining checks compare the drawn model with a flying missile and mean nothing
            // once it has exploded.
            continue;
        }
        SCOPED_TRACE(frames);
        // The model is where the flight has the missile, pointing along it,
        // and the trail leaves from its tail.
        const KeMatrix4& placed = missile.GetTransform();
        const KeMatrix4& drawn = World(*entity, 1, body);
        for (unsigned int row = 0; row < 4; ++row)
        {
            EXPECT_NEAR(placed.r[row].x, drawn.r[row].x, 1e-4f);
            EXPECT_NEAR(placed.r[row].y, drawn.r[row].y, 1e-4f);
            EXPECT_NEAR(placed.r[row].z, drawn.r[row].z, 1e-4f);
        }
        const KeVector4 at = World(*entity, 1, tail).r[3];
        EXPECT_NEAR(at.x, flame->m_matrix.r[3].x, 1e-4f);
        EXPECT_NEAR(at.z, trail->m_matrix.r[3].z, 1e-4f);
        // Row 2 is the missile's forward axis, so a negative dot product puts the tail behind its
        // origin.
        EXPECT_LT((at - placed.r[3]).Dot3(placed.r[2]), 0.0f) << "the tail is behind the missile";
    }
    // If the missile never exploded, this is still 0 and the check fails.
    EXPECT_NEAR(60.0f, float(exploded), 1.0f);
    EXPECT_EQ(1u, bursts) << "one burst per explosion";
    EXPECT_GT(sprites, 20u) << "the burst threw up its fire";
    const KeSceneEffectBlobShadow& decal = *missile.GetDecal();
    EXPECT_NEAR(target.x, decal.m_worldTransform.r[3].x, 1e-4f);
    EXPECT_NEAR(target.z, decal.m_worldTransform.r[3].z, 1e-4f);
    // About a second after the explosion the decal has not faded.
    EXPECT_EQ(1.0f, decal.m_colour[0]);
    EXPECT_EQ(1.0f, decal.m_colour[3]);
    EXPECT_EQ(0u, missiles[0].GetEmitter(2)->IsEnabled()) << "the idle missile stays still";

    // A restart clears the ground and every sprite.
    missile.Reset();
    EXPECT_EQ(0u, burst->GetSpriteCount());
    EXPECT_EQ(0u, burst->IsEnabled());
    // A restart in flight takes the missile away, flame and trail with it,
    // rather than leaving them smoking where it was.
    missile.Fire(KeVector4(-20, 30, 0, 1), target, KeVector4(0, 0, 1, 0), 30.0f, 1.0f, 0, 0, 0);
    for (unsigned int i = 0; i < 10; ++i)
    {
        missile.Update(k_DT);
        trail->Update(k_DT);
    }
    // Without sprites at this point, the zero count after Reset would prove nothing.
    ASSERT_GT(trail->GetSpriteCount(), 0u);
    missile.Reset();
    EXPECT_EQ(0u, missile.IsShown());
    EXPECT_EQ(0u, flame->IsEnabled() | trail->IsEnabled());
    EXPECT_EQ(0u, trail->GetSpriteCount());
    for (WeaponMissileCubicSpline& m : missiles)
        m.Destroy();
    // Destroy gives back each missile's decal, so the shared node ends up empty.
    EXPECT_EQ(0u, decals->GetShadowCount());
}

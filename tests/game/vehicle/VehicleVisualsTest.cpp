// The car's looks through a real (unthreaded) render manager: the car pack the
// build generates, over the built shaders pack, made into a Vehicle on flat
// ground.
#include "game/vehicle/Vehicle.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/particle/KeParticleEmitter.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/scene/KeSceneEffectBlobShadow.h"
#include "engine/scene/KeSceneNodeBlobShadow.h"
#include "engine/scene/KeSceneNodeLightFlares.h"
#include "engine/scene/KeSceneNodeSkidMarks.h"
#include "engine/render/KeModelResourceModelInstance.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShaderConstantTable.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderTextureLock.h"
#include "engine/render/linux/KeModelResourceModelSegment_Platform.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "engine/vehicle/KeTrailer.h"
#include "game/vehicle/ServiceRecordGhost.h"
#include "game/vehicle/VehicleServiceSet.h"
#include "game/vehicle/VehicleGhost.h"
#include "game/vehicle/VehicleTrailer.h"
#include "game/vehicle/VehicleTunables.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
unsigned int g_draws = 0;

std::vector<uint8_t> ReadModePack(const char* pack, const char* extension)
{
    const std::string path = std::string(KE_TEST_BUILD_DIR) + "/data/gamemodes/" + pack + extension;
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The wheel's frame without its spin: a turn of s about y, then c about z (row vectors).
KeMatrix4 TurnYZ(float s, float c)
{
    const KeMatrix4 y(KeVector4(std::cos(s), 0, -std::sin(s), 0), KeVector4(0, 1, 0, 0),
                      KeVector4(std::sin(s), 0, std::cos(s), 0), KeVector4(0, 0, 0, 1));
    const KeMatrix4 z(KeVector4(std::cos(c), std::sin(c), 0, 0), KeVector4(-std::sin(c), std::cos(c), 0, 0),
                      KeVector4(0, 0, 1, 0), KeVector4(0, 0, 0, 1));
    return y * z;
}
void CountDraw(uint32_t, uint32_t)
{
    ++g_draws;
}

class VehicleVisualsTest : public ::testing::Test
{
protected:
    VehicleVisualsTest() : m_scope(0), m_database(1) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_scope.ok());
        m_database.InstallModelHandlers();
        KeSceneNodeImage::InstallHandlers(m_database.Database());
        ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("shaders"))) << m_database.LastError();
        ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("kesta_hatch"),
                                      KeRenderShaderTest::ReadBuiltPackGpu("kesta_hatch")))
            << m_database.LastError();
        m_scope.manager().Synchronise();
        Vehicle::ms_pResourceDatabase = &m_database.Database();
        ASSERT_EQ(1u, m_ground.Create(2000.0f, 20.0f));
        m_record = VehicleTest::MakeCar();
        m_record.m_fileName = "kesta_hatch";
        m_record.m_entityName = "kesta_hatch.entity";
        m_record.m_outlineEntityName = "kesta_hatch_outline.entity";
        // A deep green (red in the low byte).
        m_record.m_defaultSetup.m_uColour = 0xFF206010u;
    }
    void TearDown() override
    {
        VehicleDatabase::Close();
        m_vehicle.Destroy();
        Vehicle::ms_pResourceDatabase = nullptr;
        m_scope.manager().Flush();
        KeSceneNodeImage::RemoveHandlers(m_database.Database());
        m_database.UnloadAll();
        m_scope.manager().Synchronise();
    }

    // The car on the ground, settled for a second, its looks updated.
    void CreateOnGround()
    {
        ASSERT_EQ(1u, m_vehicle.Create(m_record, m_ground.GetWorld(), KeMatrix4::Translation({0, 1, 0, 1})));
        Run(60);
    }
    // Steps of 1/60 s with the car's own inputs, then one frame of its looks.
    void Run(unsigned int steps)
    {
        for (unsigned int i = 0; i < steps; ++i)
        {
            m_ground.Step(1);
            m_vehicle.UpdateVisuals(1.0f / 60.0f);
        }
        KeSceneNodeEntity* entity = m_vehicle.GetEntity();
        if (entity)
        {
            entity->OnUpdate();
            entity->OnUpdateWorldTransform();
        }
        m_scope.manager().Synchronise();
    }
    const KeMatrix4& Local(int node)
    {
        KeSceneNodeEntity& entity = *m_vehicle.GetEntity();
        return entity.GetNode(entity.GetInstance(0).m_uFirstNode + unsigned(node)).m_local;
    }
    unsigned int Shown(int node)
    {
        KeSceneNodeEntity& entity = *m_vehicle.GetEntity();
        return entity.GetNode(entity.GetInstance(0).m_uFirstNode + unsigned(node)).m_uEnabled;
    }
    // Texel (0, 0) of a run-time texture, red in the low byte.
    unsigned int Texel(KeRenderTexture* texture)
    {
        KeRenderTextureLock lock;
        KeRenderContext& context = m_scope.manager().GetContext();
        texture->RenderThreadLock(context, 0, 0, lock);
        unsigned int value = 0;
        if (lock.m_pData)
            value = unsigned(lock.m_pData[0]) | unsigned(lock.m_pData[1]) << 8 | unsigned(lock.m_pData[2]) << 16 |
                    unsigned(lock.m_pData[3]) << 24;
        texture->RenderThreadUnlock(context, 0, 0, lock);
        return value;
    }
    // Second names of every material of the car's model instances.
    std::string MaterialNames()
    {
        std::string names;
        KeSceneNodeEntity& entity = *m_vehicle.GetEntity();
        const KeSceneNodeDefEntity* def = entity.GetEntityDefinition();
        for (unsigned int slot = 0; slot < def->GetRecordCount(); ++slot)
        {
            KeModelResourceModelInstance* model = entity.GetModelInstance(slot);
            for (unsigned int m = 0; model && m < model->GetMaterialCount(); ++m)
            {
                const char* name = model->GetMaterial(m)->GetSecondName().GetText();
                const std::string word = std::string(name ? name : "?") + " ";
                if (names.find(word) == std::string::npos)
                    names += word;
            }
        }
        return names;
    }

    KeRenderTestManagerScope m_scope;
    KeRenderShaderTestDatabase m_database;
    KeCarTestScene m_ground;
    VehicleDatabase::Car m_record;
    Vehicle m_vehicle;
};
}  // namespace

TEST(VehicleVisualsRulesTest, OutlineKeepsHueAndSaturationAtLightnessSevenTenthsOrMore)
{
    struct Case
    {
        unsigned int colour;   // red in the low byte
        unsigned int outline;  // alpha 45
    };
    const Case cases[] = {
        {0x000000u, 0x2DB2B2B2u},  // black: grey at lightness 0.7
        {0xFFFFFFu, 0x2DFFFFFFu},  // white stays white
        {0x0000FFu, 0x2D6666FFu},  // pure red: the same red, lighter
        {0x1E3CC8u, 0x2D798DEBu},  // a brick red keeps its hue and saturation
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.colour);
        // Channels are truncated from x 255, so a value may land one below.
        const unsigned int got = Vehicle::GetOutlineColour(c.colour, 45);
        for (unsigned int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(double((c.outline >> shift) & 255u), double((got >> shift) & 255u), 1.0) << shift;
    }
    EXPECT_EQ(Vehicle::k_TEXBLEND_HASH, KeNameHash("m_texblend"));
}

TEST_F(VehicleVisualsTest, ModelFromThePackWithItsColoursAndDirtConstants)
{
    CreateOnGround();
    KeSceneNodeEntity* entity = m_vehicle.GetEntity();
    ASSERT_NE(nullptr, entity);
    ASSERT_NE(nullptr, m_vehicle.GetOutlineEntity());
    ASSERT_NE(nullptr, m_vehicle.GetHeadLight());
    for (unsigned int w = 0; w < 4; ++w)
    {
        SCOPED_TRACE(w);
        EXPECT_GE(m_vehicle.GetWheelNode(w), 0);
        EXPECT_GE(m_vehicle.GetStrutNode(w), 0);
        EXPECT_GE(m_vehicle.GetWishboneNode(w), 0);
    }
    EXPECT_GE(m_vehicle.GetWiperNode(0), 0);
    EXPECT_GE(m_vehicle.GetWiperNode(1), 0);
    // The head light point is the model's, ahead of the centre.
    EXPECT_GT(m_vehicle.GetHeadLightPoint().z, 1.5f);
    // Lamps start dark (no head light strength, no brake, no reverse).
    EXPECT_EQ(0u, Shown(m_vehicle.GetHeadLightsNode()));
    EXPECT_EQ(0u, Shown(m_vehicle.GetRearLightsNode()));
    EXPECT_EQ(0u, Shown(m_vehicle.GetReverseLightsNode()));

    // The colour texture holds the setup colour, the outline texture its outline.
    ASSERT_NE(nullptr, m_vehicle.GetColourTexture());
    EXPECT_EQ(0xFF206010u, Texel(m_vehicle.GetColourTexture()));
    EXPECT_EQ(Vehicle::GetOutlineColour(0xFF206010u, VehicleTunables::g_outlineAlpha.m_value),
              Texel(m_vehicle.GetOutlineTexture()));
    VehicleSetup repainted = m_vehicle.GetSetup();
    repainted.m_uColour = 0xFF0000FFu;
    ASSERT_EQ(1u, m_vehicle.SetSetup(repainted));
    m_scope.manager().Synchronise();
    EXPECT_EQ(0xFF0000FFu, Texel(m_vehicle.GetColourTexture()));

    // Every car material's m_texblend is listed, and dirt reaches each one.
    ASSERT_GT(m_vehicle.GetTexBlendConstantCount(), 8u);
    m_vehicle.SetDirtTexBlend(0.25f, 0);
    m_scope.manager().Synchronise();
    EXPECT_EQ(0u, m_vehicle.GetIsTaskPending());
    for (unsigned int i = 0; i < m_vehicle.GetTexBlendConstantCount(); ++i)
    {
        const Vehicle::ConstantEntry& entry = m_vehicle.GetTexBlendConstant(i);
        ASSERT_NE(nullptr, entry.m_material->GetVertexDeclaration()) << i;
        EXPECT_EQ(32u, entry.m_material->GetVertexDeclaration()->GetStride(0));
        const KeRenderMaterial::Pass* pass = entry.m_material->GetPass(entry.m_uPass);
        const KeRenderShaderConstantTable* table = pass->m_shader->GetDef()->GetConstantTable(1);
        ASSERT_LT(entry.m_uConstant, table->m_entryCount);
        const KeRenderShaderConstantTable::Entry& constant = table->m_pEntries[entry.m_uConstant];
        EXPECT_EQ(Vehicle::k_TEXBLEND_HASH, constant.m_nameHash);
        EXPECT_EQ(0.25f, pass->m_pPixelConstants[constant.GetLocalRegister()].w) << i;
    }
    // Dirt above 1 is kept at 1.
    m_vehicle.SetDirtTexBlend(3.0f, 0);
    EXPECT_EQ(1.0f, m_vehicle.GetDirt());
}

// The entity drawn from the car's looks: every model record gathered into
// the opaque list once the car stands on the ground in view.
TEST_F(VehicleVisualsTest, EntityIsGatheredForDrawing)
{
    CreateOnGround();
    KeSceneNodeEntity* entity = m_vehicle.GetEntity();
    ASSERT_NE(nullptr, entity);
    KeSceneNodeRenderContext rc;
    const unsigned int masks[] = {0x14, 0x80000012};
    rc.SetLists(2, masks);
    entity->RenderThreadGatherRenderables(m_scope.manager().GetContext(), rc);
    EXPECT_GT(rc.GetList(0).m_drawOrder.GetCount(), 10u);
    g_draws = 0;
    KeModelResourceModelSegment_Platform::ms_drawObserver = &CountDraw;
    for (unsigned int i = 0; i < rc.GetList(0).m_drawOrder.GetCount(); ++i)
        entity->RenderThreadRender(m_scope.manager().GetContext(), rc, rc.GetList(0).m_drawOrder[i].m_uData);
    KeModelResourceModelSegment_Platform::ms_drawObserver = nullptr;
    // All but the four dark lamps reach the screen.
    EXPECT_EQ(rc.GetList(0).m_drawOrder.GetCount() - 4u, g_draws);
}

TEST_F(VehicleVisualsTest, WheelsFollowTheSuspensionAndSteering)
{
    CreateOnGround();
    KeCar& car = *m_vehicle.GetCar();
    for (unsigned int w = 0; w < 4; ++w)
    {
        SCOPED_TRACE(w);
        const KeCarSuspensionSetup& s = car.m_setup.m_suspensions[w];
        const KeMatrix4& strut = Local(m_vehicle.GetStrutNode(w));
        // Resting on the ground: the strut hangs the suspension's extension
        // below its hard point, within the suspension's travel.
        EXPECT_FLOAT_EQ(s.m_attachY - car.m_suspensions[w].m_extension, strut.r[3].y);
        EXPECT_FLOAT_EQ(s.m_attachX, strut.r[3].x);
        EXPECT_LE(strut.r[3].y, s.m_attachY);
        EXPECT_GE(strut.r[3].y, s.m_attachY - s.m_length - 1e-6f);
        // The wishbone's arm drops with its wheel: its first row's y moved by
        // the drop over the arm's length.
        const KeMatrix4& arm = Local(m_vehicle.GetWishboneNode(w));
        EXPECT_NE(0.0f, arm.r[0].y);
    }
    // Rolling forward turns the wheels about their axles; a steer input turns
    // the front struts about y and leaves the rear ones straight.
    VehicleTest::Drive(m_vehicle, 0.6f, 1.0f);
    Run(90);
    EXPECT_GT(m_vehicle.GetSpeed(), 2.0f);
    const KeMatrix4& wheel = Local(m_vehicle.GetWheelNode(2));
    EXPECT_NEAR(std::cos(car.m_wheels[2].m_rotationAngle), wheel.r[1].y, 1e-5f);
    EXPECT_NEAR(std::sin(car.m_wheels[2].m_rotationAngle), wheel.r[1].z, 1e-5f);
    const float steer = car.m_wheels[0].m_steerAngle * 0.017453292f;
    ASSERT_GT(std::fabs(steer), 0.05f);
    EXPECT_NEAR(std::sin(steer), Local(m_vehicle.GetStrutNode(0)).r[2].x, 0.02f);
    EXPECT_NEAR(0.0f, Local(m_vehicle.GetStrutNode(2)).r[2].x, 0.02f);
    // The model follows the body.
    const KeVector4 body = car.GetWorldTransform().r[3];
    const KeVector4 model = m_vehicle.GetEntity()->GetLocalTransform().r[3];
    EXPECT_NEAR(body.x, model.x, 1e-4f);
    EXPECT_NEAR(body.z, model.z, 1e-4f);
}

TEST_F(VehicleVisualsTest, LampsFollowTheControlsAndTheHeadLightStrength)
{
    CreateOnGround();
    // Driving forward with no brake: brake and reverse lamps dark.
    VehicleTest::Drive(m_vehicle, 1.0f);
    Run(60);
    m_vehicle.UpdateLightNodes();
    EXPECT_EQ(0u, Shown(m_vehicle.GetBrakeLightsNode()));
    EXPECT_EQ(0u, Shown(m_vehicle.GetReverseLightsNode()));
    // Braking lights them.
    VehicleTest::Drive(m_vehicle, 0.0f, 0.0f, 1.0f);
    Run(2);
    m_vehicle.UpdateLightNodes();
    EXPECT_EQ(1u, Shown(m_vehicle.GetBrakeLightsNode()));
    // Head light strength shows the head and rear lamps and switches the
    // player's spot light on; 0 puts them out again.
    m_vehicle.SetHeadLightMul(0.8f);
    EXPECT_EQ(1u, Shown(m_vehicle.GetHeadLightsNode()));
    EXPECT_EQ(1u, Shown(m_vehicle.GetRearLightsNode()));
    EXPECT_NE(0u, m_vehicle.GetHeadLight()->GetNodeBaseFlags() & 1u);
    m_vehicle.SetHeadLightMul(0.0f);
    EXPECT_EQ(0u, Shown(m_vehicle.GetHeadLightsNode()));
    EXPECT_EQ(0u, m_vehicle.GetHeadLight()->GetNodeBaseFlags() & 1u);
}

TEST_F(VehicleVisualsTest, CubeMapSwapsTheReflectingMaterialsInAndOut)
{
    CreateOnGround();
    const std::string plain = MaterialNames();
    EXPECT_NE(std::string::npos, plain.find("reflectivebody "));
    EXPECT_EQ(std::string::npos, plain.find("full"));
    m_vehicle.SetUseCubeMap(1, nullptr);
    m_scope.manager().Synchronise();
    const std::string full = MaterialNames();
    for (const char* name : {"reflectivebodyfull ", "reflectiveglassfull ", "wheelalloyfull ", "chromefull "})
        EXPECT_NE(std::string::npos, full.find(name)) << name << " in " << full;
    EXPECT_EQ(0u, m_vehicle.GetIsTaskPending());
    // The swapped materials are listed for the dirt and show the car's colour.
    EXPECT_GT(m_vehicle.GetTexBlendConstantCount(), 8u);
    m_vehicle.SetUseCubeMap(0, nullptr);
    m_scope.manager().Synchronise();
    EXPECT_EQ(std::string::npos, MaterialNames().find("full"));
}

TEST_F(VehicleVisualsTest, WipersSweepOutAndBackOncePerSecondOnlyWhenOn)
{
    CreateOnGround();
    const float phase = m_vehicle.GetWiperPhase();
    Run(30);
    EXPECT_EQ(phase, m_vehicle.GetWiperPhase()) << "wipers off: the phase stands";
    m_vehicle.SetWipersOn(1);
    const KeMatrix4 rest = Local(m_vehicle.GetWiperNode(0));
    Run(60);
    EXPECT_NEAR(phase, m_vehicle.GetWiperPhase(), 1e-3f) << "one cycle a second";
    Run(15);
    EXPECT_NE(rest.r[0].x, Local(m_vehicle.GetWiperNode(0)).r[0].x);
    EXPECT_EQ(rest.r[3].x, Local(m_vehicle.GetWiperNode(0)).r[3].x) << "wipers turn in place";
}

TEST_F(VehicleVisualsTest, CarWithoutAPackDrivesUnseen)
{
    m_record.m_fileName = "no_such_car.xml";
    ASSERT_EQ(1u, m_vehicle.Create(m_record, m_ground.GetWorld(), KeMatrix4::Translation({0, 1, 0, 1})));
    EXPECT_EQ(nullptr, m_vehicle.GetEntity());
    EXPECT_EQ(nullptr, m_vehicle.GetOutlineEntity());
    EXPECT_EQ(-1, m_vehicle.GetWheelNode(0));
    VehicleTest::Drive(m_vehicle, 1.0f);
    Run(120);
    m_vehicle.SetHeadLightMul(1.0f);
    m_vehicle.SetUseCubeMap(1, nullptr);
    m_vehicle.SetWipersOn(1);
    Run(10);
    EXPECT_GT(m_vehicle.GetSpeed(), 3.0f);
}

TEST_F(VehicleVisualsTest, ShadowSkidMarksAndFlaresLiveInTheSceneNodes)
{
    CreateOnGround();
    KeCoreRefPtr<KeSceneNodeBlobShadow> shadows(KeCoreAllocator::New<KeSceneNodeBlobShadow>());
    KeCoreRefPtr<KeSceneNodeSkidMarks> skids(KeCoreAllocator::New<KeSceneNodeSkidMarks>());
    KeCoreRefPtr<KeSceneNodeLightFlares> flares(KeCoreAllocator::New<KeSceneNodeLightFlares>());
    // The shadow covers the model's bounds, a little longer and wider, at the
    // opacity asked for, and follows the body.
    m_vehicle.CreateShadow(shadows.Get(), 0.6f);
    ASSERT_NE(nullptr, m_vehicle.GetShadow());
    EXPECT_EQ(1u, shadows->GetShadowCount());
    EXPECT_EQ(0.6f, m_vehicle.GetShadow()->m_fStrength);
    m_vehicle.CreateSkidMarks(skids.Get());
    EXPECT_NE(nullptr, m_vehicle.GetSkidMarks());
    // No flare texture among the packs: no flares.
    m_vehicle.CreateLightFlares(flares.Get());
    EXPECT_EQ(0u, m_vehicle.GetFlareCount());
    // With it, one flare per numbered flare node of the model (it has two).
    KeResourceChunkWriter writer;
    const uint8_t texels[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    ASSERT_EQ(1u, KeRenderTexture::WriteChunk(writer, "genericfx.texture.headlightroundadd", 2, 2,
                                              KE_RENDER_TEXTURE_FORMAT_RGBA8, 1, 0, texels, sizeof(texels)));
    ASSERT_EQ(1u, m_database.Load(writer.GetCpu(), writer.GetGpu())) << m_database.LastError();
    m_vehicle.CreateLightFlares(flares.Get());
    EXPECT_EQ(2u, m_vehicle.GetFlareCount());
    VehicleTest::Drive(m_vehicle, 1.0f);
    Run(30);
    const KeVector4 body = m_vehicle.GetCar()->GetWorldTransform().r[3];
    EXPECT_NEAR(body.z, m_vehicle.GetShadow()->m_worldTransform.r[3].z, 1e-3f);
    // Destroying the car takes its shadow out of the node.
    m_vehicle.Destroy();
    EXPECT_EQ(0u, shadows->GetShadowCount());
}

TEST_F(VehicleVisualsTest, WheelsThrowUpTheirSurfaceBySlideOrBySpeed)
{
    CreateOnGround();
    // Counted: the car's emitters hold it past this test's end.
    KeCoreRefPtr<KeParticleEmitterDef> dust(KeCoreAllocator::New<KeParticleEmitterDef>());
    struct Case
    {
        const char* name;
        unsigned int bySpeed;
        unsigned int groundMaterial;
        unsigned int enabled;
    };
    // Rolling straight at 60 mph without sliding: only a surface that also
    // throws by speed shows, at (60 - 10) / 90.
    const Case cases[] = {
        {"by speed, on its surface", 1, 17, 1},
        {"by slide only", 0, 17, 0},
        {"by speed, on another surface", 1, 8, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_vehicle.CreateSurfaceParticles(dust.Get(), 17, c.bySpeed);
        m_vehicle.CreateSurfaceParticles(dust.Get(), 99, 1);  // not a wheel surface: nothing
        KeCar& car = *m_vehicle.GetCar();
        car.SetSpeedMph(60.0f);
        for (KeCarWheel& wheel : car.m_wheels)
        {
            wheel.m_slipRatio = 0.0f;
            wheel.m_slipAngle = 0.0f;
            wheel.m_surfaceId = c.groundMaterial;
        }
        m_vehicle.UpdateParticles();
        KeParticleEmitter* emitter = m_vehicle.GetSurfaceEmitter(0, 2);
        ASSERT_NE(nullptr, emitter);
        EXPECT_EQ(c.enabled, emitter->IsEnabled());
        if (c.enabled)
        {
            EXPECT_NEAR(0.5556f, emitter->m_velocityScale, 1e-3f);
        }
        for (unsigned int slot = 1; slot < 4; ++slot)
            EXPECT_EQ(nullptr, m_vehicle.GetSurfaceEmitter(slot, 2));
    }
}

TEST_F(VehicleVisualsTest, ExhaustPopsKeepTheirTimersWithoutEmitters)
{
    CreateOnGround();
    // The pack's definitions are not loaded: no exhaust emitters, yet the
    // model has both exhausts and the pops still count.
    m_vehicle.CreateParticles();
    EXPECT_GE(m_vehicle.GetExhaustNode(0), 0);
    EXPECT_EQ(nullptr, m_vehicle.GetExhaustEmitter(0, Vehicle::EXHAUST_SMOKE));
    VehicleTunables::g_forcePops.m_value = true;
    unsigned int pops = 0;
    for (unsigned int i = 0; i < 600; ++i)
    {
        m_vehicle.UpdateExhaustPop(1.0f / 60.0f);
        pops += m_vehicle.GetPopped();
    }
    VehicleTunables::g_forcePops.m_value = false;
    // Forced pops come 0 to 1.5 s apart: some in 10 s, never every frame.
    EXPECT_GE(pops, 6u);
    EXPECT_LT(pops, 600u);
    // On the throttle nothing pops.
    m_vehicle.GetCar()->m_appliedThrottle = 1.0f;
    m_vehicle.UpdateExhaustPop(2.0f);
    EXPECT_EQ(0u, m_vehicle.GetPopped());
}

TEST_F(VehicleVisualsTest, TrailerIsDrawnWhereItsBodyIsWithItsShadow)
{
    // Any entity serves as the trailer's looks: the car's own model here.
    KeCoreRefPtr<KeSceneNodeBase> definition = KeSceneNodeImage::FindDefinition(
        m_database.Database(), "kesta_hatch.kesta_hatch.node.kesta_hatch.entity");
    ASSERT_TRUE(definition && definition->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI));
    VehicleTrailer trailer;
    ASSERT_EQ(1u, trailer.Create(static_cast<const KeSceneNodeDefEntity*>(definition.Get()), nullptr));
    ASSERT_NE(nullptr, trailer.GetEntity());
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    trailer.AddToScene(scene.Get());
    EXPECT_EQ(scene.Get(), trailer.GetEntity()->GetParent());
    KeCoreRefPtr<KeSceneNodeBlobShadow> shadows(KeCoreAllocator::New<KeSceneNodeBlobShadow>());
    trailer.CreateShadow(shadows.Get(), 0.5f);
    ASSERT_NE(nullptr, trailer.GetShadow());
    EXPECT_EQ(0.5f, trailer.GetShadow()->m_fStrength);
    trailer.AddToWorld(&m_ground.GetWorld());
    trailer.SetSpeedMPH(20.0f);
    for (unsigned int i = 0; i < 30; ++i)
    {
        m_ground.Step(1);
        trailer.Update(1.0f / 60.0f);
    }
    const KeVector4 body = trailer.GetBody()->GetWorldTransform().r[3];
    EXPECT_GT(body.z, 1.0f) << "it rolled";
    EXPECT_NEAR(body.z, trailer.GetEntity()->GetLocalTransform().r[3].z, 1e-4f);
    EXPECT_NEAR(body.z, trailer.GetShadow()->m_worldTransform.r[3].z, 1e-4f);
    trailer.AddToScene(nullptr);
    EXPECT_EQ(nullptr, trailer.GetEntity()->GetParent());
    trailer.AddToWorld(nullptr);
}

TEST_F(VehicleVisualsTest, BuiltTrailerHasItsNodesHitchesAtTheCarsHingeAndHangsItsWheels)
{
    ASSERT_EQ(1u, m_database.Load(ReadModePack("trailer", ".cpu"), ReadModePack("trailer", ".gpu")))
        << m_database.LastError();
    m_scope.manager().Synchronise();
    KeCoreRefPtr<KeSceneNodeBase> found =
        KeSceneNodeImage::FindDefinition(m_database.Database(), "trailer.trailer.node.ke_entity_trailer");
    ASSERT_TRUE(found && found->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI));
    const KeSceneNodeDefEntity& def = *static_cast<const KeSceneNodeDefEntity*>(found.Get());
    for (const char* name : {"ke_model_wheelleft", "ke_model_wheelright", "ke_transform_boxmin", "ke_transform_boxmax",
                             "ke_transform_boxextentwidth", "ke_transform_hinge"})
        EXPECT_NE(0xFFFFFFFFu, def.FindRecord(name)) << name;
    EXPECT_NE(nullptr, m_database.Database().FindResourceByName<KeRenderTexture>("trailer.texture.shadow").Get());
    // The generated layout is the one the trailer falls back on without a pack.
    const VehicleTrailer::Nodes nodes = VehicleTrailer::ReadNodes(def);
    const VehicleTrailer::Nodes generated = VehicleTrailer::GeneratedNodes();
    EXPECT_EQ(1u, nodes.m_bHasBox & nodes.m_bHasHinge & nodes.m_bHasWheel[0] & nodes.m_bHasWheel[1]);
    const KeVector4 pairs[][2] = {{nodes.m_boxMin, generated.m_boxMin},   {nodes.m_boxMax, generated.m_boxMax},
                                  {nodes.m_boxExtentWidth, generated.m_boxExtentWidth},
                                  {nodes.m_hinge, generated.m_hinge}, {nodes.m_wheel[0], generated.m_wheel[0]},
                                  {nodes.m_wheel[1], generated.m_wheel[1]}};
    for (const auto& pair : pairs)
        EXPECT_NEAR(0.0f, (pair[0] - pair[1]).Length3(), 1e-5f);
    EXPECT_NEAR(generated.m_fWheelRadius[0], nodes.m_fWheelRadius[0], 1e-4f);

    // Hitched: the trailer's hinge starts where the car's model has its own.
    ASSERT_EQ(1u, m_vehicle.Create(m_record, m_ground.GetWorld(), KeMatrix4::Translation({0, 1, 0, 1})));
    ASSERT_EQ(1u, m_vehicle.CreateServices(1));
    ASSERT_EQ(1u, m_vehicle.GetServices()->CreateTrailer(&def));
    VehicleTrailer& trailer = *m_vehicle.GetServices()->GetTrailer();
    KeVector4 carHinge;
    ASSERT_TRUE(m_vehicle.GetHingePoint(carHinge));
    const KeVector4 carHingeWorld = m_vehicle.GetCar()->GetWorldTransform().TransformPoint(carHinge.Xyz1());
    const KeVector4 trailerHinge = trailer.GetBody()->GetWorldTransform().TransformPoint(nodes.m_hinge.Xyz1());
    EXPECT_NEAR(0.0f, (trailerHinge - carHingeWorld).Length3(), 1e-3f);
    ASSERT_NE(nullptr, trailer.GetEntity());
    KeSceneNodeEntity& entity = *trailer.GetEntity();

    // A wheel's node spins, steers with its toe, leans by its camber and hangs
    // its suspension's extension below the attachment point.
    KeTrailer& engine = *trailer.GetBody();
    const struct
    {
        float spin, steerDeg, camber, extension, drop;
    } k_CASES[] = {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 10.0f, 0.0f, 0.1f, 0.1f}, {0.0f, 0.0f, 0.2f, 0.05f, 0.05f},
                   {1.0f, 10.0f, 0.2f, 5.0f, engine.m_setup.m_suspensions[0].m_length}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.steerDeg + c.camber + c.extension);
        KeCarWheel& wheel = engine.m_wheels[0];
        wheel.m_rotationAngle = c.spin;
        wheel.m_steerAngle = c.steerDeg;
        wheel.m_signedCamber = c.camber;
        engine.m_suspensions[0].m_extension = c.extension;
        trailer.Update(0.0f);
        const float toe = wheel.m_pSetup ? wheel.m_pSetup->m_toe : 0.0f;
        const float steer = (wheel.m_steerable ? c.steerDeg : 0.0f) + toe;
        const float s = steer * 0.017453292f;
        const KeMatrix4& local =
            entity.GetNode(entity.GetInstance(0).m_uFirstNode + def.FindRecord("ke_model_wheelleft")).m_local;
        // The axle: (1, 0, 0) turned by the steer about y, then tipped by the camber about z.
        EXPECT_NEAR(std::cos(s) * std::cos(c.camber), local.r[0].x, 1e-4f);
        EXPECT_NEAR(std::cos(s) * std::sin(c.camber), local.r[0].y, 1e-4f);
        EXPECT_NEAR(-std::sin(s), local.r[0].z, 1e-4f);
        EXPECT_NEAR(nodes.m_wheel[0].x, local.r[3].x, 1e-5f);
        EXPECT_NEAR(nodes.m_wheel[0].y - c.drop, local.r[3].y, 1e-5f);
        EXPECT_NEAR(nodes.m_wheel[0].z, local.r[3].z, 1e-5f);
        // The spin turns the rest of the wheel about that axle.
        EXPECT_NEAR(std::cos(c.spin), local.r[1].Dot3(KeMatrix4(TurnYZ(s, c.camber)).r[1]), 1e-4f);
    }
}

TEST_F(VehicleVisualsTest, PlayingGhostIsTheCarInTheGhostMaterialWithItsShadow)
{
    KeResourceChunkWriter writer;
    const uint8_t texels[16] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    ASSERT_EQ(1u, KeRenderTexture::WriteChunk(writer, "genericfx.texture.ghost_shadow", 2, 2,
                                              KE_RENDER_TEXTURE_FORMAT_RGBA8, 1, 0, texels, sizeof(texels)));
    ASSERT_EQ(1u, m_database.Load(writer.GetCpu(), writer.GetGpu())) << m_database.LastError();
    VehicleGhost::ms_pResourceDatabase = &m_database.Database();
    // A red car driven along +z at 10 m/s, a frame every 0.5 s.
    GameSaveDataGhost recorded;
    for (unsigned int i = 0; i < 8; ++i)
        recorded.m_frames.push_back(ServiceRecordGhost::EncodeFrame(
            0.5f * float(i), KeMatrix4::Translation({0.0f, 0.5f, 5.0f * float(i), 1.0f}), uint16_t(i == 0)));
    recorded.m_setup.m_uColour = 0xFF0000FFu;

    // The car table: the hatch (its pack's file name with an extension) and
    // a car whose model the pack does not hold.
    VehicleDatabase::Open();
    VehicleDatabase::Car hatch = m_record;
    hatch.m_fileName = "kesta_hatch.car";
    hatch.m_uId = 11;
    VehicleDatabase::Car modelless = hatch;
    modelless.m_entityName = "no_such.entity";
    modelless.m_uId = 12;
    g_pVehicleDatabase->m_cars.Add(hatch);
    g_pVehicleDatabase->m_cars.Add(modelless);

    KeCoreRefPtr<KeSceneNodeBase> root(KeCoreAllocator::New<KeSceneNodeBase>());
    KeCoreRefPtr<KeSceneNodeBlobShadow> shadows(KeCoreAllocator::New<KeSceneNodeBlobShadow>());
    VehicleGhost ghost;
    ghost.m_bShadowEnabled = 1;
    ghost.AddToWorld(root.Get(), nullptr);
    recorded.m_uCarHash = 12;
    ASSERT_EQ(1u, ghost.OnRestart(&recorded));
    EXPECT_EQ(&g_pVehicleDatabase->m_cars[1], ghost.GetLoadedCar());
    EXPECT_EQ(nullptr, ghost.GetEntity());
    recorded.m_uCarHash = 11;
    ASSERT_EQ(1u, ghost.OnRestart(&recorded));
    EXPECT_EQ(&g_pVehicleDatabase->m_cars[0], ghost.GetLoadedCar());
    const float shade[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    ghost.CreateShadow(shadows.Get(), shade);
    ASSERT_NE(nullptr, ghost.GetShadow());
    EXPECT_NE(nullptr, shadows->FindBuffer(
                           m_database.Database().FindResourceByName<KeRenderTexture>("genericfx.texture.ghost_shadow").Get()));
    EXPECT_EQ(0.5f, ghost.GetShadow()->m_colour[3]);
    KeSceneNodeEntity* entity = ghost.GetEntity();
    ASSERT_NE(nullptr, entity);
    EXPECT_EQ(root.Get(), entity->GetParent());
    m_scope.manager().Synchronise();
    const KeSceneNodeDefEntity* def = entity->GetEntityDefinition();
    unsigned int materials = 0;
    for (unsigned int slot = 0; slot < def->GetRecordCount(); ++slot)
    {
        KeModelResourceModelInstance* model = entity->GetModelInstance(slot);
        for (unsigned int m = 0; model && m < model->GetMaterialCount(); ++m, ++materials)
        {
            EXPECT_STREQ("ghost", model->GetMaterial(m)->GetSecondName().GetText());
            EXPECT_EQ(ghost.GetColourTexture(), model->GetMaterial(m)->GetTexture(0));
        }
    }
    EXPECT_GT(materials, 4u);
    // Before "go" nothing is drawn.
    EXPECT_EQ(0u, entity->IsEnabled());
    EXPECT_EQ(0u, ghost.GetShadow()->m_uVisible);

    // Played with the player 20 m to the side: 15 % opaque, the shadow in full.
    ghost.m_bPlaying = 1;
    for (unsigned int step = 1; step <= 12; ++step)
    {
        SCOPED_TRACE(step);
        const KeVector4 player(20.0f, 0.5f, 2.5f * float(step), 1.0f);
        ghost.OnPostIntegrate(0.25f, &player);
        EXPECT_EQ(1u, entity->IsEnabled());
        EXPECT_NEAR(2.5f * float(step), entity->GetLocalTransform().r[3].z, 0.02f);
        EXPECT_NEAR(0.5f, entity->GetLocalTransform().r[3].y, 0.01f);
        EXPECT_EQ(1u, ghost.GetShadow()->m_uVisible);
        EXPECT_EQ(1.0f, ghost.GetShadow()->m_fStrength);
        EXPECT_EQ(entity->GetLocalTransform().r[3].z, ghost.GetShadow()->m_worldTransform.r[3].z);
    }
    m_scope.manager().Synchronise();
    // Premultiplied red at alpha 38 (0.15).
    const unsigned int texel = Texel(ghost.GetColourTexture());
    EXPECT_EQ(38u, texel >> 24);
    EXPECT_NEAR(38.0, double(texel & 0xFFu), 1.0);
    EXPECT_EQ(0u, texel & 0x00FFFF00u);

    // The player drives through it: car and shadow fade out.
    const KeVector4 inside = entity->GetLocalTransform().r[3];
    ghost.OnPostIntegrate(0.0f, &inside);
    EXPECT_EQ(0u, entity->IsEnabled());
    EXPECT_EQ(0.0f, ghost.GetShadow()->m_fStrength);
    m_scope.manager().Synchronise();
    EXPECT_EQ(0u, Texel(ghost.GetColourTexture()));

    ghost.AddToWorld(nullptr, nullptr);
    EXPECT_EQ(nullptr, entity->GetParent());
    ghost.Destroy();
    EXPECT_EQ(0u, shadows->GetShadowCount());
    EXPECT_EQ(nullptr, ghost.GetEntity());
    EXPECT_EQ(nullptr, ghost.GetLoadedCar());
    VehicleGhost::ms_pResourceDatabase = nullptr;
    m_scope.manager().Flush();
}

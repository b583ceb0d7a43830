/*
 * Runs a towing challenge in which balls lie loose in a trailer and are simulated as physics
 * bodies. Creation fills a fixed pool of entity instances with one body per slot, attaching puts
 * them in a scene and a physics world, and a restart sizes the grid and lays it out. From then on
 * contacts and physics steps work together: a contact with the trailer floor sets a flag, and the
 * next step turns that flag into an upward kick. A contact with something foreign clears the
 * ball's aboard flag, which the counter, the respot and the achievement test read.
 */
#include "game/modes/StateModeTrailer.h"

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionPoint.h"
#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionShape.h"
#include "engine/collision/KeCollisionShapeGroup.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/vehicle/KeTrailer.h"
#include "game/flow/RaceReport.h"
#include "game/flow/World.h"
#include "game/modes/ChallengeObjects.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleCamera.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleTrailer.h"

#include <cmath>
#include <cstdio>

const char* const StateModeTrailer::k_BALL_ENTITY = "trailer.trailer.node.ke_entity_ball";
// Looked up when the first name finds nothing, so either layout of the resource can supply the
// ball.
const char* const StateModeTrailer::k_BALL_ENTITY_FALLBACK = "trailer.ball.node.ke_entity_ball";
const char* const StateModeTrailer::k_BODY_NODE = "ke_body_body";
const char* const StateModeTrailer::k_FAIL_SOUND = "common.binary.fail.wav";

namespace
{
// One set of values shared by the static formulas and the mode. They are read at the time of use,
// so a changed value takes effect at the next step; the ball mass is pushed to the bodies instead.
StateModeTrailer::Tuning s_tuning;
// The mode that exists, for the Ball Mass callback (one at a time: the state
// machine holds one race mode).
StateModeTrailer* g_pCurrMode = nullptr;

// w in the centre frame m (orthonormal rows, as a body's frame is).
KeVector4 ToCentreFrame(const KeMatrix4& m, const KeVector4& w)
{
    // With orthonormal rows the inverse rotation is just three dot products. For an unrotated
    // frame at (10, 0, 0), the point (12, 1, 0) becomes (2, 1, 0).
    const KeVector4 d = (w - m.r[3]).Xyz0();
    return KeVector4(d.Dot3(m.r[0]), d.Dot3(m.r[1]), d.Dot3(m.r[2]), 0.0f);
}

// The material the ball's shapes are made of: a compound's first child's.
KeCollisionMaterial GetShapeMaterial(const KeCollisionShape& shape)
{
    if (shape.GetType() == KeCollisionShape::TYPE_GROUP)
    {
        const KeCollisionShapeGroup& group = static_cast<const KeCollisionShapeGroup&>(shape);
        // An empty group, or one whose first child is null, falls through to the material of the
        // group itself.
        if (group.GetChildCount() > 0 && group.GetChild(0).m_pChild)
            return group.GetChild(0).m_pChild->GetMaterial();
    }
    return shape.GetMaterial();
}
}  // namespace

StateModeTrailer::Tuning& StateModeTrailer::GetTuning()
{
    return s_tuning;
}

StateModeTrailer::StateModeTrailer()
    : m_balls{}, m_inTrailer{}, m_floorContact{}, m_uBodyRecord(0xFFFFFFFFu), m_uColumns(0), m_uRows(0),
      m_uBallCount(0), m_uDropped(0), m_fPedalBlend(0.0f), m_pPlayer(nullptr), m_pPhysics(nullptr)
{
    // The Ball Mass callback is static and finds the mode through this pointer. The counter string
    // added below is taken back in the destructor, so the two calls must stay paired.
    g_pCurrMode = this;
    ChallengeObjects::AddCounterString(k_COUNTER_STRING);
}

StateModeTrailer::~StateModeTrailer()
{
    // Cleared only if it still points here: a mode constructed before this one is destroyed has
    // already put itself in, and must keep its place.
    if (g_pCurrMode == this)
        g_pCurrMode = nullptr;
    ChallengeObjects::RemoveCounterString(k_COUNTER_STRING);
    // The node leaves its parent before the references go, since the parent may be the scene of
    // the mode's own that is released last.
    if (m_ballNode)
        m_ballNode->RemoveFromParent(1);
    m_ballNode = nullptr;
    m_ownScene = nullptr;
}

void StateModeTrailer::OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles)
{
    ioFiles.Add(KeStringT<char>("data/gamemodes/common.res"));
    ioFiles.Add(KeStringT<char>("data/gamemodes/trailer.res"));
}

void StateModeTrailer::OnCreateThread(TrackGen&, Track&, TrackCollision&)
{
    KeSceneNodeDefEntity* definition = ChallengeObjects::FindEntity(k_BALL_ENTITY);
    if (!definition)
        definition = ChallengeObjects::FindEntity(k_BALL_ENTITY_FALLBACK);
    // Missing data is reported and the race goes on. A null definition still goes to CreateBalls,
    // which then makes no node and leaves the pool empty.
    if (!definition)
        std::fprintf(stderr, "trailer: no \"%s\" loaded; no ball is laid out\n", k_BALL_ENTITY);
    else if (ChallengeObjects::FindNode(definition, k_BODY_NODE) == 0xFFFFFFFFu)
        std::fprintf(stderr, "trailer: \"%s\" has no \"%s\" node; the balls have no bodies\n", k_BALL_ENTITY,
                     k_BODY_NODE);
    if (!ChallengeObjects::FindBinary(k_FAIL_SOUND))
        std::fprintf(stderr, "trailer: no \"%s\" loaded; a dropped ball plays no sound\n", k_FAIL_SOUND);
    CreateBalls(definition);
}

void StateModeTrailer::CreateBalls(const KeSceneNodeDefEntity* definition)
{
    // The pool holds plain pointers to bodies that belong to the node, so they are cleared before
    // an earlier node is let go. The value 0xFFFFFFFF means that no body record is known.
    for (unsigned int i = 0; i < k_POOL; ++i)
        m_balls[i] = nullptr;
    m_uBodyRecord = 0xFFFFFFFFu;
    if (m_ballNode)
        m_ballNode->RemoveFromParent(1);
    m_ballNode = nullptr;
    if (definition)
    {
        KeCoreRefPtr<KeSceneNodeBase> node =
            const_cast<KeSceneNodeDefEntity*>(definition)->Instance(nullptr, nullptr);
        // The instance comes back as a base node and is kept only if its run-time type is an
        // entity; otherwise the mode goes on without balls.
        if (node && node->GetDerivedFrom(KeSceneNodeEntity::ms_RTTI))
            m_ballNode = KeCoreRefPtr<KeSceneNodeEntity>(static_cast<KeSceneNodeEntity*>(node.Get()));
    }
    if (m_ballNode)
    {
        // The balls move fast against the camera that follows them; blurred
        // they would smear across the load box.
        m_ballNode->ChangeRenderFlag(KeSceneNodeRenderable::k_flagMotionBlurMaskOut, 1);
        m_uBodyRecord = ChallengeObjects::FindNode(definition, k_BODY_NODE);
    }
    KeSceneNodeEntity* entity = m_ballNode.Get();
    for (unsigned int i = 0; entity && m_uBodyRecord != 0xFFFFFFFFu && i < k_POOL; ++i)
    {
        // Slot 0 takes the instance the entity may already have, and the other slots add one. Slot
        // and instance numbers must agree, because the slot number is later used to show and move
        // the instance; at the first mismatch the filling stops.
        const unsigned int instance = i == 0 && entity->GetInstanceCount() > 0 ? 0u : entity->AddInstance();
        if (instance != i)
            break;
        ChallengeObjects::SetInstanceVisible(entity, i, 0);
        // Each instance has its own run of nodes, so the body's node is the first node of the run
        // plus the record: with a first node of 12 and a record of 2 it is node 14. A slot without
        // a usable shape or body keeps its null pointer, which later loops test for.
        const unsigned int index = entity->GetInstance(i).m_uFirstNode + m_uBodyRecord;
        if (index >= entity->GetNodeCount() || !entity->GetNode(index).m_uHasShape)
            continue;
        KePhysicsBody* body = KePhysicsBody::FromCollisionObject(entity->GetNode(index).m_pCollision);
        if (!body || !body->GetShape())
            continue;
        // Starts from the shape's present material so that friction alone changes and its other
        // properties are kept.
        KeCollisionMaterial material = GetShapeMaterial(*body->GetShape());
        material.m_friction = 1.0f;
        body->GetShape()->SetAllShapesMaterialProperties(material);
        body->GetShape()->SetAllShapesCollisionType(k_BALL_COLLISION_TYPE);
        // The listener brings the ball's contacts to OnAddPoint, where the tag in m_userWord32
        // tells a ball from the trailer, the car and the rest. Without both, neither kicks nor
        // drops would happen.
        body->SetCollisionListener(this);
        body->m_userWord32 = k_USER_BALL;
        body->m_userWord64 = i;
        body->ChangeSleepState(KE_PHYSICS_BODY_ALWAYS_AWAKE);
        m_balls[i] = body;
    }

    // Stream 1 is the bump's, which has no sound of its own: kicks trigger
    // it and stay silent.
    if (m_sounds.GetCount() == 0)
    {
        m_sounds.CreateStreams(2);
        const KeResourceBinary* fail = ChallengeObjects::FindBinary(k_FAIL_SOUND);
        if (KeAudioStream* stream = fail ? m_sounds.GetStream(0) : nullptr)
            stream->SetFileData(fail->GetSize(), fail->GetData());
        m_sounds.SetEnabled(1);
    }
}

void StateModeTrailer::OnPostWorldCreate()
{
    Vehicle* player = g_pWorld ? g_pWorld->GetPlayer() : nullptr;
    // The trailer has to exist before AttachBalls below, which widens the collision mask of its
    // body.
    VehicleTrailer* trailer = player && player->CreateTrailer() ? player->GetTrailer() : nullptr;
    if (!trailer)
        std::fprintf(stderr, "trailer: the player's car tows no trailer; no ball is laid out\n");
    if (trailer)
    {
        trailer->CreateShadow(player->GetShadowNode(), 1.0f);
        trailer->CreateSkidMarks(player->GetSkidMarksNode());
    }
    // The race compiles the shaders of its cars' and scenery's entities
    // before it shows; the balls are neither.
    if (const KeSceneNodeDefEntity* definition = m_ballNode ? m_ballNode->GetEntityDefinition() : nullptr)
    {
        KeCoreArray<const KeSceneNodeDefEntity*> definitions;
        definitions.Add(definition);
        PreCompileShaderDefList(definitions);
    }
    AttachBalls(g_pWorld ? g_pWorld->GetScene() : nullptr, g_pWorld ? g_pWorld->GetPhysicsWorld() : nullptr);
}

void StateModeTrailer::AttachBalls(KeSceneNodeBase* scene, KePhysicsWorld* world)
{
    // Stored before the early return below; PlaceBallInTrailer casts its ray in this world and
    // skips the cast when it is null.
    m_pPhysics = world;
    // The trailer keeps the car body's collision words, whose mask does not
    // take the balls' type: without it the balls would fall through the
    // floor they are laid on.
    Vehicle* car = GetTowingCar();
    const VehicleTrailer* trailer = car ? car->GetTrailer() : nullptr;
    if (KeTrailer* body = trailer ? trailer->GetBody() : nullptr)
    {
        // The mask is built from the setup's mask each time and not from the shape's current one,
        // so attaching again gives the same result.
        if (body->GetShape())
            body->GetShape()->SetAllShapesCollisionFlags(body->m_setup.m_collisionMask | k_BALL_COLLISION_TYPE);
    }
    for (KePhysicsBody* ball : m_balls)
    {
        // Bodies take the current Ball Mass here, including a change made while no mode existed;
        // later changes arrive through _OnValueChanged.
        if (ball)
            ball->SetMass(s_tuning.m_ballMass.m_value);
    }
    if (!m_ballNode)
        return;
    m_ballNode->SetPhysicsWorld(world);
    if (!scene)
    {
        if (!m_ownScene)
            m_ownScene = KeCoreAllocator::New<KeSceneNodeScene>();
        scene = m_ownScene.Get();
    }
    // A second call with the same scene leaves the node where it is. With another scene it is
    // first taken out of its old parent, so that it has one parent at a time.
    if (!scene || m_ballNode->GetParent() == scene)
        return;
    m_ballNode->RemoveFromParent(1);
    scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_ballNode.Get()));
}

void StateModeTrailer::OnStartCountdown()
{
    // The trailer camera for the whole race, in place of the base's start.
    VehicleCamera* camera = g_pWorld ? g_pWorld->GetCamera() : nullptr;
    if (!camera)
        return;
    camera->BlendTo(VehicleCamera::TYPE_TRAILER, 1.75f, 1);
    camera->SetForceCameraType(VehicleCamera::TYPE_TRAILER);
}

void StateModeTrailer::OnRestart()
{
    // The base restart comes first; the balls are then laid out from the trailer's transform as it
    // stands afterwards.
    StateModeTimeTrial::OnRestart();
    RestartBalls();
}

Vehicle* StateModeTrailer::GetTowingCar() const
{
    return ChallengeObjects::GetPlayer(m_pPlayer);
}

float StateModeTrailer::GetBallRadius() const
{
    if (!m_ballNode)
        return 0.0f;
    const KeVector4& h = m_ballNode->m_boundsHalfExtents;
    return std::fmax(h.x, std::fmax(h.y, h.z));
}

void StateModeTrailer::GetGrid(float halfWidth, float halfLength, float radius, unsigned int& outColumns,
                               unsigned int& outRows)
{
    outColumns = outRows = 0;
    // A ball of no size would fit without end; a box of no size holds none.
    if (!(radius > 0.0f) || !(halfWidth > 0.0f) || !(halfLength > 0.0f))
        return;
    // Half width over radius equals full width over diameter, so this counts whole balls side by
    // side: a half width of 1.0 m and a radius of 0.25 m give 4 columns, and a half length of 2.0
    // m gives 8 rows.
    const float columns = std::floor(halfWidth / radius);
    const float rows = std::floor(halfLength / radius);
    // Compared as float before the conversion, because a quotient too large for unsigned has no
    // defined result when cast. The return on 0 columns also guards the division below.
    outColumns = columns < float(k_POOL) ? unsigned(columns) : k_POOL;
    if (outColumns == 0)
        return;
    // The division rounds down, so the product cannot pass the pool: 4 columns leave room for 15
    // rows, and a box long enough for 20 rows gets 15, or 60 balls.
    const unsigned int rowsFit = k_POOL / outColumns;
    outRows = rows < float(rowsFit) ? unsigned(rows) : rowsFit;
}

void StateModeTrailer::RestartBalls()
{
    KeSceneNodeEntity* entity = m_ballNode.Get();
    for (unsigned int i = 0; i < k_POOL; ++i)
    {
        if (entity && i < entity->GetInstanceCount())
            ChallengeObjects::SetInstanceVisible(entity, i, 0);
        m_inTrailer[i] = 0;
    }
    // Used until a trailer and a ball node give a real grid. Without them the ball count stays 0,
    // and since counting, stepping and contact lookup stop at that count, slots marked by this
    // grid have no effect.
    m_uColumns = 3;
    m_uRows = 3;
    m_uBallCount = 0;
    m_uDropped = 0;
    Vehicle* car = GetTowingCar();
    const VehicleTrailer* trailer = car ? car->GetTrailer() : nullptr;
    if (trailer && entity)
    {
        const KeVector4& inner = trailer->GetInnerExtents();
        GetGrid(inner.x, inner.z, GetBallRadius(), m_uColumns, m_uRows);
        m_uBallCount = m_uColumns * m_uRows;
    }
    m_fPedalBlend = 0.0f;
    // The 0 places the whole grid although the flags were just cleared; placing sets them again.
    // The counter must follow, as it counts these flags.
    PlaceAllBallsInTrailer(0);
    UpdateHUD();
    RaceReport::Print("trailer: restart, grid %u x %u, %u balls", m_uColumns, m_uRows, m_uBallCount);
}

void StateModeTrailer::PlaceAllBallsInTrailer(unsigned int onlyInTrailer)
{
    if (!m_ballNode || m_uColumns == 0)
        return;
    // Neighbours lie one diameter apart and the grid is centred on the load floor: 3 columns of
    // radius 0.25 m stand at -0.5, 0 and 0.5 m across.
    const float d = 2.0f * GetBallRadius();
    for (unsigned int c = 0; c < m_uColumns; ++c)
    {
        for (unsigned int k = 0; k < m_uRows; ++k)
        {
            // Slots run across first, then along: with 4 columns, column 1 of row 2 is slot 9. The
            // same slot gives the same place after a respot, so gaps left by dropped balls stay
            // open.
            const unsigned int index = c + m_uColumns * k;
            if (index >= k_POOL || (onlyInTrailer && !m_inTrailer[index]))
                continue;
            PlaceBallInTrailer(index, d * float(c) - float(m_uColumns - 1) * 0.5f * d,
                               d * float(k) - float(m_uRows - 1) * 0.5f * d);
        }
    }
}

void StateModeTrailer::PlaceBallInTrailer(unsigned int index, float across, float along)
{
    if (index >= k_POOL)
        return;
    m_inTrailer[index] = 1;
    // Forgets a floor contact from before the move, which would otherwise give the ball a kick at
    // the next step.
    m_floorContact[index] = 0;
    Vehicle* car = GetTowingCar();
    const VehicleTrailer* trailer = car ? car->GetTrailer() : nullptr;
    KeSceneNodeEntity* entity = m_ballNode.Get();
    if (!trailer || !entity || index >= entity->GetInstanceCount())
        return;
    ChallengeObjects::SetInstanceVisible(entity, index, 1);
    KeMatrix4 T;
    trailer->GetWorldCenterTranform(T);
    // Rows 0 and 2 of the trailer's frame are its sideways and lengthwise axes and row 3 its
    // origin, so the grid turns and tilts with the trailer.
    KeVector4 p = T.r[3] + T.r[0] * across + T.r[2] * along;
    p.w = 1.0f;
    KePhysicsBody* body = m_balls[index];
    if (m_pPhysics)
    {
        // Onto the floor, or onto a ball already lying there.
        KeCollisionWorld& world = m_pPhysics->GetCollisionWorld();
        KeCollisionRay ray;
        KeCollisionRayCastResult results[5];
        ray.SetResultPointers(results, 5);
        ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        // The ray is a local object and must leave the collision world before it goes out of
        // scope, or the world would keep a pointer to dead stack memory. If nothing is hit, the
        // spot computed from the trailer's frame stands.
        if (world.Add(&ray))
        {
            if (ray.RayCast(p + KeVector4(0.0f, 4.0f, 0.0f, 0.0f), KeVector4(0.0f, -8.0f, 0.0f, 0.0f),
                            k_PLACE_RAY_TYPES, body, 0) &&
                ray.GetHitCount() > 0)
                p = ray.GetResult(0).m_position;
            world.Remove(&ray);
        }
    }
    // Lifts the ball by half its height so that its underside meets the hit point: a hit at 0.60 m
    // and a half extent of 0.25 m put the centre at 0.85 m.
    p.y += entity->m_boundsHalfExtents.y;
    p.w = 1.0f;
    KeMatrix4 M = T;
    M.r[3] = p;
    ChallengeObjects::SetInstanceMatrix(entity, index, M);
    if (!body)
        return;
    // The entity moves the body at its next transform update; until then
    // the body would step from where it was.
    const KeSceneNodeDefEntity* definition = entity->GetEntityDefinition();
    // The record's matrix places the body within the entity and is applied first, then the ball's
    // world matrix.
    if (definition && m_uBodyRecord < definition->GetRecordCount())
        body->SetWorldTransform(definition->GetRecord(m_uBodyRecord).m_entity * M);
    // Starting with the car's velocity keeps a ball from being left behind when the car is moving.
    // The car is not null here, since a trailer was found through it.
    body->SetLinearVelocity(car->GetLinVelocity());
    body->SetAngularVelocity(KeVector4(0.0f, 0.0f, 0.0f, 0.0f));
    // Undoes the damping and sleep state that BallDropped set, as a restart puts dropped balls
    // back to use.
    body->m_linearDamping = 0.0f;
    body->m_angularDamping = 0.0f;
    body->ChangeSleepState(KE_PHYSICS_BODY_ALWAYS_AWAKE);
}

void StateModeTrailer::OnPostIntegrate(float step)
{
    if (m_uLoadPhase != PHASE_RUNNING)
        return;
    if (Vehicle* player = GetTowingCar())
        Step(step, *player);
}

float StateModeTrailer::GetDrag(float mass, float speed)
{
    const Tuning& t = s_tuning;
    // With the default values a 5 kg ball at 2 m/s has k = 0.5 and gets -2 N from the square term
    // and -10 N from the linear one, -12 N in all, well within the bound of 1500 N.
    const float k = 0.1f * mass;
    const float force = -k * t.m_squareDrag.m_value * speed * speed - k * t.m_linearDrag.m_value * speed;
    const float cap = t.m_dragMax.m_value;
    return std::fmin(std::fmax(force, -cap), cap);
}

float StateModeTrailer::GetBumpScale(float speedMph, float blend, float steer)
{
    const Tuning& t = s_tuning;
    // The speed part rises from 0 to 1 between the two limits; hi > lo keeps the division from a
    // zero or negative range. At 45 mph with the defaults it is 0.5, so the scale is 0.4 with the
    // pedal blend at 1 and 0.16 with it at 0.
    const float lo = t.m_speedMin.m_value, hi = t.m_speedMax.m_value;
    float f = 0.0f;
    if (speedMph > hi)
        f = 1.0f;
    else if (speedMph > lo && hi > lo)
        f = (speedMph - lo) / (hi - lo);
    const float g = std::fabs(steer);
    // Without steering the last factor is m_noSteer, at full steering it is 1. The default of 1
    // makes steering change nothing.
    return f * t.m_scaleAtMax.m_value *
           (t.m_pedalScale.m_value * blend + t.m_noPedalScale.m_value * (1.0f - blend)) *
           (g + (1.0f - g) * t.m_noSteer.m_value);
}

float StateModeTrailer::GetTerrainBump(float speedMph, unsigned int roughWheels)
{
    const Tuning& t = s_tuning;
    // Rises linearly up to the top speed and then holds: with the defaults, 30 mph and two rough
    // wheels give 0.5 * 0.4 = 0.2. Zero rough wheels give 0.
    const float top = t.m_terrainSpeed.m_value;
    float factor = 0.0f;
    if (speedMph > top)
        factor = 1.0f;
    else if (speedMph > 0.0f && top > 0.0f)
        factor = speedMph / top;
    const float scale = roughWheels == 1 ? t.m_terrain1.m_value : (roughWheels == 2 ? t.m_terrain2.m_value : 0.0f);
    return factor * scale;
}

float StateModeTrailer::BlendPedal(float blend, float pedal, float dt)
{
    // Both directions stop at the pedal value, so a long step cannot overshoot. With the defaults
    // a full press takes 1 s to build up and 0.25 s to fade.
    if (blend < pedal)
        return std::fmin(pedal, blend + s_tuning.m_blendUp.m_value * dt);
    if (blend > pedal)
        return std::fmax(pedal, blend - s_tuning.m_blendDown.m_value * dt);
    return blend;
}

void StateModeTrailer::Step(float dt, Vehicle& player)
{
    const Tuning& t = s_tuning;
    const VehicleTrailer* trailer = player.GetTrailer();
    if (!trailer)
        return;
    KeMatrix4 T;
    trailer->GetWorldCenterTranform(T);
    // The bound keeps the loops inside the arrays whatever the ball count holds.
    const unsigned int count = m_uBallCount < k_POOL ? m_uBallCount : k_POOL;

    // Drag across the floor, against the ball's motion relative to the trailer.
    for (unsigned int i = 0; i < count; ++i)
    {
        KePhysicsBody* ball = m_balls[i];
        if (!ball || !m_inTrailer[i])
            continue;
        KeVector4 v = (ball->m_velocity.m_linear - trailer->GetLinVelocity()).Xyz0();
        // Vertical motion is left out so that drag slows sliding but neither holds back a kick nor
        // slows a fall.
        v.y = 0.0f;
        const float s = v.Length3();
        // A ball at rest relative to the trailer has no direction; the test avoids dividing by
        // zero. GetDrag returns a negative value, so the force along n acts against the sliding.
        const KeVector4 n = s > 0.0f ? v * (1.0f / s) : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
        ball->AddWorldForce(n * GetDrag(ball->m_mass, s));
    }

    const float speedMph = player.GetSpeedMPH();
    const VehicleControllerInput& input = player.GetController().GetInput();
    // The blend lives across steps and must advance once per step, before GetBumpScale reads it.
    m_fPedalBlend = BlendPedal(m_fPedalBlend, std::fabs(input.m_fAccelerate + input.m_fBrake), dt);
    const float k0 = GetBumpScale(speedMph, m_fPedalBlend, input.m_fSteer);
    const ServiceStats& stats = player.GetStats();
    const unsigned int running = stats.m_bStatsActive && stats.m_uFinishState == 0;
    unsigned int first = 0, second = 0;
    trailer->GetWheelSurfaceFlags(first, second);
    const unsigned int rough = ((first & k_ROUGH_SURFACE) ? 1u : 0u) + ((second & k_ROUGH_SURFACE) ? 1u : 0u);
    const float k = k0 + GetTerrainBump(speedMph, rough);

    // Kicks for the balls that touched the floor since the last step.
    for (unsigned int i = 0; i < count; ++i)
    {
        if (!m_floorContact[i])
            continue;
        KePhysicsBody* ball = m_balls[i];
        if (running && ball)
        {
            // With the default power of 1.25 a draw of 0.5 becomes about 0.42, giving 0.58 * 1.5 +
            // 0.42 * 2.5, about 1.92 m/s before k. Powers above 1 favour the weak end for draws
            // between 0 and 1.
            const float p = std::pow(ChallengeObjects::Draw(GetStageRandom(0)), t.m_bumpPower.m_value);
            const float kick = k * ((1.0f - p) * t.m_bumpMin.m_value + p * t.m_bumpMax.m_value);
            // Added as velocity along the trailer's own up axis, so the ball's mass does not
            // change the kick.
            ball->SetLinearVelocity(ball->m_velocity.m_linear + T.r[1].Xyz0() * kick);
            m_sounds.Trigger(1, 1.0f);
        }
        // Cleared even when no kick was given; a contact made before the clock runs must not turn
        // into a kick later.
        m_floorContact[i] = 0;
    }
}

unsigned int StateModeTrailer::FindBall(const KeCollisionObject* object) const
{
    // Slots beyond the laid-out grid are not searched, so contacts of unused balls are ignored by
    // OnAddPoint.
    const unsigned int count = m_uBallCount < k_POOL ? m_uBallCount : k_POOL;
    for (unsigned int i = 0; i < count; ++i)
    {
        if (m_balls[i] && m_balls[i] == object)
            return i;
    }
    return k_POOL;
}

void StateModeTrailer::OnAddPoint(KeCollisionPoint* point)
{
    if (!point)
        return;
    KeCollisionObject* a = point->m_pObjectA;
    KeCollisionObject* b = point->m_pObjectB;
    KeCollisionObject* ball = nullptr;
    KeCollisionObject* other = nullptr;
    // The contact normal points from B towards A: seen from the ball it
    // points away from what the ball touches.
    float up = 0.0f;
    // When both objects are balls, A is taken as the ball; that is enough, because LevelContact
    // adjusts both sides of the point.
    if (a && a->m_userWord32 == k_USER_BALL)
        ball = a, other = b, up = point->m_normal.y;
    else if (b && b->m_userWord32 == k_USER_BALL)
        ball = b, other = a, up = -point->m_normal.y;
    else
        return;
    const unsigned int i = FindBall(ball);
    if (i >= k_POOL || !other)
        return;
    switch (other->m_userWord32)
    {
    case ChallengeObjects::USER_CAR_BOX:
    case ChallengeObjects::USER_CAR_BODY:
        break;
    case k_USER_TRAILER:
        // For a unit normal this means within about 37 degrees of vertical, so leaning on a side
        // wall does not count as lying on the floor.
        if (up > 0.8f)
            m_floorContact[i] = 1;
        break;
    case k_USER_BALL:
        LevelContact(*point);
        break;
    default:
        // Whatever carries none of the tags above counts as outside the trailer, so a new kind of
        // object that balls may touch freely needs its own case.
        BallDropped(i);
        break;
    }
}

void StateModeTrailer::LevelContact(KeCollisionPoint& point)
{
    // Balls lying side by side push each other apart, never up: a ball
    // resting on the shoulder of two others would otherwise be lifted out
    // of the box by every kick they get.
    const float h = (point.m_worldPointA.y + point.m_worldPointB.y) * 0.5f;
    KeVector4 wa = point.m_worldPointA;
    KeVector4 wb = point.m_worldPointB;
    wa.y = h;
    wb.y = h;
    point.m_localPointA = ToCentreFrame(point.m_pObjectA->GetCentreTransform(), wa);
    point.m_localPointB = ToCentreFrame(point.m_pObjectB->GetCentreTransform(), wb);
    // Written 0 here; the point update derives the pair's friction again
    // from the two balls' shapes while the point is fresh.
    point.m_friction = 0.0f;
    point.UpdatePoint(1);
}

void StateModeTrailer::BallDropped(unsigned int index)
{
    // A fallen ball goes on touching the ground; the cleared flag makes those later contacts
    // return here, so the penalty is charged once.
    if (index >= m_uBallCount || index >= k_POOL || !m_inTrailer[index])
        return;
    Vehicle* car = GetTowingCar();
    if (!car)
        return;
    ServiceStats& stats = car->GetStats();
    // Before the clock runs and after the finish a ball keeps its aboard flag, so late spills cost
    // no time and do not spoil the finish count.
    if (!stats.m_bStatsActive || stats.m_uFinishState != 0)
        return;
    const Tuning& t = s_tuning;
    m_inTrailer[index] = 0;
    ++m_uDropped;
    m_sounds.Trigger(0, 1.0f);
    stats.AmendTime(t.m_dropPenalty.m_value);
    if (KePhysicsBody* ball = m_balls[index])
    {
        // Damping slows the lost ball as it rolls away. The trailer's drag no longer acts on it,
        // since Step skips balls that are not aboard.
        ball->m_linearDamping = t.m_linDamping.m_value;
        ball->m_angularDamping = t.m_angDamping.m_value;
        ball->ChangeSleepState(KE_PHYSICS_BODY_AWAKE);
    }
    UpdateHUD();
    RaceReport::Print("trailer: ball %u dropped, +%.2f s, %u of %u in the trailer", index,
                      double(t.m_dropPenalty.m_value), CountInTrailer(), m_uBallCount);
}

unsigned int StateModeTrailer::CountInTrailer() const
{
    unsigned int n = 0;
    for (unsigned int i = 0; i < m_uBallCount && i < k_POOL; ++i)
        n += m_inTrailer[i] ? 1u : 0u;
    return n;
}

void StateModeTrailer::UpdateHUD()
{
    m_counterText = ChallengeObjects::PostCounter(k_COUNTER_STRING, k_COUNTER_FORMAT, CountInTrailer(),
                                                  m_uBallCount, k_COUNTER_MESSAGE, k_COUNTER_ICON);
}

void StateModeTrailer::OnRespotStateEnd()
{
    // The 1 leaves dropped balls out, so a respot tidies the load without giving back what was
    // lost. It reuses the grid of the last restart.
    PlaceAllBallsInTrailer(1);
    m_fPedalBlend = 0.0f;
    UpdateHUD();
}

void StateModeTrailer::OnUpdate()
{
    StateModeTimeTrial::OnUpdate();
    // A scene of the mode's own is in no window: nothing else shows and
    // hides its balls or moves them with their bodies.
    if (m_ownScene && m_ballNode && m_ballNode->GetParent() == m_ownScene.Get())
    {
        m_ballNode->OnUpdate();
        m_ballNode->OnUpdateWorldTransform();
    }
}

void StateModeTrailer::OnFinishGame()
{
    const unsigned int aboard = CountInTrailer();
    RaceReport::Print("trailer: finish, %u of %u balls in the trailer, %u dropped", aboard, m_uBallCount, m_uDropped);
    Vehicle* player = GetTowingCar();
    // A run without balls (nothing to tow) has kept nothing aboard.
    if (!player || !player->GetStats().GetWillCompleteStage() || m_uBallCount == 0 || aboard != m_uBallCount)
        return;
    GameSaveData* data = CurrentSaveData();
    if (GameSaveDataProgress* progress = data ? data->GetProgress() : nullptr)
        progress->GetAchievements().CompleteAchievement(k_ACHIEVEMENT, GameSaveDataAchievements::PRESENT_TOAST);
}

void StateModeTrailer::OnExit()
{
    if (m_ballNode)
        m_ballNode->RemoveFromParent(1);
    m_ballNode = nullptr;
    m_ownScene = nullptr;
    // The bodies went with their node.
    for (unsigned int i = 0; i < k_POOL; ++i)
        m_balls[i] = nullptr;
    // With the count at 0 and the world forgotten, a late step or contact finds no balls to work
    // on. The base exit runs last, after the mode's own objects are gone.
    m_uBallCount = 0;
    m_pPhysics = nullptr;
    StateModeTimeTrial::OnExit();
}

void StateModeTrailer::_OnValueChanged(void*)
{
    // The value can change while no trailer mode exists; then nothing is done here, and
    // AttachBalls applies it to the next mode's balls.
    if (!g_pCurrMode)
        return;
    for (KePhysicsBody* ball : g_pCurrMode->m_balls)
    {
        if (ball)
            ball->SetMass(s_tuning.m_ballMass.m_value);
    }
}

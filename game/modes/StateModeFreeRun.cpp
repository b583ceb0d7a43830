/*
 * Turns key presses into test actions on the player's car and on physics bodies dropped on the
 * road. While the stage runs, OnUpdate hands the just-pressed flags to UpdateCommands, which
 * matches them against one table and passes the row number to RunCommand. The created bodies are
 * remembered in m_bodies, which drawing, counting and removal all read. On exit they are taken out
 * before the base class leaves.
 */
#include "game/modes/StateModeFreeRun.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/app/KeInputManager.h"
#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeGroup.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/render/KeRenderDebugText.h"
#include "engine/render/KeRenderManager.h"
#include "game/flow/RaceReport.h"
#include "game/flow/World.h"
#include "game/track/Track.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleComponentPack.h"

#include <cstdio>

// Row n must hold the action of enum value n, because RunCommand switches on the row: "Q" is row
// 2, which is COMMAND_TURBO. The first column indexes the just-pressed array, so a key must lie
// within it.
const StateModeFreeRun::Command StateModeFreeRun::k_COMMANDS[COMMAND_COUNT] = {
    {0x2C, "Space", "Jump Vehicle"},
    {0x0C, "I", "Jump Spin Vehicle"},
    {0x14, "Q", "Trigger Turbo"},
    {0x17, "T", "Reset In Air"},
    {0x1C, "Y", "Reset Upsidedown"},
    {0x18, "U", "Reset UpsidedownPitch"},
    {0x15, "R", "Reset Start Speed"},
    {0x12, "O", "Reset Start"},
    {0x09, "F", "Random Force"},
    {0x11, "N", "Remove Bodies"},
    {0x05, "B", "Create Bodies"},
    {0x10, "M", "Create Scaled Bodies"},
    {0x08, "E", "Spin Above Position"},
    {0x13, "P", "Force Finish Pass"},
};

namespace
{
// sin 45° and cos 45° in single precision: a quarter turn's quaternion.
const float k_QUARTER = 0.70710677f;
// cos 90° in single precision, the w of the "half turn": not quite 0, so the
// turn is a hair short of 180°.
const float k_HALF_TURN_W = -4.371139e-08f;
const float k_DROP_AHEAD = 10.0f;        // m ahead of the car the bodies drop
const float k_COLUMN_HEIGHT = 1.0f;      // m above the road of the first cube's centre
// Equal to the cubes' full edge (twice the half extent of 1 m), so neighbours touch without
// overlapping; change both together.
const float k_COLUMN_STEP = 2.0f;        // m between the cubes' centres
const float k_BAR_HEIGHT = 3.5f;         // m above the road of the bar's centre
const float k_PITCH_BACK = 2.0f;         // m the pitched reset moves back
const float k_RESET_LIFT = 5.0f;         // m
const float k_UPSIDE_DOWN_LIFT = -1.0f;  // m
const float k_START_SPEED_MPH = 75.0f;
const float k_START_SLOW_MPH = 25.0f;
const KeVector4 k_CUBE_HALF(1.0f, 1.0f, 1.0f, 0.0f);
const KeVector4 k_BAR_HALF(3.0f, 0.155f, 0.155f, 0.0f);

const KeAITrackSplineResource* Spline()
{
    const Track* track = g_pWorld ? g_pWorld->GetTrack() : nullptr;
    const KeAITrackSplineResource* spline = track ? track->m_ai.m_spline.Get() : nullptr;
    // An empty spline counts as none, so a caller that gets a pointer can read m_pEntries without
    // testing the count.
    return spline && spline->m_uNumEntries > 0 ? spline : nullptr;
}

Vehicle* Player()
{
    return g_pWorld ? g_pWorld->GetPlayer() : nullptr;
}
}  // namespace

StateModeFreeRun::StateModeFreeRun() : m_fHelpTime(0.0f)
{
}

StateModeFreeRun::~StateModeFreeRun()
{
    // OnExit has destroyed the bodies; a mode destroyed without an exit
    // (never entered) made none.
    RemoveBodies();
}

void StateModeFreeRun::OnEnter()
{
    StateModeBase::OnEnter();
}

void StateModeFreeRun::OnLoadingFinished()
{
    StateModeBase::OnLoadingFinished();
}

void StateModeFreeRun::OnRestart()
{
    StateModeBase::OnRestart();
}

void StateModeFreeRun::OnUpdate()
{
    StateModeBase::OnUpdate();
    if (m_uLoadPhase != PHASE_RUNNING)
        return;
    // The first keyboard's flags; a machine without a keyboard runs no command.
    static const unsigned int s_none[KeKeyboard::k_KEY_COUNT] = {};
    const unsigned int* justPressed = s_none;
    if (g_pInputManager && g_pInputManager->m_uNumKeyboards > 0)
        justPressed = g_pInputManager->m_keyboards[0].m_uJustPressed;
    UpdateCommands(justPressed, m_fFrameTime);
}

void StateModeFreeRun::UpdateCommands(const unsigned int* justPressed, float dt)
{
    if (justPressed[k_HELP_KEY])
    {
        m_fHelpTime = k_HELP_SECONDS;
        RaceReport::Print("free run: the key list shows");
    }
    if (m_fHelpTime > 0.0f)
    {
        m_fHelpTime -= dt;
        // Setting the timer to exactly 0 lets this branch run once per showing, so the report is
        // not repeated every frame.
        if (m_fHelpTime <= 0.0f)
        {
            m_fHelpTime = 0.0f;
            RaceReport::Print("free run: the key list is hidden");
        }
    }
    // Keys pressed in the same frame all run, lower row first. With Y and R together, row 4 turns
    // the car over and row 6 then resets it at 75 mph, so the later row decides.
    for (unsigned int row = 0; row < COMMAND_COUNT; ++row)
    {
        if (justPressed[k_COMMANDS[row].m_uKey])
            RunCommand(row);
    }
}

KeMatrix4 StateModeFreeRun::GetStartTransform(const KeAITrackSplineResource* spline, float startDistance)
{
    KeMatrix4 transform;
    if (spline && spline->m_uNumEntries > 0)
        spline->GetTransformAtDistance(transform, startDistance, 0);
    return transform;
}

// The quaternion must have unit length and the axis rows must be orthonormal, because nothing here
// normalises them.
KeMatrix4 StateModeFreeRun::TurnAxes(const KeMatrix4& transform, const KeVector4& v, float w)
{
    // R below turns a transform's axis rows when its (x, y, z) are given in
    // that transform's own axes (new row i = R(i,0) right + R(i,1) up +
    // R(i,2) forward). The callers name the axis in world axes (a row of the
    // transform itself), so it is first expressed in the transform's axes:
    // taken as it stands, a world axis would turn the car about the wrong
    // axis on every start not heading along world +Z.
    const float x = v.Dot3(transform.r[0]);
    const float y = v.Dot3(transform.r[1]);
    const float z = v.Dot3(transform.r[2]);
    // For a half turn about the forward row, x = y = 0, z = 1 and w is about 0, so the diagonal is
    // -1, -1, 1: right and up flip, forward stays. For a quarter turn about the right row, x = w =
    // 0.7071, so the new up is the old forward and the new forward is the old up reversed.
    const float R[3][3] = {
        {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w)},
        {2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w)},
        {2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y)},
    };
    KeMatrix4 turned = transform;
    // Each new row mixes the three old ones, so they are read from transform; reading turned would
    // feed row 0's result into the later rows.
    for (unsigned int i = 0; i < 3; ++i)
        turned.r[i] = transform.r[0] * R[i][0] + transform.r[1] * R[i][1] + transform.r[2] * R[i][2];
    return turned;
}

void StateModeFreeRun::GetHelpLine(unsigned int row, char* outLine, unsigned int size)
{
    if (!outLine || size == 0)
        return;
    if (row >= COMMAND_COUNT)
    {
        outLine[0] = '\0';
        return;
    }
    std::snprintf(outLine, size, "%s: %s", k_COMMANDS[row].m_pKeyLabel, k_COMMANDS[row].m_pActionLabel);
}

void StateModeFreeRun::RunCommand(unsigned int row)
{
    Vehicle* car = Player();
    // A car from Player() also proves that g_pWorld is set, which the next statement relies on.
    if (!car || row >= COMMAND_COUNT)
        return;
    const KeMatrix4 start = GetStartTransform(Spline(), g_pWorld->GetStartLineDistance());
    // Scaling by mass gives light and heavy cars the same acceleration: a 1200 kg car gets
    // 6,000,000 N.
    const KeVector4 up(0.0f, car->GetMass() * k_JUMP_ACCELERATION, 0.0f, 0.0f);
    const char* action = k_COMMANDS[row].m_pActionLabel;
    // Cases that return print a report of their own; the five resets break out to ReportCar at the
    // end.
    switch (row)
    {
    case COMMAND_JUMP:
        car->SetApplyForce(up, KeVector4(0.0f, 0.0f, 0.0f, 0.0f));
        RaceReport::Print("free run: %s: force (0, %.1f, 0) at (0, 0, 0)", action, up.y);
        return;
    case COMMAND_JUMP_SPIN:
        car->SetApplyForce(up, KeVector4(0.5f, 0.0f, 1.0f, 0.0f));
        RaceReport::Print("free run: %s: force (0, %.1f, 0) at (0.5, 0, 1)", action, up.y);
        return;
    case COMMAND_RANDOM_FORCE:
        car->SetApplyForce(up, KeVector4(2.0f, 0.0f, 0.0f, 0.0f));
        RaceReport::Print("free run: %s: force (0, %.1f, 0) at (2, 0, 0)", action, up.y);
        return;
    case COMMAND_TURBO:
        car->SetAddTurbo();
        RaceReport::Print("free run: %s: level %u, %u charges waiting", action,
                          car->GetComponents() ? car->GetComponents()->m_turbo.GetLevel() : 0u,
                          car->GetComponents() ? car->GetComponents()->m_turbo.GetNumAvailable() : 0u);
        return;
    case COMMAND_RESET_IN_AIR:
        car->ResetAtTransform(start, 0.0f, k_RESET_LIFT, 1);
        break;
    case COMMAND_RESET_UPSIDE_DOWN:
        // A half turn about the start's own forward row puts the roof down while the nose still
        // points along the track.
        car->ResetAtTransform(TurnAxes(start, start.r[2], k_HALF_TURN_W), 0.0f, k_UPSIDE_DOWN_LIFT, 0);
        break;
    case COMMAND_RESET_UPSIDE_DOWN_PITCH:
    {
        KeMatrix4 pitched = TurnAxes(start, start.r[0] * k_QUARTER, k_QUARTER);
        // The quarter turn has pointed the nose straight down, so backwards along the turned
        // forward row is upwards: the 2 m lift the car off the line instead of shifting it along
        // the track.
        pitched.r[3] = pitched.r[3] - pitched.r[2] * k_PITCH_BACK;
        pitched.r[3].w = 1.0f;
        car->ResetAtTransform(pitched, 0.0f, 0.0f, 0);
        break;
    }
    case COMMAND_RESET_START_SPEED:
        car->ResetAtTransform(start, k_START_SPEED_MPH, 0.0f, 1);
        break;
    case COMMAND_RESET_START:
        car->ResetAtTransform(start, k_START_SLOW_MPH, 0.0f, 1);
        break;
    case COMMAND_REMOVE_BODIES:
        RemoveBodies();
        RaceReport::Print("free run: %s: %u bodies", action, m_bodies.GetCount());
        return;
    case COMMAND_CREATE_BODIES:
        CreateColumn();
        RaceReport::Print("free run: %s: %u bodies", action, m_bodies.GetCount());
        return;
    case COMMAND_CREATE_SCALED_BODIES:
        CreateBar();
        RaceReport::Print("free run: %s: %u bodies", action, m_bodies.GetCount());
        return;
    case COMMAND_SPIN_ABOVE_POSITION:
        car->SetSpinAbovePoint(car->GetSpinAbovePoint() ? 0u : 1u);
        RaceReport::Print("free run: %s: %s", action, car->GetSpinAbovePoint() ? "on" : "off");
        return;
    case COMMAND_FORCE_FINISH:
        // Only a car still racing: a finished or failed run stays as it ended.
        if (car->GetStats().m_uFinishState == 0)
        {
            // The state is set before the finish is queued, and the test above then refuses a
            // second press.
            car->GetStats().SetFinishState(2);
            QueueFinish();
        }
        RaceReport::Print("free run: %s: finish state %u", action, car->GetStats().m_uFinishState);
        return;
    default:
        return;
    }
    ReportCar(action);
}

void StateModeFreeRun::ReportCar(const char* action) const
{
    const Vehicle* car = Player();
    if (!car)
        return;
    // The up row tells the resets apart: on a level start its y is near 1 on the wheels, -1 on the
    // roof and 0 with the nose down.
    const KeMatrix4 t = car->GetWorldTransform();
    RaceReport::Print("free run: %s: position (%.2f, %.2f, %.2f), up (%.3f, %.3f, %.3f), %.1f mph", action,
                      t.r[3].x, t.r[3].y, t.r[3].z, t.r[1].x, t.r[1].y, t.r[1].z, car->GetSpeedMPH());
}

unsigned int StateModeFreeRun::GetDropTransform(float height, KeMatrix4& outTransform) const
{
    const Vehicle* car = Player();
    if (!car)
        return 0;
    outTransform = car->GetWorldTransform();
    outTransform.r[3] = outTransform.r[3] + outTransform.r[2] * k_DROP_AHEAD;
    if (const KeAITrackSplineResource* spline = Spline())
    {
        // Only the position comes from the centre line; the axes remain the car's. A car in
        // mid-air therefore still drops its bodies at road level. Without a spline the point 10 m
        // ahead of the car is used as it is.
        const unsigned int entry = spline->GetClosestEntry(outTransform.r[3]);
        outTransform.r[3] = spline->m_pEntries[entry].m_mCentreLine.r[3];
    }
    outTransform.r[3] = outTransform.r[3] + outTransform.r[1] * height;
    outTransform.r[3].w = 1.0f;
    return 1;
}

// Takes over the shape on every path: it is deleted here when no body results, otherwise handed to
// the body. A null shape ends in the failure branch, where deleting null does nothing.
KePhysicsBody* StateModeFreeRun::AddBody(KeCollisionShape* shape, const KeMatrix4& transform)
{
    KePhysicsWorld* physics = g_pWorld ? g_pWorld->GetPhysicsWorld() : nullptr;
    KePhysicsRigidBody* body = physics && shape ? KeCoreAllocator::New<KePhysicsRigidBody>() : nullptr;
    if (!body)
    {
        delete shape;
        return nullptr;
    }
    body->SetShape(shape);
    body->SetMass(k_BODY_MASS);
    body->SetWorldTransform(transform);
    physics->AddDynamicBody(body);
    m_bodies.Add(body);
    return body;
}

void StateModeFreeRun::CreateColumn()
{
    KeMatrix4 transform;
    if (!GetDropTransform(k_COLUMN_HEIGHT, transform))
        return;
    for (unsigned int i = 0; i < k_COLUMN_CUBES; ++i)
    {
        // Stops at the first failure, so no cube is placed above a gap. Cubes already added remain
        // in m_bodies and are removed with the rest.
        if (!AddBody(KeCollisionShapeBox::Create(k_CUBE_HALF), transform))
            return;
        transform.r[3] = transform.r[3] + transform.r[1] * k_COLUMN_STEP;
        transform.r[3].w = 1.0f;
    }
}

void StateModeFreeRun::CreateBar()
{
    KeMatrix4 transform;
    if (!GetDropTransform(k_BAR_HEIGHT, transform))
        return;
    // A quarter turn about the forward row makes the old up the new right row, so the box's long
    // side, 3 m each way along x, stands upright. Centred at 3.5 m, it spans 0.5 m to 6.5 m above
    // the road.
    transform = TurnAxes(transform, transform.r[2] * k_QUARTER, k_QUARTER);
    KeCollisionShapeGroup* group = KeCollisionShapeGroup::Create(1);
    if (!group)
        return;
    group->AddShape(KeMatrix4(), KeCollisionShapeBox::Create(k_BAR_HALF));
    if (KePhysicsBody* body = AddBody(group, transform))
        body->ChangeSleepState(KE_PHYSICS_BODY_ALWAYS_AWAKE);
}

void StateModeFreeRun::RemoveBodies()
{
    for (unsigned int i = 0; i < m_bodies.GetCount(); ++i)
    {
        KePhysicsBody* body = m_bodies[i];
        // The body's own world pointer is used, not g_pWorld's. It must leave that world before it
        // is freed, or the world would keep a dangling pointer.
        if (body->m_pPhysicsWorld)
            body->m_pPhysicsWorld->RemoveBody(body);
        KeCoreAllocator::Delete(body);
    }
    // Emptying the array makes a second call do nothing, as when the destructor follows OnExit.
    m_bodies.RemoveAll();
}

void StateModeFreeRun::OnRender()
{
    StateModeBase::OnRender();
    KeRenderDebugText* text = g_pRenderManager ? g_pRenderManager->GetDebugText() : nullptr;
    if (!text || !(m_fHelpTime > 0.0f))
        return;
    const KeRenderDebugText::Colour white(255, 255, 255, 255);
    char line[64];
    for (unsigned int row = 0; row < COMMAND_COUNT; ++row)
    {
        GetHelpLine(row, line, sizeof(line));
        text->RenderText(line, 1.0f, float(row + 1), white, 1.0f);
    }
}

void StateModeFreeRun::RenderDebug()
{
    StateModeBase::RenderDebug();
    KeCollisionDebugRenderer* renderer = KeCollisionDebugRenderer::ms_renderer;
    if (!renderer)
        return;
    // Two colours in turn, so the cubes of a column tell apart.
    const KeCollisionDebugRenderer::Colour colours[2] = {KeCollisionDebugRenderer::Colour(255, 200, 0, 255),
                                                         KeCollisionDebugRenderer::Colour(255, 110, 0, 255)};
    for (unsigned int i = 0; i < m_bodies.GetCount(); ++i)
    {
        const KeCollisionDebugRenderer::Colour& cube = colours[i & 1u];
        const KePhysicsBody& body = *m_bodies[i];
        const KeCollisionShape* shape = body.GetShape();
        if (!shape)
            continue;
        if (shape->GetType() == KeCollisionShape::TYPE_BOX)
        {
            renderer->KeCollisionDebugBox(body.GetWorldTransform(),
                                          static_cast<const KeCollisionShapeBox*>(shape)->GetHalfExtents(), cube);
            continue;
        }
        // The two shapes this mode creates are drawn, a plain box for a cube and a group for the
        // bar; other types are passed over.
        if (shape->GetType() != KeCollisionShape::TYPE_GROUP)
            continue;
        const KeCollisionShapeGroup& group = *static_cast<const KeCollisionShapeGroup*>(shape);
        for (unsigned int c = 0; c < group.GetChildCount(); ++c)
        {
            const KeCollisionShapeGroupEntry& child = group.GetChild(c);
            // Positions sit in row 3, so products read left to right: the child's local transform
            // first, then the body's.
            if (child.m_pChild && child.m_pChild->GetType() == KeCollisionShape::TYPE_BOX)
                renderer->KeCollisionDebugBox(child.m_localTransform * body.GetWorldTransform(),
                                              static_cast<const KeCollisionShapeBox*>(child.m_pChild)->GetHalfExtents(),
                                              cube);
        }
    }
}

void StateModeFreeRun::OnExit()
{
    const unsigned int count = m_bodies.GetCount();
    // The bodies must go while their physics world still exists, and the count is read first
    // because this call empties the array.
    RemoveBodies();
    RaceReport::Print("free run: leaving, %u bodies removed", count);
    StateModeBase::OnExit();
}

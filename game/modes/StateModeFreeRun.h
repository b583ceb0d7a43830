#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "game/flow/StateModeBase.h"

class KeAITrackSplineResource;
class KeCollisionShape;
class KePhysicsBody;

// The developer's free drive (state 3, "freerun") on any stage: the stage and
// the player's car load and start as in every race mode, but nothing ends the
// run by itself (no finish rule) and the start needs no countdown. A table of
// keys throws the car about, puts it back on the start line in set ways,
// drops test bodies on the road ahead and forces a finish, which then runs
// the finish and results as a crossed line would. Left Control lists the keys
// for five seconds.
//
// The mode owns the test bodies it creates; they live in the race's physics
// world until "Remove Bodies" or the mode's exit. Game thread only: bodies
// are created and removed between physics steps.
class StateModeFreeRun : public StateModeBase
{
public:
    struct Command
    {
        unsigned long long m_uKey;     // USB HID keyboard usage id
        const char* m_pKeyLabel;
        const char* m_pActionLabel;
    };
    enum eCommand : unsigned int
    {
        COMMAND_JUMP = 0,
        COMMAND_JUMP_SPIN,
        COMMAND_TURBO,
        COMMAND_RESET_IN_AIR,
        COMMAND_RESET_UPSIDE_DOWN,
        COMMAND_RESET_UPSIDE_DOWN_PITCH,
        COMMAND_RESET_START_SPEED,
        COMMAND_RESET_START,
        COMMAND_RANDOM_FORCE,
        COMMAND_REMOVE_BODIES,
        COMMAND_CREATE_BODIES,
        COMMAND_CREATE_SCALED_BODIES,
        COMMAND_SPIN_ABOVE_POSITION,
        COMMAND_FORCE_FINISH,
        COMMAND_COUNT,
    };

    static const Command k_COMMANDS[COMMAND_COUNT];
    // Left Control shows the list.
    static constexpr unsigned long long k_HELP_KEY = 0xE0;
    static constexpr float k_HELP_SECONDS = 5.0f;
    // The jumps' upward acceleration (m/s², times the car's mass for the
    // force); it acts for the one physics sub-step after the key press.
    static constexpr float k_JUMP_ACCELERATION = 5000.0f;
    // The test bodies' mass (kg).
    static constexpr float k_BODY_MASS = 75.0f;
    // How many cubes "Create Bodies" stacks.
    static constexpr unsigned int k_COLUMN_CUBES = 10;

    StateModeFreeRun();
    ~StateModeFreeRun() override;

    void OnEnter() override;
    void OnUpdate() override;
    void OnRender() override;
    // The race's overlays, then the test bodies as boxes: they have no model,
    // so only the collision debug renderer shows them.
    void RenderDebug() override;
    void OnExit() override;
    void OnLoadingFinished() override;
    void OnRestart() override;

    // One running frame's keys (256 just-pressed flags by usage id): the help
    // timer, then every command whose key went down, in table order.
    void UpdateCommands(const unsigned int* justPressed, float dt);
    // Runs one row of the table on the World's player's car; nothing without
    // a World, a car or (for the bodies) a physics world.
    void RunCommand(unsigned int row);
    // Takes every created body out of the physics world and frees it.
    void RemoveBodies();

    float GetHelpTime() const { return m_fHelpTime; }
    const KeCoreArray<KePhysicsBody*>& GetBodies() const { return m_bodies; }

    // The AI centre line's frame at the start distance; the identity without
    // a spline.
    static KeMatrix4 GetStartTransform(const KeAITrackSplineResource* spline, float startDistance);
    // transform's axis rows turned by the quaternion (v, w), v given in world
    // axes; the position row is kept.
    static KeMatrix4 TurnAxes(const KeMatrix4& transform, const KeVector4& v, float w);
    // The row's help line, "KEY: ACTION".
    static void GetHelpLine(unsigned int row, char* outLine, unsigned int size);

private:
    void CreateColumn();
    void CreateBar();
    // The car's transform moved 10 m along its forward row, then put on the
    // AI centre line's nearest entry, height metres up along the car's up row.
    unsigned int GetDropTransform(float height, KeMatrix4& outTransform) const;
    // Adds a dynamic body of the shape, mass and transform; 0 (the shape
    // freed) when no body can be made or there is no physics world.
    KePhysicsBody* AddBody(KeCollisionShape* shape, const KeMatrix4& transform);
    void ReportCar(const char* action) const;

    KeCoreArray<KePhysicsBody*> m_bodies;
    float m_fHelpTime;
};

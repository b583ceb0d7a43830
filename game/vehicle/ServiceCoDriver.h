#pragma once

#include "engine/app/KeAudioGroup.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRandom.h"

#include <cstdint>
#include <vector>

class KeAITrackSplineResource;
class KeCoreXMLElement;
class Vehicle;

// The co-driver's pace notes for the player's car: corner calls by direction
// and severity, "Into" between close corners, crests, surface changes,
// "FloorIt" on long straights, the finish, the countdown, splits ahead of the
// reference, "SlowUsDown" after a heavy impact and "GetBackOnIt" after a
// respot. The stage's events are worked out once when it loads
// (SetupTrackSplineEvents, one record per spline entry); while driving the
// service looks ahead along the spline at the car's speed and queues the calls
// it reaches, first in, first out, one at a time.
//
// Owned by the player's vehicle; game thread only. The calls are spoken one
// at a time through the voice lines of the co-driver pack (Create); without
// them each call is taken from the queue at once. Every call said is kept in
// the spoken log that the tools and tests read.
class ServiceCoDriver
{
public:
    enum eMessageType : uint32_t
    {
        EASY_LEFT_0 = 0,
        EASY_LEFT = 1,
        MEDIUM_LEFT = 2,
        HARD_LEFT_3 = 3,
        HARD_LEFT = 4,
        EASY_RIGHT_5 = 5,
        EASY_RIGHT = 6,
        MEDIUM_RIGHT = 7,
        HARD_RIGHT_8 = 8,
        HARD_RIGHT = 9,
        INTO = 10,
        THREE = 11,
        TWO = 12,
        ONE = 13,
        GO = 14,
        FINISH = 15,
        OVER_CREST = 16,
        OVER_BROW = 17,
        SPLIT1 = 18,
        SPLIT2 = 19,
        SPLIT3 = 20,
        TARMAC = 21,
        MUD = 22,
        ICE = 23,
        SNOW = 24,
        DIRT = 25,
        GRAVEL = 26,
        TIGHTENS = 27,
        SLOW_US_DOWN = 28,
        FLOOR_IT = 29,
        GET_BACK_ON_IT = 30,
        NONE = 31,
    };

    // The event record of one spline entry.
    struct SplineEvent
    {
        uint32_t m_uCornerDirection = 0;    // 0 none, 1 left, other right
        uint32_t m_bFinish = 0;
        uint32_t m_bStart = 0;
        float m_fGradient = 0.0f;           // vertical change per unit length
        uint32_t m_uMessage = 0xFFFFFFFFu;  // eMessageType; 0xFFFFFFFF none
        float m_fSurfaceBlend = 0.0f;       // 0 the stage's first road surface, 1 the second
    };

    static const char* GetMessageName(uint32_t type);
    // The first message whose name hashes to hash; NONE when none does.
    static eMessageType ConvertToTagToMessage(uint32_t hash);
    // The corner type of a direction (1 left, other right) and apex angle (rad).
    static eMessageType CornerType(uint32_t direction, float angle);
    // Writes the messages of a stage into events (one per spline entry):
    // corners at apexes, crests, surface changes, the finish and "FloorIt".
    // Nothing without a spline, entries, or with a count that is not the spline's.
    static void SetupTrackSplineEvents(const KeAITrackSplineResource* spline, SplineEvent* events, uint32_t count,
                                       eMessageType surfaceA, eMessageType surfaceB);

    // Event records of a stage without the track's loader (the test stage):
    // start and finish by distance (m) along spline, corner directions at the
    // apexes, the gradient to the next entry, one road surface. Nothing when
    // count is not the spline's entry count.
    static void MakeEventsFromSpline(const KeAITrackSplineResource& spline, float startDistance,
                                     float finishDistance, SplineEvent* outEvents, uint32_t count);

    // vehicle may be null (tests drive Step directly); it must outlive the service.
    explicit ServiceCoDriver(Vehicle* vehicle);

    // Reads "codriver.binary.codriver.xml" and its voice lines
    // ("codriver.binary.<file>.wav"); a missing or broken document leaves
    // the co-driver silent, and a missing line an empty stream.
    void Create();
    // 1 while a voice line is being said (for its length, in race time).
    unsigned int GetAnyPlaying() const;
    const KeAudioGroup& GetVoice(uint32_t type) const { return m_audioGroups[type < NONE ? type : 0]; }

    // The stage's spline and its events (null: no look-ahead); both must
    // outlive the service or be replaced before the next Restart.
    void SetTrack(const KeAITrackSplineResource* spline, const SplineEvent* events, uint32_t count);
    // The race's lap counts for "Finish" on a circuit (1 and 1 on a stage).
    void SetLaps(uint32_t lap, uint32_t numLaps) { m_uLap = lap; m_uNumLaps = numLaps; }
    // Offers a call; the rules decide whether it is queued.
    void PushMessage(eMessageType type);
    // After each physics step: the car's spline segment and speed come from
    // the vehicle.
    void OnPostIntegrate(float dt);
    // One step of dt at spline segment with the car at speed (m/s) and its
    // distance (m) along the spline.
    void Step(float dt, uint32_t segment, float speed, float distanceAlong);
    // Looks time seconds ahead for type; 1 when it pushed a call (its type in outPushed).
    unsigned int TestTimeAheadForMessage(float time, eMessageType type, uint32_t segment, float speed,
                                         float distanceAlong, uint32_t* outPushed);
    unsigned int GetCanPlayMessage(eMessageType type, float distanceAlong) const;
    unsigned int HasTimeBeforeNextCoDriverMessage(float time, uint32_t segment, float speed) const;
    // Starts the next queued call when nothing is being said.
    void UpdateQueue();
    // Entry cooldowns to 0.
    void Reset();
    // A new race: timers, the finish and the queue cleared, cooldowns sized to the spline.
    void Restart();
    // Each called entry's marker and label, and the steep entries' gradients,
    // as their debug variables ask; nothing without a shape renderer.
    void RenderDebug() const;

    // The generator behind "GetBackOnIt" starts from the clock; tools and
    // tests that must repeat themselves seed it.
    void SeedRandom(uint32_t seed) { m_random.init_genrand(seed); }
    const std::vector<eMessageType>& GetSpoken() const { return m_spoken; }
    uint32_t GetQueueCount() const { return uint32_t(m_queue.size()); }
    // The calls waiting to be said, the newest first.
    const std::vector<eMessageType>& GetQueue() const { return m_queue; }

    uint32_t m_bEnabled;
    float m_fVolumeMul;
    float m_fCollisionCallCooldown;
    // Race time left of the line being said. The line is heard through the
    // audio device, whose clock is not the race's; counting its length in
    // race time keeps the calls on the same frames every run.
    float m_fLineLeft;
    float m_fIntoWindow;
    uint32_t m_bFinishCalled;
    eMessageType m_eLastCornerCall;   // read and set back to NONE by the HUD

private:
    void Queue(eMessageType type) { m_queue.insert(m_queue.begin(), type); }
    void CreateGroup(uint32_t type, KeCoreXMLElement& root);

    Vehicle* m_pVehicle;
    const KeAITrackSplineResource* m_pSpline;
    const SplineEvent* m_pEvents;
    uint32_t m_uEventCount;
    uint32_t m_uLap;
    uint32_t m_uNumLaps;
    std::vector<eMessageType> m_queue;    // new calls at the front, spoken from the back
    KeCoreArray<float> m_eventCooldown;   // s per spline entry before it may be called again
    KeCoreRandom m_random;
    std::vector<eMessageType> m_spoken;
    KeAudioGroup m_audioGroups[NONE];   // the voice lines of each call
};

/*
 * Chooses and speaks the co-driver's calls. Before a race, MakeEventsFromSpline marks the spline
 * entries and SetupTrackSplineEvents turns the marks into one message per entry; SetTrack then
 * attaches the events and Restart sizes their cooldowns. During the race OnPostIntegrate feeds
 * Step, which searches the road ahead for events, passes them through PushMessage into the queue,
 * and lets UpdateQueue speak one at a time. Events, cooldowns and spline entries share one index,
 * so their counts must agree.
 */
#include "game/vehicle/ServiceCoDriver.h"

#include "engine/app/KeAudioStream.h"
#include "engine/app/KeAudioStream_WavFile.h"
#include "engine/app/KeAudioStream_WavFile.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsU32Variable.h"
#include "engine/app/KeAudioStream.h"
#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/core/KeCoreXMLElement.h"
#include "engine/core/KeCoreXMLFileLoader.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceManager.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleDebugText.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
// Indexed by message type, so the order must match the enum. The same strings serve as tags for
// ConvertToTagToMessage and as element names in the voice document. Types 0 and 1 share a name, as
// do 3 and 4, 5 and 6, and 8 and 9, so five grades a side are spoken with three sets of lines.
const char* const k_NAMES[ServiceCoDriver::NONE] = {
    "EasyLeft",  "EasyLeft",   "MediumLeft", "HardLeft", "HardLeft",  "EasyRight",  "EasyRight", "MediumRight",
    "HardRight", "HardRight",  "Into",       "Three",    "Two",       "One",        "Go",        "Finish",
    "OverCrest", "OverBrow",   "Split1",     "Split2",   "Split3",    "Tarmac",     "Mud",       "Ice",
    "Snow",      "Dirt",       "Gravel",     "Tightens", "SlowUsDown", "FloorIt",   "GetBackOnIt",
};
// Apex angles (rad) above which a corner is one grade harder: 20, 30, 40 and 50 degrees.
const float k_CORNER_LIMITS[4] = {0.34906584f, 0.5235988f, 0.6981317f, 0.87266463f};
const float k_MIN_LOOK_AHEAD_SPEED = 5.0f;   // m/s; slower cars hear no look-ahead calls

// The path is joined to the prefix by literal concatenation, so it has to be a string literal.
#define KE_CODRIVER_F32(name, path, value, low, high, step) \
    KeExposedVarsF32Variable name("Game/Services/CoDriver/" path, value, low, high, step)
KeExposedVarsBoolVariable s_renderDebug("Game/Services/CoDriver/Render Debug", false);
KeExposedVarsBoolVariable s_renderGradients("Game/Services/CoDriver/Render Gradients", false);
KE_CODRIVER_F32(s_gradientTextMin, "Render Gradients Text Min", 0.4f, 0.0f, 1.0f, 0.01f);
// Registered beside the fixed 5 m/s the look-ahead uses.
KE_CODRIVER_F32(s_minSpeedCornerTrigger, "Min Speed Corner Trigger", 20.0f, 0.0f, 100.0f, 1.0f);
KE_CODRIVER_F32(s_intoTime, "Into Time", 2.2f, 0.0f, 10.0f, 0.1f);
KE_CODRIVER_F32(s_crestTime, "Crest Time", 2.75f, 0.0f, 10.0f, 0.1f);
KE_CODRIVER_F32(s_surfaceTime, "Surface Change Time", 2.5f, 0.0f, 10.0f, 0.1f);
KE_CODRIVER_F32(s_finishTime, "Finish Time", 1.5f, 0.0f, 10.0f, 1.0f);
// Look-ahead times become distances when multiplied by speed, so harder corners are called from
// further away: at 30 m/s the defaults give 66 m for easy, 99 m for medium and 111 m for hard.
KE_CODRIVER_F32(s_easyTime, "Easy Corner Time", 2.2f, 0.0f, 10.0f, 1.0f);
KE_CODRIVER_F32(s_mediumTime, "Medium Corner Time", 3.3f, 0.0f, 10.0f, 1.0f);
KE_CODRIVER_F32(s_hardTime, "Hard Corner Time", 3.7f, 0.0f, 10.0f, 1.0f);
KE_CODRIVER_F32(s_collisionCooldown, "Time between collision events", 10.0f, 0.0f, 100.0f, 0.1f);
KE_CODRIVER_F32(s_splitTime, "Split Time before next event", 1.0f, 0.0f, 10.0f, 0.01f);
KeExposedVarsU32Variable s_getBackOnChance("Game/Services/CoDriver/Get Back On Chance One in", 3, 1, 10, 1);
KE_CODRIVER_F32(s_floorItDistance, "Floor It Distance", 220.0f, 10.0f, 1000.0f, 5.0f);
KE_CODRIVER_F32(s_floorItStart, "Floor It Start Dist", 25.0f, 10.0f, 100.0f, 1.0f);
KE_CODRIVER_F32(s_floorItAngleMax, "Floor It Angle Max", 14.0f, 1.0f, 45.0f, 0.5f);
KE_CODRIVER_F32(s_floorItAngleTol, "Floor It Angle Dec Tol", 1.0f, 0.0f, 5.0f, 0.1f);
KE_CODRIVER_F32(s_crestGradient, "Gradient change for crest", 0.45f, 0.0f, 1.0f, 0.01f);
KE_CODRIVER_F32(s_replayTime, "Time for message replay", 15.0f, 0.0f, 60.0f, 1.0f);
#undef KE_CODRIVER_F32

// Marks an entry without a call. It lies above NONE, so tests of the form message < NONE reject it
// as well. The searches also use it as an index meaning that nothing was found.
const uint32_t k_NO_MESSAGE = 0xFFFFFFFFu;

bool IsApex(const KeAITrackSplineResourceEntry& entry)
{
    return (entry.m_uFlags & KeAITrackSplineResource::k_APEX_FLAG) != 0;
}

// Pass 2: "FloorIt" a little after each apex that starts a long, nearly
// straight run free of other calls.
void PlaceFloorIts(const KeAITrackSplineResource& spline, ServiceCoDriver::SplineEvent* events)
{
    const uint32_t n = spline.m_uNumEntries;
    // A circuit counts as started from its first entry and is never treated as finished, because
    // the cars pass the line on every lap. On an open stage the two flags limit the calls to
    // apexes between start and finish.
    bool sawFinish = false, sawStart = spline.m_bClosed != 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (!spline.m_bClosed)
        {
            sawFinish = sawFinish || events[i].m_bFinish;
            sawStart = sawStart || events[i].m_bStart;
        }
        if (!IsApex(spline.m_pEntries[i]))
            continue;
        // The length is measured from the apex to entry j. The reference is the corner angle, in
        // degrees, that the next entry is compared with.
        float length = 0.0f, reference = 0.0f;
        uint32_t candidate = k_NO_MESSAGE;
        bool success = true;
        for (uint32_t j = i + 1; j < n; ++j)
        {
            length += spline.m_pEntries[j - 1].m_fLength;
            const float angle = std::fabs(spline.m_pEntries[j].m_fCornerAngle) * 57.29578f;
            const bool free = events[j].m_uMessage == k_NO_MESSAGE;
            if (candidate == k_NO_MESSAGE)
            {
                // The candidate is the first free entry beyond the start distance, 25 by default.
                // Calls met before that do not end the run; they only move the candidate further
                // on.
                if (length > s_floorItStart.m_value && free)
                {
                    candidate = j;
                    reference = angle;
                }
                continue;
            }
            // From the candidate on, another call or a road that bends more ends the run. With the
            // defaults, a candidate at 20 degrees needs the next entry below 21; if that one has
            // 18, the following entry must stay below 19.
            if (!free || !(angle < reference + s_floorItAngleTol.m_value))
            {
                success = false;
                break;
            }
            // The floor keeps small wiggles from ending the run: once the angle is below 14
            // degrees, the next entry may have anything under 15.
            reference = std::max(angle, s_floorItAngleMax.m_value);
            if (length >= s_floorItDistance.m_value)
                break;
        }
        // Success stays true when the entries run out before the full distance, so a run cut short
        // by the end of the spline still gets its call. The start and finish flags are those at
        // the apex, not at the candidate.
        if (success && candidate != k_NO_MESSAGE && sawStart && !sawFinish)
            events[candidate].m_uMessage = ServiceCoDriver::FLOOR_IT;
    }
}
}  // namespace

const char* ServiceCoDriver::GetMessageName(uint32_t type)
{
    return type < NONE ? k_NAMES[type] : "None";
}

// Hashes the names in order and returns the first match, so a tag with a shared name gives the
// lower type: EasyLeft gives 0 and not 1. An unknown hash gives NONE.
ServiceCoDriver::eMessageType ServiceCoDriver::ConvertToTagToMessage(uint32_t hash)
{
    for (uint32_t i = 0; i < NONE; ++i)
    {
        if (KeNameHash(k_NAMES[i]) == hash)
            return eMessageType(i);
    }
    return NONE;
}

// The grade is the number of limits the angle exceeds, and the direction alone picks the side: 1
// is left, anything else right. An angle of 0.6 rad passes the first two limits and gets grade 2,
// which is type 2 on the left and type 7 on the right. This needs the left grades at 0 to 4 and
// the right ones at 5 to 9. An angle equal to a limit stays in the lower grade.
ServiceCoDriver::eMessageType ServiceCoDriver::CornerType(uint32_t direction, float angle)
{
    const float a = std::fabs(angle);
    uint32_t grade = 0;
    while (grade < 4 && a > k_CORNER_LIMITS[grade])
        ++grade;
    return eMessageType((direction == 1 ? 0u : 5u) + grade);
}

// Gives the entries their messages in one pass and then adds the FloorIt calls. Within an entry,
// later steps win: a corner replaces a surface call, and a surface call replaces a crest. A
// message already present keeps the finish and crest tests away but not the surface and corner
// ones. A count that differs from the spline's leaves the events untouched.
void ServiceCoDriver::SetupTrackSplineEvents(const KeAITrackSplineResource* spline, SplineEvent* events,
                                             uint32_t count, eMessageType surfaceA, eMessageType surfaceB)
{
    if (!spline || !events || spline->m_uNumEntries == 0 || count != spline->m_uNumEntries)
        return;
    // The crest test has two thresholds so that a bumpy descent is not called repeatedly. With the
    // default 0.45 the call comes at a gradient below -0.45, and the next one is possible only
    // after the gradient has risen above -0.225.
    const float crest = s_crestGradient.m_value;
    bool started = spline->m_bClosed != 0, finished = false, crestArmed = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        SplineEvent& e = events[i];
        started = started || e.m_bStart;
        if (!started || finished)
            continue;
        if (e.m_uMessage == k_NO_MESSAGE)
        {
            if (e.m_bFinish)
            {
                e.m_uMessage = FINISH;
                finished = !spline->m_bClosed;
            }
            else if (e.m_fGradient > -0.5f * crest)
                crestArmed = true;
            // A crest is called once, until the road has levelled again.
            if (crestArmed && e.m_fGradient < -crest)
            {
                e.m_uMessage = OVER_CREST;
                crestArmed = false;
            }
        }
        // Blend 0 stands for surface A and 1 for surface B. Only the entry that crosses a
        // threshold gets the call: blends of 0, 0.05 and 0.3 put surface B on the third. The first
        // entry has no predecessor to compare with, and equal surfaces have no change to announce.
        if (surfaceA != surfaceB && i > 0)
        {
            const float blend = e.m_fSurfaceBlend, before = events[i - 1].m_fSurfaceBlend;
            if (blend > 0.1f && before <= 0.1f && surfaceB != NONE)
                e.m_uMessage = surfaceB;
            else if (blend <= 0.9f && before > 0.9f && surfaceA != NONE)
                e.m_uMessage = surfaceA;
        }
        const KeAITrackSplineResourceEntry& entry = spline->m_pEntries[i];
        if (IsApex(entry) && e.m_uCornerDirection != 0)
            e.m_uMessage = CornerType(e.m_uCornerDirection, entry.m_fCornerAngle);
    }
    // Has to come after the loop, since a FloorIt needs to know which of the entries ahead are
    // already taken.
    PlaceFloorIts(*spline, events);
}

// Produces the marks that SetupTrackSplineEvents reads: start, finish, corner direction and
// gradient. Each entry is first set back to a default event, so messages from an earlier use are
// lost.
void ServiceCoDriver::MakeEventsFromSpline(const KeAITrackSplineResource& spline, float startDistance,
                                           float finishDistance, SplineEvent* outEvents, uint32_t count)
{
    if (!outEvents || count != spline.m_uNumEntries)
        return;
    bool startSeen = false, finishSeen = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const KeAITrackSplineResourceEntry& entry = spline.m_pEntries[i];
        SplineEvent& e = outEvents[i];
        e = SplineEvent();
        // The mark goes on the first entry that begins at or after the distance: with entries at
        // 0, 10 and 20, a start at 12 marks the one at 20. A distance past the last entry's
        // beginning leaves no mark.
        if (!startSeen && entry.m_fStartDistance >= startDistance)
            e.m_bStart = 1, startSeen = true;
        if (!finishSeen && entry.m_fStartDistance >= finishDistance)
            e.m_bFinish = 1, finishSeen = true;
        if (IsApex(entry))
            e.m_uCornerDirection = entry.m_fCornerAngle >= 0.0f ? 1u : 2u;
        // The gradient is the rise in y to the next entry divided by this entry's length. The last
        // entry has no next one and keeps the default, as does an entry without length, which
        // would divide by zero.
        if (i + 1 < count && entry.m_fLength > 0.0f)
            e.m_fGradient =
                (spline.m_pEntries[i + 1].m_mCentreLine.Pos().y - entry.m_mCentreLine.Pos().y) / entry.m_fLength;
    }
}

ServiceCoDriver::ServiceCoDriver(Vehicle* vehicle)
    : m_bEnabled(1), m_fVolumeMul(1.0f), m_fCollisionCallCooldown(0.0f), m_fLineLeft(0.0f), m_fIntoWindow(0.0f), m_bFinishCalled(0),
      m_eLastCornerCall(NONE), m_pVehicle(vehicle), m_pSpline(nullptr), m_pEvents(nullptr), m_uEventCount(0),
      m_uLap(1), m_uNumLaps(1)
{
    // Room for a burst of calls, so that queueing during a step does not normally allocate.
    m_queue.reserve(32);
    // Seeded from the clock, so the choice of takes and the odds of GetBackOnIt differ from run to
    // run.
    m_random.init_genrand(uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count()));
    (void)s_minSpeedCornerTrigger;
}

// Keeps the pointers without copying, so the spline and the events must outlive their use here.
// Unusable input clears all three members together, which lets the other methods test m_pEvents
// alone. The cooldowns are not resized here; Restart does that.
void ServiceCoDriver::SetTrack(const KeAITrackSplineResource* spline, const SplineEvent* events, uint32_t count)
{
    const bool usable = spline && events && count == spline->m_uNumEntries;
    m_pSpline = usable ? spline : nullptr;
    m_pEvents = usable ? events : nullptr;
    m_uEventCount = usable ? count : 0u;
}

unsigned int ServiceCoDriver::GetCanPlayMessage(eMessageType type, float distanceAlong) const
{
    if (type != FINISH || !m_pSpline || !m_pSpline->m_bClosed)
        return 1;
    // On a circuit only in the second half of the last lap.
    const float length = m_pSpline->GetTotalLength();
    if (m_uLap != m_uNumLaps || !(length > 0.0f))
        return 0;
    // The distance may span several laps or be negative. On a circuit of length 1000, 2600 becomes
    // 600 and may be called, while -100 becomes 900. The half-lap rule keeps the call from coming
    // just after the car has begun its last lap, when the line is still close.
    float along = std::fmod(distanceAlong, length);
    if (along < 0.0f)
        along += length;
    return along > 0.5f * length ? 1u : 0u;
}

// Reports whether the road is free of events for the given time at this speed, counting the
// current segment and ignoring cooldowns. At 30 m/s one second covers 30 m. A standing or
// reversing car gets 1, and the search stops at the last entry without wrapping.
unsigned int ServiceCoDriver::HasTimeBeforeNextCoDriverMessage(float time, uint32_t segment, float speed) const
{
    const float look = speed * time;
    if (!(look > 0.0f) || !m_pEvents)
        return 1;
    float sum = 0.0f;
    for (uint32_t i = segment; i < m_uEventCount && sum < look; ++i)
    {
        if (m_pEvents[i].m_uMessage != k_NO_MESSAGE)
            return 0;
        sum += m_pSpline->m_pEntries[i].m_fLength;
    }
    return 1;
}

// Looks for a ready event of the given type within speed times time. When one is found but another
// ready event lies before it, the nearer one is pushed instead and the requested one stays ready
// for a later step. The result 1 means that an event was used up, even if PushMessage then
// declined to queue it; outPushed tells which message it was.
unsigned int ServiceCoDriver::TestTimeAheadForMessage(float time, eMessageType type, uint32_t segment, float speed,
                                                      float distanceAlong, uint32_t* outPushed)
{
    if (outPushed)
        *outPushed = k_NO_MESSAGE;
    if (!m_pEvents || segment >= m_uEventCount || !GetCanPlayMessage(type, distanceAlong) ||
        speed < k_MIN_LOOK_AHEAD_SPEED)
        return 0;
    // The minimum lets a time of zero, as FloorIt uses, still examine the current segment.
    const float look = std::max(speed * time, 0.01f);
    float sum = 0.0f;
    uint32_t firstPlayable = k_NO_MESSAGE, chosen = k_NO_MESSAGE;
    // The index wraps at the end, so the visited count is what stops the search after one round
    // when the look-ahead is longer than the spline.
    for (uint32_t visited = 0, i = segment; visited < m_uEventCount && sum < look; ++visited)
    {
        const uint32_t message = m_pEvents[i].m_uMessage;
        // A spline set after the last Restart has no cooldown yet: free.
        const float cooldown = i < m_eventCooldown.GetCount() ? m_eventCooldown[i] : 0.0f;
        // Comparing with exactly zero works because Step clamps expired cooldowns to 0.
        if (message != k_NO_MESSAGE && cooldown == 0.0f)
        {
            if (message == type)
            {
                chosen = firstPlayable != k_NO_MESSAGE ? firstPlayable : i;
                break;
            }
            if (firstPlayable == k_NO_MESSAGE && message < NONE &&
                GetCanPlayMessage(eMessageType(message), distanceAlong))
                firstPlayable = i;
        }
        sum += m_pSpline->m_pEntries[i].m_fLength;
        i = i + 1 < m_uEventCount ? i + 1 : 0;
    }
    if (chosen == k_NO_MESSAGE)
        return 0;
    // Calls go in track order: an earlier event not yet called goes first.
    if (chosen < m_eventCooldown.GetCount())
        m_eventCooldown[chosen] = s_replayTime.m_value;
    const eMessageType message = eMessageType(m_pEvents[chosen].m_uMessage);
    PushMessage(message);
    if (outPushed)
        *outPushed = message;
    return 1;
}

// Decides whether a call is queued, dropped or accompanied by another. After FINISH nothing more
// is accepted until Restart clears the flag.
void ServiceCoDriver::PushMessage(eMessageType type)
{
    if (!m_bEnabled || m_bFinishCalled || type >= NONE)
        return;
    if (type == FINISH)
    {
        m_bFinishCalled = 1;
        Queue(type);
        return;
    }
    if (type == SLOW_US_DOWN || type == GET_BACK_ON_IT)
    {
        // With the default of 3, two out of three requests are dropped here, before the cooldown
        // is touched, so a lost roll does not delay the next remark. The lower bound of 1 avoids a
        // modulo by zero.
        if (type == GET_BACK_ON_IT && m_random.genrand_u32() % std::max(s_getBackOnChance.m_value, 1u) != 0)
            return;
        // Remarks about a crash are worth saying only at once, so they are dropped rather than
        // queued behind another call.
        if (m_fCollisionCallCooldown == 0.0f && m_queue.empty() && !GetAnyPlaying())
        {
            Queue(type);
            m_fCollisionCallCooldown = s_collisionCooldown.m_value;
        }
        return;
    }
    if (type <= HARD_RIGHT)
    {
        // The window is still open when the previous corner was called a short time ago, 2.2
        // seconds by default, and INTO then links the two corners.
        if (m_fIntoWindow > 0.0f)
            Queue(INTO);
        Queue(type);
        return;
    }
    if (type == SPLIT1 || type == SPLIT2 || type == SPLIT3)
    {
        const uint32_t segment = m_pVehicle ? m_pVehicle->GetTracker().m_uCurrSegment : 0u;
        const float speed = m_pVehicle ? m_pVehicle->GetSpeed() : 0.0f;
        // A split time is dropped, not postponed, when a track event is due within the split time.
        // Without a vehicle the speed is 0, which counts as free road.
        if (HasTimeBeforeNextCoDriverMessage(s_splitTime.m_value, segment, speed))
            Queue(type);
        return;
    }
    Queue(type);
}

void ServiceCoDriver::UpdateQueue()
{
    // One line at a time; without voice lines nothing is ever playing, so the
    // next call is said at once.
    if (m_queue.empty() || GetAnyPlaying())
        return;
    // The call at the back of the queue is the next one to be spoken.
    const eMessageType type = m_queue.back();
    m_queue.pop_back();
    m_spoken.push_back(type);
    // The co-driver picks the line's take with its own generator rather than
    // the group's (which skips takes the device still plays): with a fixed
    // seed the same takes, of the same lengths, are said every run.
    KeAudioGroup& group = m_audioGroups[type];
    // Cleared first, so a group without streams leaves no waiting time behind.
    m_fLineLeft = 0.0f;
    if (group.GetCount() == 0)
        return;
    const unsigned int take = m_random.genrand_u32() % group.GetCount();
    group.Trigger(take, m_fVolumeMul);
    if (KeAudioStream* stream = group.GetStream(take))
    {
        // The cast gives null for a source of another kind or for none; the line then counts as
        // having no length and the next call may follow at once.
        if (const KeAudioStream_WavFile* line = dynamic_cast<const KeAudioStream_WavFile*>(stream->GetDataSource()))
            m_fLineLeft = line->GetSeconds();
    }
}

void ServiceCoDriver::OnPostIntegrate(float dt)
{
    if (!m_pVehicle)
        return;
    const KeAITrackSplineTracker& tracker = m_pVehicle->GetTracker();
    // The segment number is an index into the tracker's own spline, so it may be used on the
    // events only when both refer to the same one.
    if (!tracker.m_pResource || tracker.m_pResource != m_pSpline)
        return;
    Step(dt, tracker.m_uCurrSegment, m_pVehicle->GetSpeed(), tracker.m_fDistanceAlong);
}

void ServiceCoDriver::Step(float dt, uint32_t segment, float speed, float distanceAlong)
{
    if (m_pEvents && segment < m_uEventCount)
    {
        // Built anew on each step so that changed tuning values take effect at once. The second
        // easy grade shares the medium time, giving it the same warning as a medium corner.
        const struct
        {
            eMessageType type;
            float time;
        } corners[10] = {{EASY_LEFT_0, s_easyTime.m_value},  {EASY_RIGHT_5, s_easyTime.m_value},
                         {EASY_LEFT, s_mediumTime.m_value},  {EASY_RIGHT, s_mediumTime.m_value},
                         {MEDIUM_LEFT, s_mediumTime.m_value}, {MEDIUM_RIGHT, s_mediumTime.m_value},
                         {HARD_LEFT_3, s_hardTime.m_value},   {HARD_RIGHT_8, s_hardTime.m_value},
                         {HARD_LEFT, s_hardTime.m_value},     {HARD_RIGHT, s_hardTime.m_value}};
        for (const auto& corner : corners)
        {
            uint32_t pushed = k_NO_MESSAGE;
            if (TestTimeAheadForMessage(corner.time, corner.type, segment, speed, distanceAlong, &pushed))
            {
                // Opened after the push, so the first corner of a series is called without INTO
                // and only the next one can get it.
                m_fIntoWindow = s_intoTime.m_value;
                // The pushed message may be a nearer event of another type, so this is not
                // necessarily the corner that was searched for.
                m_eLastCornerCall = pushed < NONE ? eMessageType(pushed) : NONE;
                break;
            }
        }
        TestTimeAheadForMessage(s_finishTime.m_value, FINISH, segment, speed, distanceAlong, nullptr);
        TestTimeAheadForMessage(0.0f, FLOOR_IT, segment, speed, distanceAlong, nullptr);
        TestTimeAheadForMessage(s_crestTime.m_value, OVER_CREST, segment, speed, distanceAlong, nullptr);
        // Relies on the surface types being consecutive from TARMAC to GRAVEL.
        for (uint32_t surface = TARMAC; surface <= GRAVEL; ++surface)
            TestTimeAheadForMessage(s_surfaceTime.m_value, eMessageType(surface), segment, speed, distanceAlong,
                                    nullptr);
    }
    // The timers run down before UpdateQueue, so a line that ends in this step makes room for the
    // next one at once, and a line started below keeps its full length.
    m_fCollisionCallCooldown = std::max(m_fCollisionCallCooldown - dt, 0.0f);
    m_fIntoWindow = std::max(m_fIntoWindow - dt, 0.0f);
    m_fLineLeft = std::max(m_fLineLeft - dt, 0.0f);
    UpdateQueue();
    for (uint32_t i = 0; i < m_eventCooldown.GetCount(); ++i)
    {
        if (m_eventCooldown[i] > 0.0f)
            m_eventCooldown[i] = std::max(m_eventCooldown[i] - dt, 0.0f);
    }
}

namespace
{
const char* const k_VOICE_XML = "codriver.binary.codriver.xml";
const unsigned int k_VOICE_CHANNEL = 17;
// Lines beyond this many for one call are ignored: a hostile document cannot
// make thousands of streams.
const unsigned int k_MAX_LINES = 8;

const KeResourceBinary* FindVoiceResource(const char* name)
{
    if (!g_pKeResourceManager || !name)
        return nullptr;
    return static_cast<const KeResourceBinary*>(g_pKeResourceManager->GetDatabase().FindResourceByHash(
        KeNameHashFolded(name), KeNameHash(KeResourceBinary::k_TypeName)));
}
}  // namespace

// Frees the old groups first, so calling it again replaces the voice lines. If the document is
// absent or malformed the groups stay empty, and calls are still taken from the queue, only
// without sound.
void ServiceCoDriver::Create()
{
    for (KeAudioGroup& group : m_audioGroups)
        group.FreeAll();
    const KeResourceBinary* xml = FindVoiceResource(k_VOICE_XML);
    if (!xml)
        return;
    KeCoreXMLFileLoader document;
    document.LoadFile(xml->GetData(), xml->GetSize());
    KeCoreXMLElement* root = document.IsWellFormed() ? document.FindChildRecurse("CoDriverRoot", nullptr) : nullptr;
    if (!root)
        return;
    if (KeCoreXMLAttribute* mul = root->FindAttribute("vol_mul", 0))
    {
        // Starts from the current volume, which therefore stays in force if nothing is written to
        // the value or if the result is not finite.
        float value = m_fVolumeMul;
        mul->AccessAsF32(value, 1);
        if (std::isfinite(value))
            m_fVolumeMul = value;
    }
    for (uint32_t type = 0; type < NONE; ++type)
        CreateGroup(type, *root);
}

// Makes one stream for each child of the element named after the type, up to the limit. Types that
// share a name read the same element but get streams of their own.
void ServiceCoDriver::CreateGroup(uint32_t type, KeCoreXMLElement& root)
{
    KeCoreXMLElement* element = root.FindChildRecurse(k_NAMES[type], nullptr);
    if (!element || element->m_children.GetCount() == 0)
        return;
    KeAudioGroup& group = m_audioGroups[type];
    const unsigned int count = std::min(element->m_children.GetCount(), k_MAX_LINES);
    group.CreateStreams(count);
    for (unsigned int i = 0; i < count; ++i)
    {
        KeAudioStream& stream = *group.GetStream(i);
        stream.m_uChannel = k_VOICE_CHANNEL;
        KeCoreXMLAttribute* file = element->m_children[i]->FindAttribute("file", 0);
        // The stream keeps its place in the group even without a file, so stream i still
        // corresponds to child i.
        if (!file)
            continue;
        // Builds the resource name from the attribute: a file value of left1 becomes
        // codriver.binary.left1.wav.
        KeStringT<char> name("codriver.binary.");
        KeStringT<char> base;
        file->AccessAsString8(base, 1);
        name += base;
        name += ".wav";
        if (const KeResourceBinary* line = FindVoiceResource(name.GetText()))
            stream.SetFileData(line->GetSize(), line->GetData());
    }
    group.SetEnabled(1);
}

// Answers from the timer that Step runs down and not from the audio device, so the pacing of calls
// follows the simulated time.
unsigned int ServiceCoDriver::GetAnyPlaying() const
{
    return m_fLineLeft > 0.0f ? 1u : 0u;
}

// Stops the voices and makes all events ready to be called again. The queue and the finish flag
// are left alone, so a reset in the middle of a race does not reopen calls after FINISH.
void ServiceCoDriver::Reset()
{
    for (KeAudioGroup& group : m_audioGroups)
        group.StopAll();
    m_fLineLeft = 0.0f;
    for (uint32_t i = 0; i < m_eventCooldown.GetCount(); ++i)
        m_eventCooldown[i] = 0.0f;
}

void ServiceCoDriver::Restart()
{
    m_fCollisionCallCooldown = 0.0f;
    m_fIntoWindow = 0.0f;
    m_bFinishCalled = 0;
    m_eLastCornerCall = NONE;
    m_queue.clear();
    // Sized before Reset, which then sets each cooldown, including newly added ones, to zero.
    m_eventCooldown.SetCount(m_uEventCount);
    Reset();
}

void ServiceCoDriver::RenderDebug() const
{
    KeCollisionDebugRenderer* renderer = KeCollisionDebugRenderer::ms_renderer;
    if (!renderer || !m_pSpline || !m_pEvents)
        return;
    const VehicleDebugText::Colour ready(0, 255, 0, 255);
    const VehicleDebugText::Colour coolingDown(255, 128, 0, 255);
    const VehicleDebugText::Colour gradient(255, 255, 0, 255);
    for (uint32_t i = 0; i < m_uEventCount; ++i)
    {
        const KeMatrix4& frame = m_pSpline->m_pEntries[i].m_mCentreLine;
        const SplineEvent& event = m_pEvents[i];
        if (s_renderDebug.m_value && event.m_uMessage < NONE)
        {
            // The cooldowns are sized by Restart; a spline set since then has none yet.
            const bool waiting = i < m_eventCooldown.GetCount() && m_eventCooldown[i] > 0.0f;
            const VehicleDebugText::Colour& colour = waiting ? coolingDown : ready;
            renderer->KeCollisionDebugSphere(KeMatrix4::Translation(frame.r[3]), 0.5f, colour);
            // The event name is offset by half of the frame's r[1] axis and the gradient by the
            // whole of it, so the two texts do not overlap on one entry.
            VehicleDebugText::Text3D((frame.r[3] + frame.r[1].Xyz0() * 0.5f).Xyz1(), colour, "Event: %s (%i)",
                                     GetMessageName(event.m_uMessage), int(event.m_uMessage));
        }
        if (s_renderGradients.m_value && std::fabs(event.m_fGradient) > s_gradientTextMin.m_value)
            VehicleDebugText::Text3D((frame.r[3] + frame.r[1].Xyz0()).Xyz1(), gradient, "Grad: %.3f",
                                     double(event.m_fGradient));
    }
}

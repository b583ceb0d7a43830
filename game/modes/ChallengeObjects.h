#pragma once

#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeStringT.h"

class KeAITrackSplineResource;
class KeCollisionListener;
class KeCollisionObject;
class KeRenderTexture;
class KeResourceBinary;
class KeSceneNodeDefEntity;
class KeSceneNodeEntity;
class TSOObject;
class Track;
class TrackSideObjectsNode;
class Vehicle;
struct KeCollisionResultInfo;

// What the challenge modes share: the stage they lay their objects along (from
// a loaded track, or a test's own spline and side objects), the draws of their
// layouts, the entity placements they animate and hook, the car of a pick-up
// pair, and the HUD counter row. Stateless; placement runs on the track-load
// thread, the rest on the game thread.
class KeAudioGroup;

class ChallengeObjects
{
public:
    // Where a mode lays its objects: the AI centre spline, the side-object
    // sections, the start and finish distances, the start segment (no warning
    // decal on it or before it) and the road style's dot decal rule (null:
    // no trail). track may be null (tests): decals then go straight into the
    // sections.
    struct Stage
    {
        const KeAITrackSplineResource* m_pSpline = nullptr;
        TrackSideObjectsNode* m_pSideObjects = nullptr;
        const Track* m_pTrack = nullptr;
        float m_fStart = 0.0f;
        float m_fFinish = 0.0f;
        unsigned int m_uStartSegment = 0;
        const TSOObject* m_pDotDecal = nullptr;
    };

    // The collision user types of the car and of each challenge's objects.
    enum eUserType : unsigned int
    {
        USER_CAR_BOX = 1,
        USER_STAR = 2,
        USER_TURBO = 3,
        USER_ROADWORK_CONE = 5,
        USER_ROADWORK_BARRIER = 6,
        USER_ROADWORK_SIGN = 7,
        USER_SKILL_GATE = 8,
        USER_SLALOM_POLE = 9,
        USER_CAR_BODY = 10,
    };

    // A loaded track's stage; m_pSpline null when the track has none.
    static Stage FromTrack(const Track& track);

    // r = the generator's next u32 times 2^-32 (0 <= r <= 1 as a float).
    static float Draw(KeCoreRandom& random);

    // Frame at distance on the centre line (line 0) or racing line (else),
    // moved offset metres along its X axis; returns the segment holding it.
    static unsigned int GetFrame(const Stage& stage, KeMatrix4& outFrame, float distance, float offset,
                                 unsigned int line);
    // Width (m) of the spline segment holding distance; 0 without a spline.
    static float GetWidthAt(const Stage& stage, float distance);
    // One dot of a warning trail at frame over segment (see GameModeUtil).
    static void PlaceDot(const Stage& stage, const KeMatrix4& frame, unsigned int segment, float widthScale,
                         float alphaScale);

    // Local box of definition through the stage's side objects; zero
    // vectors without a definition or side objects.
    static void GetEntityBox(const Stage& stage, const KeSceneNodeDefEntity* definition, KeVector4& outMin,
                             KeVector4& outMax);
    // A loaded binary (sound file) by name; null outside a race or when absent.
    static const KeResourceBinary* FindBinary(const char* name);
    // Gives an empty group one stream per name, playing the loaded sound file
    // of that name (silent where it is not loaded), when every name of the
    // required bits is loaded; a group that has streams keeps them. The bits
    // of the names loaded (bit i for names[i]).
    static unsigned int CreateSounds(KeAudioGroup& group, const char* const* names, unsigned int count,
                                     unsigned int required);

    // Index of the definition's node (record) called name; 0xFFFFFFFF when absent.
    static unsigned int FindNode(const KeSceneNodeDefEntity* definition, const char* name);
    // Loaded resources by name (null outside a race or when absent).
    static KeSceneNodeDefEntity* FindEntity(const char* name);
    static KeRenderTexture* FindTexture(const char* name);

    // The placement's world matrix: its first root record's, or fallback when
    // the entity has no node for it.
    static KeMatrix4 GetInstanceMatrix(KeSceneNodeEntity* entity, unsigned int instance, const KeMatrix4& fallback);
    // Places every root record of the placement at matrix (their definition
    // offsets kept) and marks it changed.
    static void SetInstanceMatrix(KeSceneNodeEntity* entity, unsigned int instance, const KeMatrix4& matrix);
    // Shows or hides the placement (its bodies and phantoms leave the world
    // while hidden); 1 when it is shown.
    static void SetInstanceVisible(KeSceneNodeEntity* entity, unsigned int instance, unsigned int visible);
    static unsigned int GetInstanceVisible(KeSceneNodeEntity* entity, unsigned int instance);
    // Shows or hides one node (record) of the placement; 0 when it has no such node.
    static unsigned int SetNodeVisible(KeSceneNodeEntity* entity, unsigned int instance, unsigned int node,
                                       unsigned int visible);
    // Render switches of a challenge object: no shadow received, not in cube
    // maps, no bloom, masked out of motion blur.
    static void SetObjectRenderFlags(KeSceneNodeEntity* entity);
    // The collision object of node of the placement (null: none).
    static KeCollisionObject* GetNodeObject(KeSceneNodeEntity* entity, unsigned int instance, unsigned int node);
    // Makes listener hear of object's overlaps, as index of a mode's objects
    // of userType.
    static void HookObject(KeCollisionObject* object, unsigned int index, KeCollisionListener* listener,
                           unsigned int userType);

    // Puts a hooked object (a body: in the race's physics world) in the race's
    // collision world when nothing put it there (scenery out of the scene in runs without drawing); its entity
    // takes it out when it goes. Nothing outside a race or without a shape.
    static void JoinWorld(KeCollisionObject* object);

    // The pair's object of objectType (its user word in outIndex) and the car
    // of the other object, when the other has carType; null otherwise.
    static Vehicle* GetPairCar(const KeCollisionResultInfo& info, unsigned int carType, unsigned int objectType,
                               unsigned int& outIndex);
    // The race's player car; outside a race (tools, tests) fallback.
    static Vehicle* GetPlayer(Vehicle* fallback);

    // The counter row: the UI text formatText with (collected, total), stored
    // under the dynamic string id and posted as the HUD's info row messageId
    // with icon, staying until replaced. Returns the text.
    static KeStringT<unsigned short> PostCounter(unsigned int dynamicId, unsigned int formatText,
                                                 unsigned int collected, unsigned int total,
                                                 unsigned int messageId, unsigned int icon);
    // The same row with a text of its own (widened from 8 bits).
    static KeStringT<unsigned short> PostRow(unsigned int dynamicId, const KeStringT<char>& text,
                                             unsigned int messageId, unsigned int icon);
    // A timed message at the centre of the HUD (no icon).
    static void PostTimed(unsigned int text, float seconds, unsigned int messageId);
    // Registers (empty) and removes a mode's dynamic counter string.
    static void AddCounterString(unsigned int dynamicId);
    static void RemoveCounterString(unsigned int dynamicId);
    // The HUD's amendment line shows the player's amendment again.
    static void UpdateAmendMessage();
    // The UI text id in 8 bits (for the race report).
    static KeStringT<char> ToText(const KeStringT<unsigned short>& text);

private:
    // Stores text under the dynamic string id and posts the staying row.
    static void PostStaying(unsigned int dynamicId, const KeStringT<unsigned short>& text, unsigned int messageId,
                            unsigned int icon);
};

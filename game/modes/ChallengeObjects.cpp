/*
 * Gives the challenge modes their placing, finding, showing, hooking and announcing of objects. A
 * mode takes a Stage from FromTrack, asks GetFrame for positions along its spline, and moves or
 * hides entity placements through their root nodes or one node picked by FindNode. HookObject
 * writes an index and a type into a collision object's user words; GetPairCar reads them back from
 * a contact pair. Counter texts go into the UI link's dynamic strings, then to the HUD as messages
 * that name the string id. Resource and stage pointers are borrowed, so track and packs must
 * outlive their use.
 */
#include "game/modes/ChallengeObjects.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/app/KeAudioStream.h"
#include "engine/app/KeAudioGroup.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreColourF32T.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "game/flow/World.h"
#include "game/hud/HUDMessageStack.h"
#include "game/hud/HUDObjInfo.h"
#include "game/modes/GameModeUtil.h"
#include "game/track/TSOObject.h"
#include "game/track/Track.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/track/TrackSideObjectsSection.h"
#include "game/track/TrackUILink.h"
#include "game/vehicle/Vehicle.h"

#include <cstdint>

// Copies bare pointers out of the track, so the Stage must not be used after the track goes.
// Without side objects the dot rule stays null and PlaceDot does nothing.
ChallengeObjects::Stage ChallengeObjects::FromTrack(const Track& track)
{
    Stage stage;
    stage.m_pSpline = track.m_ai.m_spline.Get();
    stage.m_pSideObjects = track.GetSideObjects();
    stage.m_pTrack = &track;
    stage.m_fStart = track.m_fStartDistance;
    stage.m_fFinish = track.m_fFinishDistance;
    stage.m_uStartSegment = track.m_startSegment;
    if (stage.m_pSideObjects)
        stage.m_pDotDecal = &stage.m_pSideObjects->GetTrackCommon().m_slots[TSOTrackCommon::SLOT_DOT];
    return stage;
}

float ChallengeObjects::Draw(KeCoreRandom& random)
{
    return random.genrand_float01();
}

unsigned int ChallengeObjects::GetFrame(const Stage& stage, KeMatrix4& outFrame, float distance, float offset,
                                        unsigned int line)
{
    // An empty spline yields the identity frame and segment 0, which is also a valid segment
    // index, so the result alone doesn't tell a caller that there was no spline.
    if (!stage.m_pSpline || stage.m_pSpline->m_uNumEntries == 0)
    {
        outFrame.SetIdentity();
        return 0;
    }
    stage.m_pSpline->GetTransformAtDistance(outFrame, distance, line);
    // Row 0 is the frame's X axis and row 3 its position: an offset of -2 moves the point 2 units
    // against X. The sum also takes in the axis's w, hence the reset to 1 below.
    outFrame.r[3] = outFrame.r[3] + outFrame.r[0] * offset;
    outFrame.r[3].w = 1.0f;
    return stage.m_pSpline->GetSegmentAtDistance(distance);
}

// The width is the segment's stored value, not blended with its neighbour, so it changes in a step
// where one segment ends and the next begins.
float ChallengeObjects::GetWidthAt(const Stage& stage, float distance)
{
    if (!stage.m_pSpline || stage.m_pSpline->m_uNumEntries == 0)
        return 0.0f;
    const unsigned int segment = stage.m_pSpline->GetSegmentAtDistance(distance);
    return segment < stage.m_pSpline->m_uNumEntries ? stage.m_pSpline->m_pEntries[segment].m_fWidth : 0.0f;
}

void ChallengeObjects::PlaceDot(const Stage& stage, const KeMatrix4& frame, unsigned int segment, float widthScale,
                                float alphaScale)
{
    if (!stage.m_pDotDecal)
        return;
    if (stage.m_pTrack)
    {
        GameModeUtil::PlaceTrackDecal(*stage.m_pTrack, *stage.m_pDotDecal, frame, segment, widthScale, alphaScale);
        return;
    }
    // A stage without a track (tests) does what the track's placement does.
    TrackSideObjectsNode* sideObjects = stage.m_pSideObjects;
    // The section is picked by the frame's position, while segment only serves to record the decal
    // afterwards. A position that falls in no section gets no dot and no record.
    TrackSideObjectsSection* section = sideObjects ? sideObjects->GetSection(frame.r[3]) : nullptr;
    const TSOObject& rule = *stage.m_pDotDecal;
    if (!section || !rule.m_pDecal)
        return;
    const KeCoreColourF32T<0, 1, 2, 3> colour(rule.m_fDecalColour[0], rule.m_fDecalColour[1], rule.m_fDecalColour[2],
                                              rule.m_fDecalColour[3] * alphaScale);
    // One size serves all four extents, so the dot is square: a rule width of 0.5 with widthScale
    // 2 gives 1.0 each way. alphaScale touches only the fourth colour component.
    const float size = rule.m_fDecalWidth * widthScale;
    section->AddDecalInternal(rule.m_pDecal, frame, KeVector4(size, size, size, size), colour);
    sideObjects->StoreDecal(segment, 1);
}

void ChallengeObjects::GetEntityBox(const Stage& stage, const KeSceneNodeDefEntity* definition, KeVector4& outMin,
                                    KeVector4& outMax)
{
    // Both corners are zeroed first, so a caller that ignores missing data gets a box without
    // extent instead of stale values.
    outMin = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    outMax = outMin;
    if (definition && stage.m_pSideObjects)
        stage.m_pSideObjects->GetEntityBox(*definition, outMin, outMax);
}

const KeResourceBinary* ChallengeObjects::FindBinary(const char* name)
{
    if (!g_pKeResourceManager)
        return nullptr;
    // The type hash limits the hit to binaries, which is what makes the unchecked cast valid. The
    // name goes through the folded hash, the type name through the plain one.
    return static_cast<const KeResourceBinary*>(g_pKeResourceManager->GetDatabase().FindResourceByHash(
        KeNameHashFolded(name), KeNameHash(KeResourceBinary::k_TypeName)));
}

// Works in two passes, so that nothing is created until the required names are known to be loaded.
// With names 0 and 2 loaded the mask is 5: required 4 builds the streams, required 2 doesn't, and
// both return 5.
unsigned int ChallengeObjects::CreateSounds(KeAudioGroup& group, const char* const* names, unsigned int count,
                                            unsigned int required)
{
    const KeResourceBinary* files[32] = {};
    unsigned int found = 0;
    for (unsigned int i = 0; i < count && i < 32; ++i)
    {
        files[i] = FindBinary(names[i]);
        found |= files[i] ? 1u << i : 0u;
    }
    // The group must be empty, so a repeated call leaves existing streams and their data alone and
    // just reports the mask again.
    if ((found & required) != required || group.GetCount() != 0)
        return found;
    group.CreateStreams(count);
    for (unsigned int i = 0; i < count && i < 32; ++i)
    {
        // A name that isn't loaded keeps its stream without data, so stream i still matches
        // names[i].
        if (KeAudioStream* stream = files[i] ? group.GetStream(i) : nullptr)
            stream->SetFileData(files[i]->GetSize(), files[i]->GetData());
    }
    group.SetEnabled(1);
    return found;
}

// The index counts records within the definition, which is the node number SetNodeVisible and
// GetNodeObject expect. The first match wins, and the compare returns nonzero on equality, unlike
// strcmp.
unsigned int ChallengeObjects::FindNode(const KeSceneNodeDefEntity* definition, const char* name)
{
    if (!definition)
        return 0xFFFFFFFFu;
    for (unsigned int i = 0; i < definition->GetRecordCount(); ++i)
    {
        if (definition->GetRecord(i).m_name.CompareCaseInsensitive(name))
            return i;
    }
    return 0xFFFFFFFFu;
}

KeSceneNodeDefEntity* ChallengeObjects::FindEntity(const char* name)
{
    if (!g_pKeResourceManager)
        return nullptr;
    // The race holds the packs while the mode uses their definitions: no
    // reference is kept.
    KeCoreRefPtr<KeSceneNodeBase> def = KeSceneNodeImage::FindDefinition(g_pKeResourceManager->GetDatabase(), name);
    // The name may belong to another kind of definition, so the type is checked before the
    // downcast.
    if (!def || !def->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI))
        return nullptr;
    return static_cast<KeSceneNodeDefEntity*>(def.Get());
}

// Returns a bare pointer, as FindEntity does, so the caller holds no reference to the texture.
KeRenderTexture* ChallengeObjects::FindTexture(const char* name)
{
    if (!g_pKeResourceManager)
        return nullptr;
    return g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderTexture>(name).Get();
}

namespace
{
// The root records of a placement carry its matrix; the rest follow them.
template <typename F>
void ForEachRootNode(KeSceneNodeEntity* entity, unsigned int instance, F f)
{
    if (!entity || instance >= entity->GetInstanceCount())
        return;
    const KeSceneNodeDefEntity* definition = entity->GetEntityDefinition();
    const unsigned int first = entity->GetInstance(instance).m_uFirstNode;
    const unsigned int records = definition ? definition->GetRecordCount() : 0u;
    // Record r of the definition is node first + r of the entity: with a first node of 12, record
    // 3 is node 15. The second bound stops the walk at the end of the entity's nodes.
    for (unsigned int r = 0; r < records && first + r < entity->GetNodeCount(); ++r)
    {
        if (definition->GetRecord(r).m_uParent == KeSceneNodeDefEntity::k_noParent)
            f(definition->GetRecord(r), entity->GetNode(first + r));
    }
}
}  // namespace

// Undoes SetInstanceMatrix: the node holds record * placement, so inverse(record) * node gives the
// placement. For plain translations, a record offset of (0,1,0) and a node at (10,1,5) give
// (10,0,5).
KeMatrix4 ChallengeObjects::GetInstanceMatrix(KeSceneNodeEntity* entity, unsigned int instance,
                                              const KeMatrix4& fallback)
{
    KeMatrix4 out = fallback;
    unsigned int found = 0;
    ForEachRootNode(entity, instance,
                    [&](const KeSceneNodeDefEntity::Record& record, KeSceneNodeEntity::MainThreadNode& node) {
                        if (found)
                            return;
                        // Set before the inversion, so a first root whose matrix can't be inverted
                        // yields the fallback rather than the matrix of a later root.
                        found = 1;
                        // The node holds the record's own offset before the placement.
                        KeMatrix4 inverse;
                        if (record.m_local.Inverse(inverse))
                            out = inverse * node.m_local;
                    });
    return out;
}

void ChallengeObjects::SetInstanceMatrix(KeSceneNodeEntity* entity, unsigned int instance, const KeMatrix4& matrix)
{
    ForEachRootNode(entity, instance,
                    [&](const KeSceneNodeDefEntity::Record& record, KeSceneNodeEntity::MainThreadNode& node) {
                        // The record's offset comes first and the placement second; swapping them
                        // would turn the offset into a move of the world position and break
                        // GetInstanceMatrix.
                        node.m_local = record.m_local * matrix;
                    });
    // ForEachRootNode returns silently on a null entity or a bad instance, so the same test is
    // repeated before the entity is touched here.
    if (!entity || instance >= entity->GetInstanceCount())
        return;
    entity->GetInstance(instance).m_uDirty = 1;
    entity->SetWorldDirty(1);
}

// Compares before writing, so a mode may call this repeatedly with the same state without raising
// the change flags. Nonzero input is stored as 1.
void ChallengeObjects::SetInstanceVisible(KeSceneNodeEntity* entity, unsigned int instance, unsigned int visible)
{
    unsigned int changed = 0;
    ForEachRootNode(entity, instance,
                    [&](const KeSceneNodeDefEntity::Record&, KeSceneNodeEntity::MainThreadNode& node) {
                        if (node.m_uEnabled != (visible ? 1u : 0u))
                            changed = 1;
                        node.m_uEnabled = visible ? 1u : 0u;
                    });
    // changed also stays 0 when the entity is null or the instance out of range, which is why the
    // lines below need no check of their own.
    if (!changed)
        return;
    entity->GetInstance(instance).m_uEnabledChanged = 1;
    entity->m_uEnabledStatusChanged = 1;
}

// One enabled root is enough for 1. A child node hidden through SetNodeVisible doesn't count.
unsigned int ChallengeObjects::GetInstanceVisible(KeSceneNodeEntity* entity, unsigned int instance)
{
    unsigned int visible = 0;
    ForEachRootNode(entity, instance,
                    [&](const KeSceneNodeDefEntity::Record&, KeSceneNodeEntity::MainThreadNode& node) {
                        visible = visible || node.m_uEnabled;
                    });
    return visible;
}

unsigned int ChallengeObjects::SetNodeVisible(KeSceneNodeEntity* entity, unsigned int instance, unsigned int node,
                                              unsigned int visible)
{
    // The not-found value of FindNode must be refused here: added to a first node of 12 it would
    // wrap to 11, a node outside this placement.
    if (!entity || instance >= entity->GetInstanceCount() || node == 0xFFFFFFFFu)
        return 0;
    const unsigned int index = entity->GetInstance(instance).m_uFirstNode + node;
    if (index >= entity->GetNodeCount())
        return 0;
    entity->GetNode(index).m_uEnabled = visible ? 1u : 0u;
    // Raised on each successful call, even when the node already had that state, unlike in
    // SetInstanceVisible.
    entity->GetInstance(instance).m_uEnabledChanged = 1;
    entity->m_uEnabledStatusChanged = 1;
    return 1;
}

void ChallengeObjects::SetObjectRenderFlags(KeSceneNodeEntity* entity)
{
    if (!entity)
        return;
    entity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagShadowReceive, 0);
    entity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagCubeMapRender, 0);
    entity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagBloomRender, 0);
    entity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagMotionBlurMaskOut, 1);
}

// Takes a node index from FindNode on the placement's own definition. Null covers a bad index as
// well as a node that has no collision object.
KeCollisionObject* ChallengeObjects::GetNodeObject(KeSceneNodeEntity* entity, unsigned int instance,
                                                   unsigned int node)
{
    if (!entity || instance >= entity->GetInstanceCount() || node == 0xFFFFFFFFu)
        return nullptr;
    const unsigned int index = entity->GetInstance(instance).m_uFirstNode + node;
    return index < entity->GetNodeCount() ? entity->GetNode(index).m_pCollision : nullptr;
}

void ChallengeObjects::HookObject(KeCollisionObject* object, unsigned int index, KeCollisionListener* listener,
                                  unsigned int userType)
{
    if (!object)
        return;
    // The words go in before the listener, so a callback finds them filled. GetPairCar depends on
    // this layout: index in the 64-bit word, type in the 32-bit one.
    object->m_userWord64 = index;
    object->m_userWord32 = userType;
    object->SetCollisionListener(listener);
}

void ChallengeObjects::JoinWorld(KeCollisionObject* object)
{
    KePhysicsWorld* physics = g_pWorld ? g_pWorld->GetPhysicsWorld() : nullptr;
    // An object that already has a world is left where it is, so calling this again adds nothing
    // twice.
    if (!object || !physics || object->GetWorld() || !object->GetShape())
        return;
    if (KePhysicsBody* body = KePhysicsBody::FromCollisionObject(object))
    {
        // A body can be known to the physics world while its collision object has no world, hence
        // the separate test. Either way the function returns, so a body isn't also added as a
        // plain collision object.
        if (!body->m_pPhysicsWorld)
            physics->AddDynamicBody(body);
        return;
    }
    physics->GetCollisionWorld().Add(object);
}

Vehicle* ChallengeObjects::GetPairCar(const KeCollisionResultInfo& info, unsigned int carType,
                                      unsigned int objectType, unsigned int& outIndex)
{
    KeCollisionObject* a = info.m_pObjectA;
    KeCollisionObject* b = info.m_pObjectB;
    if (!a || !b)
        return nullptr;
    KeCollisionObject* car = nullptr;
    KeCollisionObject* object = nullptr;
    // The pair may arrive in either order, so both are tried. If A is a star (type 2, index 7) and
    // B a car box (type 1), the second branch matches and outIndex becomes 7.
    if (a->m_userWord32 == carType && b->m_userWord32 == objectType)
        car = a, object = b;
    else if (b->m_userWord32 == carType && a->m_userWord32 == objectType)
        car = b, object = a;
    else
        return nullptr;
    // Written only on a match; after a null return for a mismatched pair the caller's value is
    // unchanged.
    outIndex = unsigned(object->m_userWord64 & 0xFFFFFFFFu);
    // The car's 64-bit word is read as a Vehicle pointer, not an index, so carType must name a
    // type whose objects were set up that way.
    return reinterpret_cast<Vehicle*>(uintptr_t(car->m_userWord64));
}

Vehicle* ChallengeObjects::GetPlayer(Vehicle* fallback)
{
    // While a world exists its answer is final: fallback isn't used even if that player is null.
    if (g_pWorld)
        return g_pWorld->GetPlayer();
    return fallback;
}

KeStringT<unsigned short> ChallengeObjects::PostCounter(unsigned int dynamicId, unsigned int formatText,
                                                        unsigned int collected, unsigned int total,
                                                        unsigned int messageId, unsigned int icon)
{
    KeStringT<unsigned short> format;
    KeStringT<unsigned short> text;
    TrackUILink* link = TrackUILink::Get();
    if (link)
        link->GetStringTableText(formatText, format);
    // The UI text must hold two integer conversions, collected first: a text like "%d/%d" with 3
    // and 10 gives "3/10". Without a link or text the row is still posted, with an empty string.
    if (!format.IsEmpty())
        text.Sprintf(format.GetText(), int(collected), int(total));
    PostStaying(dynamicId, text, messageId, icon);
    return text;
}

KeStringT<unsigned short> ChallengeObjects::PostRow(unsigned int dynamicId, const KeStringT<char>& text,
                                                    unsigned int messageId, unsigned int icon)
{
    KeStringT<unsigned short> wide;
    KeStringtoKeString16(text, wide);
    PostStaying(dynamicId, wide, messageId, icon);
    return wide;
}

void ChallengeObjects::PostStaying(unsigned int dynamicId, const KeStringT<unsigned short>& text,
                                   unsigned int messageId, unsigned int icon)
{
    // Stored before the message is stacked, because the message carries only the id and not the
    // text. This part also runs without a world.
    if (TrackUILink* link = TrackUILink::Get())
        link->AddDynamicString(dynamicId, text);
    if (g_pWorld)
    {
        HUDMessageStack::MessageDef message;
        message.m_uText = dynamicId;
        // The negative duration marks the row as staying, where PostTimed passes real seconds.
        message.m_fDuration = -1.0f;
        message.m_uID = messageId;
        message.m_uIcon = icon;
        message.m_fIconScale = 1.0f;
        message.m_uEffect = 2;
        message.m_uIcon2 = 0;
        g_pWorld->m_hud.StackMessage(HUDObjInfo::POS_INFO, message);
    }
}

void ChallengeObjects::PostTimed(unsigned int text, float seconds, unsigned int messageId)
{
    if (!g_pWorld)
        return;
    HUDMessageStack::MessageDef message;
    message.m_uText = text;
    message.m_fDuration = seconds;
    message.m_uID = messageId;
    message.m_fIconScale = 1.0f;
    message.m_uEffect = 1;
    g_pWorld->m_hud.StackMessage(HUDObjInfo::POS_CENTRE, message);
}

// Registers the id with an empty text; PostStaying later replaces it through the same call. A post
// after RemoveCounterString would add the id again, so removal belongs after the last post.
void ChallengeObjects::AddCounterString(unsigned int dynamicId)
{
    if (TrackUILink* link = TrackUILink::Get())
        link->AddDynamicString(dynamicId, KeStringT<unsigned short>());
}

void ChallengeObjects::RemoveCounterString(unsigned int dynamicId)
{
    if (TrackUILink* link = TrackUILink::Get())
        link->RemoveDynamicString(dynamicId);
}

void ChallengeObjects::UpdateAmendMessage()
{
    if (g_pWorld)
        g_pWorld->m_hud.UpdateAmendMessage();
}

KeStringT<char> ChallengeObjects::ToText(const KeStringT<unsigned short>& text)
{
    KeStringT<char> out;
    KeString16toKeString(text, out);
    return out;
}

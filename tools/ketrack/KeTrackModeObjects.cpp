/*
 * Builds a race mode for a stage without the game's own flow, and prints the objects it placed
 * with a digest for comparing runs. Make creates the mode from its type name, gives it the stage
 * and loads the packs it asks for; Destroy deletes the mode and unloads those packs. Print finds
 * the concrete mode by casting and sends placed objects through one Printer, which numbers them
 * and feeds the digest. The objects must have been placed on the track between Make and Print.
 */
#include "tools/ketrack/KeTrackModeObjects.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "game/flow/GameParams.h"
#include "game/flow/StateBase.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/StateModeTypes.h"
#include "game/modes/StateModeCollectCoins.h"
#include "game/modes/StateModeRoadWorks.h"
#include "game/modes/StateModeSkillGates.h"
#include "game/modes/StateModeSlalom.h"
#include "game/modes/StateModeTimeTrial.h"
#include "game/modes/StateModeTrailer.h"
#include "game/modes/StateModeTurbo.h"
#include "game/track/Track.h"

#include <cstring>

namespace
{
// FNV-1a over the bytes of what is printed, so one run's digest is another's.
struct Digest
{
    // The 32-bit FNV offset basis; the multiplication below relies on unsigned arithmetic wrapping
    // at 32 bits. Each byte is mixed into the value so far, so the order of the Add calls matters.
    unsigned int m_value = 2166136261u;
    void Add(const void* data, size_t size)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            m_value = (m_value ^ bytes[i]) * 16777619u;
    }
    // Hashes the bits of the float, not its printed text: 0.0 and -0.0 give different digests, as
    // do two values that round to the same decimals.
    void Add(float value) { Add(&value, sizeof(value)); }
    void Add(unsigned int value) { Add(&value, sizeof(value)); }
};

struct Printer
{
    const Track& m_track;
    FILE* m_out;
    Digest m_digest;
    unsigned int m_count = 0;

    // Distance along the centre line and offset along its frame's X.
    void Object(const char* kind, const KeMatrix4& matrix, const char* extra)
    {
        // Both stay 0 when the track has no spline or an empty one; the position is printed all
        // the same.
        float distance = 0.0f;
        float lateral = 0.0f;
        const KeAITrackSplineResource* spline = m_track.m_ai.m_spline.Get();
        if (spline && spline->m_uNumEntries)
        {
            const KeAITrackSplineResourceEntry& entry =
                spline->m_pEntries[spline->GetClosestEntry(matrix.r[3].Xyz1())];
            // The offset from the nearest entry is split along that entry's own axes. With an
            // entry starting at 120, an offset of 1.5 along its row 2 and -2 along its row 0
            // prints distance 121.50 and lateral -2.000.
            const KeVector4 d = matrix.r[3].Xyz0() - entry.m_mCentreLine.r[3].Xyz0();
            distance = entry.m_fStartDistance + d.Dot3(entry.m_mCentreLine.r[2].Xyz0());
            lateral = d.Dot3(entry.m_mCentreLine.r[0].Xyz0());
        }
        std::fprintf(m_out, "%s %u: distance %.2f lateral %.3f position %.3f %.3f %.3f%s\n", kind, m_count,
                     double(distance), double(lateral), double(matrix.r[3].x), double(matrix.r[3].y),
                     double(matrix.r[3].z), extra);
        // Only the kind and the x, y and z of the four matrix rows enter the digest. Distance,
        // lateral and the extra text do not, so changing them leaves it as it was.
        m_digest.Add(kind, std::strlen(kind));
        for (unsigned int r = 0; r < 4; ++r)
        {
            m_digest.Add(matrix.r[r].x);
            m_digest.Add(matrix.r[r].y);
            m_digest.Add(matrix.r[r].z);
        }
        // Serves as the number of the next object and, at the end, as the total.
        ++m_count;
    }
};
}  // namespace

StateModeBase* KeTrackModeObjects::Make(const char* typeName, const TrackDatabase::Stage& stage,
                                        std::string& outError)
{
    // The mode states have to be registered before StateBase::Create can make one by its ID.
    RegisterModeStates();
    const StateModeTypes::eGameType type = StateModeTypes::GetGameTypeFromName(typeName);
    const char* name = StateModeTypes::GetGameTypeName(type);
    // The type found is turned back into its name and compared, so a name that the lookup maps to
    // some other type is refused rather than quietly run as that type.
    if (!typeName || !name || std::strcmp(name, typeName) != 0)
    {
        outError = std::string("no game type \"") + (typeName ? typeName : "") + "\"";
        return nullptr;
    }
    StateBase* state = StateBase::Create(StateModeTypes::GetGameTypeStateID(type), nullptr);
    // The cast gives null both when no state was created and when the state is not a race mode.
    // Deleting a null state does nothing, so one branch serves both.
    StateModeBase* mode = dynamic_cast<StateModeBase*>(state);
    if (!mode)
    {
        delete state;
        outError = std::string("no race mode of the game type \"") + typeName + "\" here";
        return nullptr;
    }
    GameParams params;
    params.m_pStage = &stage;
    params.m_eGameType = type;
    // The mode gets its stage and type before it is asked for packs, so the list can depend on
    // them. It is handed the address of the caller's stage, not a copy.
    mode->SetParams(params);
    KeCoreArray<KeStringT<char> > packs;
    mode->OnAddLoadFiles(packs);
    if (g_pKeResourceManager)
    {
        for (unsigned int i = 0; i < packs.GetCount(); ++i)
            g_pKeResourceManager->LoadResource(packs[i]);
        // A request is applied by the next update: wait for all of them.
        g_pKeResourceManager->WaitForAllResourcesToLoad();
        for (unsigned int i = 0; i < packs.GetCount(); ++i)
        {
            // A pack that failed is only reported: the mode is still returned, and the caller
            // passes it to Destroy as usual.
            if (g_pKeResourceManager->IsFailed(packs[i]))
                std::fprintf(stderr, "ketrack: %s did not load; the mode goes without it\n", packs[i].GetText());
        }
    }
    return mode;
}

void KeTrackModeObjects::Destroy(StateModeBase* mode)
{
    if (!mode)
        return;
    KeCoreArray<KeStringT<char> > packs;
    // The list is asked for while there is still a mode to ask, but the packs are unloaded only
    // after the delete, once the mode's destructor has run.
    mode->OnAddLoadFiles(packs);
    delete mode;
    if (!g_pKeResourceManager)
        return;
    for (unsigned int i = 0; i < packs.GetCount(); ++i)
        g_pKeResourceManager->UnloadResource(packs[i]);
}

void KeTrackModeObjects::Print(const Track& track, StateModeBase& mode, FILE* out)
{
    Printer printer{track, out, Digest()};
    // The casts are tried in turn and the first match prints. A mode that matches none gets just
    // the closing line, with 0 objects and the digest's starting value, 811c9dc5.
    if (auto* stars = dynamic_cast<StateModeCollectCoins*>(&mode))
    {
        char extra[64];
        for (unsigned int i = 0; i < stars->GetCoins().GetCount(); ++i)
        {
            const StateModeCollectCoins::Coin& coin = stars->GetCoins()[i];
            std::snprintf(extra, sizeof(extra), " pattern %u", coin.m_uPattern);
            printer.Object("star", coin.m_placed, extra);
        }
        std::fprintf(out, "total bonus %.2f s\n", double(stars->GetTotalBonus()));
    }
    else if (auto* turbo = dynamic_cast<StateModeTurbo*>(&mode))
    {
        for (unsigned int i = 0; i < turbo->GetBottles().GetCount(); ++i)
            printer.Object("bottle", turbo->GetBottles()[i].m_placed,
                           turbo->GetBottles()[i].m_pDecalNode ? " with its pad" : "");
    }
    else if (auto* slalom = dynamic_cast<StateModeSlalom*>(&mode))
    {
        char extra[64];
        for (unsigned int i = 0; i < slalom->GetPoles().GetCount(); ++i)
        {
            const StateModeSlalom::SlalomPoleInstance& pole = slalom->GetPoles()[i];
            // A pole without a description prints type 0, which looks the same as a real type 0.
            std::snprintf(extra, sizeof(extra), " type %u", pole.m_pDescription ? pole.m_pDescription->m_uPoleType : 0u);
            printer.Object("pole", pole.m_placed, extra);
        }
    }
    else if (auto* gates = dynamic_cast<StateModeSkillGates*>(&mode))
    {
        static const char* const k_PARTS[StateModeSkillGates::PART_COUNT] = {"right pole", "left pole", "top bar"};
        char extra[96];
        for (unsigned int i = 0; i < gates->GetGates().GetCount(); ++i)
        {
            const StateModeSkillGates::GateInstance& gate = gates->GetGates()[i];
            for (unsigned int p = 0; p < StateModeSkillGates::PART_COUNT; ++p)
            {
                // A part without a node is skipped and takes no object number. The gate index in
                // the extra text still shows which parts belong together.
                if (!gate.m_parts[p].m_pNode)
                    continue;
                std::snprintf(extra, sizeof(extra), " gate %u at %.2f centre %+.3f", i, double(gate.m_fDistance),
                              double(gate.m_fCentreOffset));
                printer.Object(k_PARTS[p], gate.m_parts[p].m_matrices[0], extra);
            }
        }
    }
    else if (auto* works = dynamic_cast<StateModeRoadWorks*>(&mode))
    {
        static const char* const k_KINDS[StateModeRoadWorks::ENTITY_COUNT] = {
            "cone", "barrier", "sign", "large sign", "triangular sign", "rubble", "skip", "bulldozer"};
        static const char* const k_WORKS[3] = {"blockage", "one-sided closure", "two-sided closure"};
        for (unsigned int i = 0; i < works->GetRoadworks().GetCount(); ++i)
        {
            const StateModeRoadWorks::Roadwork& work = works->GetRoadworks()[i];
            // The type indexes k_WORKS directly, so it must be 0 to 2; a new kind of roadwork
            // needs a name there as well. These lines do not enter the digest or the object count.
            std::fprintf(out, "%s at %.2f length %.2f: %u cones, %u barriers\n", k_WORKS[work.m_type],
                         double(work.m_fDistance), double(work.m_fLength), work.m_uCones, work.m_uBarriers);
        }
        for (unsigned int i = 0; i < works->GetInstances().GetCount(); ++i)
        {
            const StateModeRoadWorks::RoadworkEntityInstance& object = works->GetInstances()[i];
            unsigned int kind = 0;
            // An instance holds a pointer to its description, not its kind, so the kind is found
            // by comparing addresses. This needs GetDescription to return a reference to the
            // shared description, never to a copy. An instance that matches no kind is left out.
            while (kind < StateModeRoadWorks::ENTITY_COUNT &&
                   &works->GetDescription(StateModeRoadWorks::RoadworkEntityType(kind)) != object.m_pDescription)
                ++kind;
            if (kind == StateModeRoadWorks::ENTITY_COUNT)
                continue;
            printer.Object(k_KINDS[kind], ChallengeObjects::GetInstanceMatrix(object.m_pNode, object.m_uInstance,
                                                                              KeMatrix4()),
                           "");
        }
        std::fprintf(out, "sections %u, lit cones %u\n", works->GetSectionEnds().GetCount(),
                     works->GetLitCones().GetCount());
    }
    else if (auto* trailer = dynamic_cast<StateModeTrailer*>(&mode))
    {
        // Nothing along the stage: the balls wait in a pool for the trailer.
        unsigned int bodies = 0;
        // Counts the pool slots that hold a ball. Nothing goes through the printer here, so the
        // closing line reports 0 objects.
        for (unsigned int i = 0; i < StateModeTrailer::k_POOL; ++i)
            bodies += trailer->GetBall(i) ? 1u : 0u;
        const KeSceneNodeEntity* node = trailer->GetBallNode();
        std::fprintf(out, "ball pool %u placements, %u with bodies\n", node ? node->GetInstanceCount() : 0u, bodies);
    }
    std::fprintf(out, "mode objects %u digest %08x\n", printer.m_count, printer.m_digest.m_value);
}

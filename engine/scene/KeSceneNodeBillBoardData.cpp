/*
 * Stores billboards grouped by texture and picks out those a camera can see. Add puts an entry
 * into its texture's EntryType, creating that group on first use, and the node owns the groups
 * until its destructor. OnUpdate counts frames; GetEntries, called per view, culls the entries,
 * moves each visible one's sway on at most once per counted frame and hands them out keyed by
 * distance. The vertex declaration shared by all groups is set up by a render-thread task that Add
 * queues.
 */
#include "engine/scene/KeSceneNodeBillBoardData.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderCullPlanes.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneNodeBillBoardRenderable.h"

#include <chrono>
#include <cmath>

KeSceneRTTI KeSceneNodeBillBoardData::ms_RTTI("KeSceneNodeBillBoardData", &KeSceneNodeBase::ms_RTTI,
                                              &new_KeSceneNodeBillBoardData);
std::atomic<float> KeSceneNodeBillBoardData::ms_swaySpeedMul(1.0f);
// Negative leaves each texture its own cull distance, 0 lifts the limit and a positive value
// replaces the distance for every texture; see GetCullDistance.
std::atomic<float> KeSceneNodeBillBoardData::ms_maxCull(-1.0f);

void* new_KeSceneNodeBillBoardData()
{
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeBillBoardData>(KeSceneRTTIInit()));
}

namespace
{
// Keeps the low 32 bits of the millisecond count, so nodes made within the same millisecond get
// the same seed and the same series of sway phases.
uint32_t ClockSeed()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
} // namespace

KeSceneNodeBillBoardData::KeSceneNodeBillBoardData(KeRenderMaterial* material)
    : m_material(material), m_uFadeMode(1), m_state(k_opaqueState), m_uFrame(0)
{
    m_random.init_genrand(ClockSeed());
}

KeSceneNodeBillBoardData::KeSceneNodeBillBoardData(const KeSceneRTTIInit& init)
    : KeSceneNodeBase(init), m_uFadeMode(0), m_state(KeRenderBlendState::k_default), m_uFrame(0)
{
    m_random.init_genrand(ClockSeed());
}

KeSceneNodeBillBoardData::~KeSceneNodeBillBoardData()
{
    // m_types holds plain pointers, so the groups have to be deleted here by hand.
    for (unsigned int i = 0; i < m_types.GetCount(); ++i)
        KeCoreAllocator::Delete(m_types[i].m_value);
}

void KeSceneNodeBillBoardData::OnUpdate()
{
    // GetEntries compares this with each entry's last frame. While the node is not updated the
    // count stands still, and entries that have already moved in this frame stop swaying.
    ++m_uFrame;
}

const KeSceneNodeBillBoardData::EntryType* KeSceneNodeBillBoardData::FindType(KeRenderTexture* texture) const
{
    const auto* pair = m_types.Find(texture);
    return pair ? pair->m_value : nullptr;
}

KeSceneNodeBillBoardData::Entry* KeSceneNodeBillBoardData::GetTypeEntries(KeRenderTexture* texture,
                                                                          unsigned int& outCount)
{
    auto* pair = m_types.Find(texture);
    EntryType* type = pair ? pair->m_value : nullptr;
    outCount = type ? type->m_entries.GetCount() : 0u;
    // Null for an unknown texture and for an empty group, where there is no element 0 to point at.
    // The pointer goes into the group's own array, so don't keep it across an Add, which may grow
    // that array.
    return outCount ? &type->m_entries[0] : nullptr;
}

// The cull distance, fade distance and alpha reference belong to the texture, not the entry: each
// call overwrites them for all billboards already added with that texture. Returns 1, or 0 when
// the group or the entry could not be stored.
unsigned int KeSceneNodeBillBoardData::Add(KeRenderTexture* texture, const KeVector4& position, float halfWidth,
                                           float halfHeight, float swayAmount, float swayPeriodScale,
                                           const KeCoreColourU8T<0, 1, 2, 3>& colour, uint32_t reserve,
                                           float cullDistance, float fadeDistance, uint32_t alphaRef)
{
    auto* pair = m_types.Find(texture);
    EntryType* type = pair ? pair->m_value : nullptr;
    if (!type)
    {
        type = KeCoreAllocator::New<EntryType>();
        if (!type)
            return 0;
        type->m_texture = texture;
        type->m_fCullDistance = k_defaultCullDistance;
        type->m_uAlphaRef = k_defaultAlphaRef;
        type->m_fFadeDistance = k_defaultFadeDistance;
        if (m_types.Insert(texture, type) == 0xFFFFFFFFu)
        {
            // The group never got into m_types, so the destructor would not find it.
            KeCoreAllocator::Delete(type);
            return 0;
        }
        // One declaration serves all textures. If its allocation fails it stays null, and the next
        // new texture tries again.
        if (!m_declaration)
        {
            m_declaration = KeCoreAllocator::New<KeRenderVertexDeclaration>();
            if (m_declaration && g_pRenderManager)
                g_pRenderManager->AddTaskRefPtr(this, &KeSceneNodeBillBoardData::RenderThreadCreateType);
        }
    }
    if (type->m_entries.GetCapacity() < reserve)
        type->m_entries.GrowTo(reserve);
    // Zero, negative and NaN distances all fail the test and take the default.
    type->m_fCullDistance = cullDistance > 0.0f ? cullDistance : k_defaultCullDistance;
    type->m_fFadeDistance = fadeDistance;
    type->m_uAlphaRef = alphaRef;

    Entry entry;
    entry.m_position[0] = position.x;
    entry.m_position[1] = position.y;
    entry.m_position[2] = position.z;
    // Half the diagonal, so the sphere encloses the quad however it turns about its centre: half
    // sizes 3 and 4 give radius 5.
    entry.m_fRadius = std::sqrt(halfWidth * halfWidth + halfHeight * halfHeight);
    entry.m_fHalfWidth = halfWidth;
    entry.m_fHalfHeight = halfHeight;
    entry.m_colour = colour;
    // Any value other than the current frame lets the first GetEntries move the sway. At frame 0
    // this wraps to 0xFFFFFFFF, which also differs.
    entry.m_uLastFrame = m_uFrame - 1u;
    // With swayPeriodScale 1 and amount 2 the rate is 0.25 phases a second, so 4 seconds a swing.
    // An amount of 0 or less gives rate 0 and avoids the division.
    entry.m_fSwayAmount = swayAmount;
    // A full swing takes 2 / (swayPeriodScale / amount) seconds: larger sways are slower.
    entry.m_fSwayRate = swayAmount > 0.0f ? swayPeriodScale / swayAmount * 0.5f : 0.0f;
    // Scales 32 random bits to a phase from 0 to 1, so billboards added together don't sway in
    // step. Rounding to float can yield 1 itself, which GetEntries accepts.
    entry.m_fSwayPhase = float(double(m_random.genrand_u32()) * (1.0 / 4294967296.0));
    return type->m_entries.Add(entry) != 0xFFFFFFFFu ? 1u : 0u;
}

void KeSceneNodeBillBoardData::GetEntries(KeRenderTexture* texture, KeCoreMultiMap<float, Entry>& out,
                                          const KeRenderCullPlanes& planes, const KeVector4& cameraPosition)
{
    // Emptied before the texture is looked up, so an unknown texture leaves no entries from an
    // earlier call.
    while (out.GetCount())
        out.RemoveAtIndex(out.GetCount() - 1);
    auto* pair = m_types.Find(texture);
    if (!pair)
        return;
    EntryType& type = *pair->m_value;
    float cull = 0.0f;
    float stored = 0.0f;
    GetCullDistance(texture, cull, stored);
    const float step = KeSceneNodeBase::ms_TimeStep * ms_swaySpeedMul.load();
    for (unsigned int i = 0; i < type.m_entries.GetCount(); ++i)
    {
        Entry& entry = type.m_entries[i];
        const KeVector4 centre(entry.m_position[0], entry.m_position[1], entry.m_position[2], entry.m_fRadius);
        // Entries dropped here or by distance skip the sway step below, so their sway pauses while
        // no view shows them.
        if (planes.IsCulled(centre))
            continue;
        const KeVector4 offset(centre.x - cameraPosition.x, centre.y - cameraPosition.y, centre.z - cameraPosition.z,
                               0.0f);
        const float d = offset.Length3();
        // Written as a negation so that a NaN distance is dropped too. An entry exactly at the
        // cull distance is also left out.
        if (!(d < cull))
            continue;
        // Once per frame, however many windows look at the billboard.
        if (entry.m_uLastFrame != m_uFrame && entry.m_fSwayAmount > 0.0f)
        {
            entry.m_uLastFrame = m_uFrame;
            // The phase is kept between 0 and 1: 0.9 plus a step of 0.25 gives 1.15, which wraps
            // to 0.15.
            entry.m_fSwayPhase += step * entry.m_fSwayRate;
            if (std::isfinite(entry.m_fSwayPhase))
            {
                while (entry.m_fSwayPhase > 1.0f)
                    entry.m_fSwayPhase -= 1.0f;
                while (entry.m_fSwayPhase < 0.0f)
                    entry.m_fSwayPhase += 1.0f;
            }
            else
                entry.m_fSwayPhase = 0.0f;
        }
        // Inserted after the sway step, so the output carries this frame's phase.
        out.Insert(d, entry);
    }
}

void KeSceneNodeBillBoardData::GetCullDistance(KeRenderTexture* texture, float& outEffective, float& outStored) const
{
    const EntryType* type = FindType(texture);
    outStored = type ? type->m_fCullDistance : k_defaultCullDistance;
    // Loaded once, so both tests below see the same value even if another thread changes it in
    // between. A positive value replaces the stored distance even when larger: stored 50 with 200
    // set gives 200.
    const float maxCull = ms_maxCull.load();
    outEffective = maxCull > 0.0f ? maxCull : (maxCull == 0.0f ? k_noCullDistance : outStored);
}

float KeSceneNodeBillBoardData::GetFadeDistance(KeRenderTexture* texture) const
{
    const EntryType* type = FindType(texture);
    return type ? type->m_fFadeDistance : k_defaultFadeDistance;
}

uint32_t KeSceneNodeBillBoardData::GetAlphaRef(KeRenderTexture* texture) const
{
    const EntryType* type = FindType(texture);
    // Add stores the value whole and only the low 8 bits are used here, so 300 reads as 44.
    return type ? (type->m_uAlphaRef & 255u) : k_defaultAlphaRef;
}

void KeSceneNodeBillBoardData::RenderThreadCreateType(KeRenderContext& context)
{
    // Add assigns m_declaration before it queues this task, so the object exists when the task
    // runs.
    KeSceneNodeBillBoardRenderable::Vertex::RenderThreadCreateVertexDeclaration(context, m_declaration);
}

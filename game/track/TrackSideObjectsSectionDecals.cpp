/*
 * Keeps a map from texture to decal buffer that the game thread fills and the render thread draws.
 * The constructor finds the material and Create stores the vertex declaration; both are handed to
 * a buffer at the moment GetBuffer makes it, so they must be in place before the first request.
 * Each view then runs ResetTris, the callers' triangles and SubmitVerts, which queue work on the
 * buffers, and RenderThreadRender walks the same map under the mutex. The tunables are static,
 * shared by every instance and exposed during static initialisation.
 */
#include "game/track/TrackSideObjectsSectionDecals.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeRenderContext.h"

// Stays above the registrar object: statics of one source file are initialised in order of
// definition, and the registrar hands out addresses of these fields.
TrackSideObjectsSectionDecals::Settings TrackSideObjectsSectionDecals::ms_settings;

namespace
{
struct SectionDecalsRegistrar
{
    SectionDecalsRegistrar()
    {
        KeExposedVarsManager* m = KeExposedVarsManager::GetInstance();
        // With no manager yet, nothing is exposed and the settings keep the defaults from the
        // header.
        if (!m)
            return;
        TrackSideObjectsSectionDecals::Settings& s = TrackSideObjectsSectionDecals::ms_settings;
        const char* g = "Game/Track/";
        m->ExposeBool(g, "Disable Decal Prim Call Only", &s.m_disableDraw, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "TSO Body Damping Min", &s.m_fBodyDampingMin, 0.0f, 1.0f, 0.01f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Shadow Decal Max Dist", &s.m_fMaxDist, 0.0f, 1000.0f, 1.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Shadow Decal Fade Dist", &s.m_fFadeDist, 0.0f, 100.0f, 1.0f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Decal Lod Bias", &s.m_fLodBias, -10.0f, 10.0f, 0.1f, 0, nullptr, nullptr, nullptr);
    }
};
const SectionDecalsRegistrar g_sectionDecalsRegistrar;

// The decal shader declares its texture bias as the pixel stage's local
// register 0 ("m_lodBias"); other pass shaders leave it out.
unsigned int FindLodBias(const KeRenderMaterial& material, unsigned int pass)
{
    // The result is an index into the constant table, not a register number. With entries
    // global/register 0, local/register 3, local/register 0 the loop passes over the first two and
    // returns 2. A missing pass, shader, definition or table gives 0xFFFFFFFF, as does a table
    // without a match.
    const KeRenderMaterial::Pass* p = material.GetPass(pass);
    if (!p || !p->m_shader || !p->m_shader->GetDef())
        return 0xFFFFFFFFu;
    const KeRenderShaderConstantTable* table = p->m_shader->GetDef()->GetConstantTable(KeRenderShaderDef::k_stagePixel);
    for (unsigned int i = 0; table && i < table->m_entryCount; ++i)
    {
        const KeRenderShaderConstantTable::Entry& entry = table->m_pEntries[i];
        if (!entry.IsGlobal() && entry.GetDeclaredRegister() == 0)
            return i;
    }
    return 0xFFFFFFFFu;
}
}  // namespace

TrackSideObjectsSectionDecals::TrackSideObjectsSectionDecals()
{
    if (g_pKeResourceManager)
        m_material = g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderMaterial>(k_MATERIAL_NAME);
}

TrackSideObjectsSectionDecals::~TrackSideObjectsSectionDecals()
{
    // Waits for a draw in progress, since RenderThreadRender holds this mutex while it walks the
    // entries.
    KeCoreMutexLock lock(m_mutex);
    for (unsigned int i = 0; i < m_buffers.GetCount(); ++i)
    {
        // The entry holds the buffer by value: it goes as a whole once the
        // tasks queued on the buffer have run.
        BufferEntry* entry = m_buffers[i].m_value;
        if (!entry)
            continue;
        // The task is given the entry pointer and captures nothing of this object, so it can run
        // after the destructor has returned. Without a render manager there is no queue to wait
        // for, and the entry is deleted at once.
        if (g_pRenderManager)
            g_pRenderManager->AddTaskStatic<BufferEntry*>(
                [](KeRenderContext&, BufferEntry** e) {
                    if (e)
                        KeCoreAllocator::Delete(*e);
                },
                entry);
        else
            KeCoreAllocator::Delete(entry);
    }
    m_buffers.IntDeleteAll();
    m_material = nullptr;
    m_declaration = nullptr;
}

void TrackSideObjectsSectionDecals::Create(KeRenderVertexDeclaration* declaration)
{
    m_declaration = declaration;
}

TrackSideObjectsSectionDecals::BufferEntry* TrackSideObjectsSectionDecals::GetBuffer(KeRenderTexture* texture,
                                                                                      unsigned int capacityTris,
                                                                                      unsigned int passFlag)
{
    if (const auto* found = m_buffers.Find(texture))
        return found->m_value;
    // Held until the return, so the render thread cannot meet the entry between its insertion and
    // the end of its setup. The lookup above goes without the lock because insertions happen on
    // this same thread.
    KeCoreMutexLock lock(m_mutex);
    BufferEntry* entry = KeCoreAllocator::New<BufferEntry>();
    if (!entry)
        return nullptr;
    // 0xFFFFFFFF means the map did not take the entry. It is deleted here because nothing else
    // would own it, and callers must be ready for null.
    if (m_buffers.Insert(texture, entry) == 0xFFFFFFFFu)
    {
        KeCoreAllocator::Delete(entry);
        return nullptr;
    }
    // A buffer whose material could not be instanced draws nothing but still
    // takes part in every view, so that the counts stay right.
    entry->m_buffer.Create(texture, m_declaration.Get(), m_material.Get(), capacityTris,
                           KeRenderBlendState(k_BLEND_STATE), 1);
    entry->m_lodBiasPending = 1;
    entry->m_frameVertices = 0;
    entry->m_peakVertices = 0;
    entry->m_passFlag = passFlag;
    return entry;
}

void TrackSideObjectsSectionDecals::ResetTris()
{
    // Entries are used without a null check because GetBuffer inserts only ones that were
    // allocated.
    for (unsigned int i = 0; i < m_buffers.GetCount(); ++i)
    {
        // The count drops to 0 at once on the game thread, while the buffer itself is emptied by
        // queued work. The peak is left alone, so it outlasts the view.
        m_buffers[i].m_value->m_frameVertices = 0;
        m_buffers[i].m_value->m_buffer.QueueReset();
    }
}

void TrackSideObjectsSectionDecals::SubmitVerts()
{
    for (unsigned int i = 0; i < m_buffers.GetCount(); ++i)
        m_buffers[i].m_value->m_buffer.QueueSubmit();
}

void TrackSideObjectsSectionDecals::RenderThreadRender(KeRenderContext& context,
                                                       const KeSceneNodeRenderContext& renderContext)
{
    // Only drawing stops here; buffers are still reset and submitted, so their queued work carries
    // on as usual.
    if (ms_settings.m_disableDraw)
        return;
    KeCoreMutexLock lock(m_mutex);
    for (unsigned int i = 0; i < m_buffers.GetCount(); ++i)
    {
        BufferEntry& entry = *m_buffers[i].m_value;
        KeRenderMaterial* material = entry.m_buffer.GetMaterial();
        // The flag stays set while the buffer has no material, and is cleared after one write. A
        // later change of the setting therefore reaches only buffers whose bias is still pending.
        if (entry.m_lodBiasPending && material)
        {
            const float b = ms_settings.m_fLodBias;
            const KeVector4 bias(b, b, b, b);
            // The index is looked up for each pass because each pass has its own shader and so its
            // own constant table.
            for (unsigned int pass = 0; pass < material->GetPassCount(); ++pass)
                material->RenderThreadSetConstant(context, KeRenderShaderDef::k_stagePixel,
                                                  FindLodBias(*material, pass), &bias, 1, 0, pass);
            entry.m_lodBiasPending = 0;
        }
        const unsigned int pass = renderContext.GetShaderPass(entry.m_passFlag ? 0.0f : -1.0f);
        entry.m_buffer.RenderThreadRender(context, pass, nullptr);
    }
}

/*
 * Runs the life of one effect's sprites, from random spawning to quads ready for drawing. Each
 * Update derives the emitter's velocity, spawns the sprites that are due, then ages, moves and
 * bounds them and sends a small state message to the render thread. UpdateRenderBuffer separately
 * packs the live sprites into bytes, which a render task expands into six vertices per sprite. The
 * two threads meet through these queued messages: m_sprites and the timers belong to the game
 * side, m_render and the vertex contents to the render side. Emitters share one random generator,
 * so their order of updating affects what each draws.
 */
#include "engine/particle/KeParticleEmitter.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/particle/KeParticleManager.h"
#include "engine/render/KeRenderManager.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

namespace
{
KeCoreRandom SeededFromClock()
{
    KeCoreRandom random;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    random.init_genrand(unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
    return random;
}

// The neutral value for both colour multipliers: scaling by 1 leaves the definition's colours and
// fade rates as drawn.
const KeCoreColourF32T<0, 1, 2, 3> k_white(1.0f, 1.0f, 1.0f, 1.0f);

// Atomic, so emitters constructed on different threads still get distinct serials. The first
// emitter gets 1.
std::atomic<uint64_t> g_uNextSerial{1};

// Corner table of the six vertices of a quad (triangles 0-1-2 and 3-4-5): the
// offset multipliers and which rectangle edge gives u and v (0 left/top, 1
// right/bottom).
const float k_OFFSET_MUL_X[6] = {-1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f};
const float k_OFFSET_MUL_Y[6] = {-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
// These index m_textureRect directly. The negative X side takes the right edge and the negative Y
// side the bottom edge, so vertex 0 at (-1, -1) gets elements 2 and 3, and vertex 1 at (1, 1) gets
// 0 and 1.
const unsigned int k_CORNER_U[6] = {2, 0, 2, 2, 0, 0}; // index into left, top, right, bottom
const unsigned int k_CORNER_V[6] = {3, 1, 1, 3, 3, 1};
} // namespace

KeCoreRandom KeParticleEmitter::ms_Random = SeededFromClock();

KeParticleEmitter::KeParticleEmitter()
    : m_matrix(KeMatrix4Identity), m_velocity(0.0f, 0.0f, 0.0f, 0.0f), m_velocityGiven(0), m_stopTimer(0.0f),
      m_spawnTimer(0.0f), m_velocityScale(1.0f), m_sizeScale(1.0f), m_rateScale(1.0f), m_colourScale(k_white),
      m_spaceMode(KeParticleSprite::k_spaceWorld), m_fadeScale(k_white), m_growthScale(1.0f),
      m_pRenderBuffer(nullptr), m_render{}, m_sphere(0.0f, 0.0f, 0.0f, 0.0f), m_previousMatrix(KeMatrix4Identity),
      m_enabled(0), m_uploadDue(0), m_emissionLeft(0.0f), m_uSerial(g_uNextSerial.fetch_add(1))
{
    // Registration comes after every member is initialised, the serial included, because the
    // manager orders its sets by that serial.
    if (g_pKeParticleManager)
        g_pKeParticleManager->RegisterEmitter(this);
}

KeParticleEmitter::~KeParticleEmitter()
{
    // Unregistering comes first, while the members are still intact, so the manager cannot reach a
    // half-destroyed emitter.
    if (g_pKeParticleManager)
        g_pKeParticleManager->UnRegisterEmitter(this);
    // Its creation and reserve tasks may still be queued.
    RenderBuffer::DestroyAfterQueuedTasks(m_pRenderBuffer);
    m_pRenderBuffer = nullptr;
    m_definition = nullptr;
}

void KeParticleEmitter::Create(KeCoreRefPtr<KeParticleEmitterDef> definition)
{
    m_velocityGiven = 0;
    m_enabled = 0;
    // A refused definition becomes null, which the other methods accept: ReserveSpace returns
    // early and Update spawns nothing.
    m_definition = definition && definition->IsSound() ? definition : KeCoreRefPtr<KeParticleEmitterDef>();
    m_matrix = KeMatrix4Identity;
    ReserveSpace();
}

// Asking for the state already held does nothing, so retrigger is ignored on an emitter that is
// already enabled; call ReTrigger for that. A new emitter has no emission time left, so enabling
// it without a retrigger spawns nothing.
void KeParticleEmitter::SetEnabled(unsigned int enable, unsigned int retrigger)
{
    if (m_enabled == enable)
        return;
    m_enabled = enable;
    if (!enable)
        return;
    if (g_pKeParticleManager)
        g_pKeParticleManager->AddActiveEmitter(this);
    // Place m_matrix before enabling. A move made between this call and the next Update counts as
    // motion: 100 units with a step of 0.02 s gives a velocity of 5000.
    m_previousMatrix = m_matrix;
    if (retrigger)
        ReTrigger();
}

void KeParticleEmitter::ReTrigger()
{
    // A zero timer makes a sprite due in the very next update.
    m_spawnTimer = 0.0f;
    const float draw = m_definition ? m_definition->m_emitTime.Draw(ms_Random) : 0.0f;
    // Zero is reserved for "time used up", so a drawn 0 is stored as -1. Positive values count
    // down, and a missing definition also gives -1.
    m_emissionLeft = draw == 0.0f ? -1.0f : draw;
}

void KeParticleEmitter::Reset()
{
    m_sprites.SetCount(0);
    // Forces one upload even though the array is now empty, so that the render thread receives a
    // count of 0.
    m_uploadDue = 1;
    m_sphere = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    SendRenderState();
}

void KeParticleEmitter::ReleaseDefinition()
{
    // The emitter is not taken out of the active set here; the next Update does that once it finds
    // it disabled with no sprites.
    m_enabled = 0;
    m_emissionLeft = 0.0f;
    // Sprites go before the definition, since UpdateSprites hands the definition to each live
    // sprite.
    m_sprites.SetCount(0);
    m_sphere = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    m_definition = nullptr;
    m_uploadDue = 0;
    SendRenderState();
    if (m_pRenderBuffer && g_pRenderManager)
        g_pRenderManager->AddTask(m_pRenderBuffer, &RenderBuffer::RenderThreadReleaseMaterial);
}

// Only ever grows the sprite array. Update calls it on every enabled step, so a failed allocation
// is tried again on the next one. With a rate of 100, a longest life of 2.5 s, no fade and a
// multiplier of 1, it asks for 250 sprites and so 500 slots.
void KeParticleEmitter::ReserveSpace()
{
    const KeParticleEmitterDef* d = m_definition.Get();
    if (!d)
        return;
    // The most sprites alive at once: the rate times the longest life, or times
    // the longest fade-out when fading can end a sprite later than its life.
    float a = d->m_spawnRate.m_max * d->m_life.m_max;
    const float fadeMinAlpha = d->m_colourFade.m_min.Alpha();
    if (fadeMinAlpha > 0.0f)
    {
        // Highest starting alpha over slowest fade gives the longest fade-out: alpha 1 fading at
        // 0.25 lasts 4 s, so a rate of 100 needs 400 sprites, even if the longest life is 2.5 s.
        const float b = d->m_spawnRate.m_max * (d->m_colour.m_max.Alpha() / fadeMinAlpha);
        if (b > a)
            a = b;
    }
    const float product = std::ceil(a) * d->m_containerSizeMul;
    const float half = float(k_maxSprites / 2);
    // The range is checked before the cast, because converting an oversized float to an integer is
    // undefined. Negative and NaN products give 0; large ones stop at 8192, which doubles to
    // k_maxSprites.
    const uint32_t n = product > 0.0f ? (product < half ? uint32_t(product) : k_maxSprites / 2) : 0u;
    const uint32_t wanted = 2u * n;
    if (m_sprites.GetCapacity() < wanted && !m_sprites.GrowTo(wanted))
        return;
    // The upload room of a full array, so uploads never regrow (and copy) it as
    // the sprites come in.
    if (!m_uploadScratch.GrowTo(GetUploadSize(wanted)))
        return;
    if (!m_pRenderBuffer)
    {
        m_pRenderBuffer = KeCoreAllocator::New<RenderBuffer>();
        if (m_pRenderBuffer)
            m_pRenderBuffer->Create(d->m_material.Get(), wanted);
    }
    else
    {
        m_pRenderBuffer->Reserve(wanted);
    }
}

// The order matters: velocity first because new sprites may inherit it, spawning next, then the
// sprite step, so a sprite spawned now also advances by the full dt. The stop timer runs last, so
// the update in which it expires can still spawn.
void KeParticleEmitter::Update(float dt)
{
    if (!m_velocityGiven)
    {
        // Reciprocal of the step taken once; a zero step leaves the emitter still.
        m_velocity = dt == 0.0f ? KeVector4(0.0f, 0.0f, 0.0f, 0.0f) : (m_matrix.r[3] - m_previousMatrix.r[3]) * (1.0f / dt);
    }
    // Recorded even when the velocity is given, so that going back to a derived velocity measures
    // one step only.
    m_previousMatrix = m_matrix;

    if (m_enabled && m_definition)
    {
        ReserveSpace();
        unsigned int spawn = 1;
        if (m_emissionLeft > 0.0f)
        {
            m_emissionLeft -= dt;
            if (m_emissionLeft <= 0.0f)
            {
                // Must be exactly 0. With 0.01 s left and a step of 0.016 s the remainder is
                // -0.006, which the test below would take for endless emission. m_enabled stays
                // set, so the emitter remains active.
                m_emissionLeft = 0.0f;
                spawn = 0;
            }
        }
        if (spawn && m_emissionLeft != 0.0f)
        {
            // The timer carries its remainder between updates, which keeps the rate independent of
            // the frame time. From 0, with a step of 0.125 s and a rate of 16, it goes -0.125,
            // -0.0625, 0, 0.0625: three sprites, and the next is due in 0.0625 s.
            m_spawnTimer -= dt;
            // However high the rate, one update spawns at most a full array (the
            // rest of the due time is forgiven), so it always ends.
            uint32_t budget = m_sprites.GetCapacity() + 1u;
            while (m_spawnTimer <= 0.0f)
            {
                if (budget-- == 0)
                {
                    m_spawnTimer = 0.0f;
                    break;
                }
                SpawnSprite();
                const float r = m_definition->m_spawnRate.Draw(ms_Random) * m_rateScale;
                // Written as a negation so that NaN leaves the loop too. A zero rate would divide
                // by zero, and a negative one would push the timer further down.
                if (!(r > 0.0f))
                    break;
                m_spawnTimer += 1.0f / r;
            }
        }
    }

    // Counted after spawning but before deaths, so the update in which the last sprite dies still
    // marks an upload and the render thread learns that none are left.
    const unsigned int before = m_sprites.GetCount();
    UpdateSprites(dt);
    if (!m_enabled && m_sprites.GetCount() == 0)
    {
        if (g_pKeParticleManager)
            g_pKeParticleManager->RemoveActiveEmitter(this);
        m_sphere = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    if (before != 0)
        m_uploadDue = 1;
    if (m_stopTimer > 0.0f)
    {
        m_stopTimer -= dt;
        if (m_stopTimer <= 0.0f)
        {
            m_stopTimer = 0.0f;
            // Clears the switch directly. The check for leaving the active set has already run, so
            // removal waits for a later update with no sprites left.
            m_enabled = 0;
        }
    }
}

void KeParticleEmitter::SpawnSprite()
{
    const KeParticleEmitterDef* d = m_definition.Get();
    const unsigned int index = m_sprites.GetCount();
    // A full array drops the sprite before any random draw is made. The capacity test also keeps
    // SetCount within the reserved room.
    if (!d || index >= m_sprites.GetCapacity() || !m_sprites.SetCount(index + 1))
        return;
    KeParticleSprite& s = m_sprites[index];
    KeCoreRandom& random = ms_Random;
    const KeVector4& X = m_matrix.r[0];
    const KeVector4& Y = m_matrix.r[1];
    const KeVector4& Z = m_matrix.r[2];

    // The order of the draws below is part of the data's contract: a seeded
    // generator gives the same effect every run.
    s.m_spaceMode = m_spaceMode;
    s.m_localPosition = m_spaceMode == KeParticleSprite::k_spaceWorld ? m_matrix.r[3] : KeVector4(0, 0, 0, 0);
    s.m_localPosition = s.m_localPosition + X * d->m_offsetX.Draw(random);
    s.m_localPosition = s.m_localPosition + Y * d->m_offsetY.Draw(random);
    s.m_localPosition = s.m_localPosition + Z * d->m_offsetZ.Draw(random);
    s.m_rotation = d->m_rotation.Draw(random);
    // One size draw serves both dimensions: size 2, aspect 0.5 and scale 1 give a width of 2 and a
    // height of 1.
    const float size = d->m_size.Draw(random);
    s.m_width = m_sizeScale * size;
    s.m_height = m_sizeScale * size * d->m_aspect.Draw(random);
    const float vx = d->m_velocityX.Draw(random);
    const float vy = d->m_velocityY.Draw(random);
    const float vz = d->m_velocityZ.Draw(random);
    if (m_spaceMode == KeParticleSprite::k_spaceWorld)
    {
        // Drawn in world space only, so changing m_spaceMode shifts the later draws in the random
        // sequence. m_velocityScale does not affect the inherited part.
        const float inherit = d->m_inheritVelocity.Draw(random);
        s.m_velocity = (X * vx + Y * vy + Z * vz) * m_velocityScale + m_velocity * inherit;
    }
    else
    {
        s.m_velocity = KeVector4(vx, vy, vz, 0.0f) * m_velocityScale;
    }
    const KeCoreColourF32T<0, 1, 2, 3> colour = d->m_colour.Draw(random);
    s.m_colour = KeCoreColourF32T<0, 1, 2, 3>(colour.Red() * m_colourScale.Red(), colour.Green() * m_colourScale.Green(),
                                              colour.Blue() * m_colourScale.Blue(),
                                              colour.Alpha() * m_colourScale.Alpha());
    s.m_life = d->m_life.Draw(random);
    s.m_age = 0.0f;
    s.m_growth = d->m_growth.Draw(random) * m_growthScale;
    const KeCoreColourF32T<0, 1, 2, 3> fade = d->m_colourFade.Draw(random);
    s.m_colourFade[0] = fade.Red() * m_fadeScale.Red();
    s.m_colourFade[1] = fade.Green() * m_fadeScale.Green();
    s.m_colourFade[2] = fade.Blue() * m_fadeScale.Blue();
    s.m_colourFade[3] = fade.Alpha() * m_fadeScale.Alpha();
    s.m_spin = d->m_spin.Draw(random);
    s.m_drag = d->m_drag.Draw(random);
    s.m_verticalAcceleration = d->m_verticalAcceleration.Draw(random);
    const uint32_t width = d->m_sheetWidth;
    const uint32_t height = d->m_sheetHeight;
    // A sheet with a single column or row consumes no random number for it, so changing the sheet
    // size can also shift later draws.
    const uint32_t column = width >= 2 ? random.genrand_u32() % width : 0u;
    const uint32_t row = height >= 2 ? random.genrand_u32() % height : 0u;
    // The rectangle covers one cell as left, top, right, bottom: column 1 of a sheet 4 wide spans
    // 0.25 to 0.5.
    s.m_textureRect[0] = float(column) / float(width);
    s.m_textureRect[1] = float(row) / float(height);
    s.m_textureRect[2] = s.m_textureRect[0] + 1.0f / float(width);
    s.m_textureRect[3] = s.m_textureRect[1] + 1.0f / float(height);
    // A zero step fills in what is derived from the spawn values, such as m_position, which is not
    // set above. The result can be ignored because UpdateSprites removes dead sprites.
    s.Update(0.0f, d, m_matrix);
}

void KeParticleEmitter::UpdateSprites(float dt)
{
    m_sphere = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    const float H = 3.4028235e37f;
    // The box starts inside out, so the first live sprite replaces both corners.
    KeVector4 lo(H, H, H, 0.0f);
    KeVector4 hi(-H, -H, -H, 0.0f);
    float biggest = 0.0f;
    const KeParticleEmitterDef* d = m_definition.Get();
    unsigned int i = 0;
    while (i < m_sprites.GetCount())
    {
        KeParticleSprite& s = m_sprites[i];
        if (!s.Update(dt, d, m_matrix))
        {
            // The last sprite takes the dead one's place; nothing depends on order.
            const unsigned int last = m_sprites.GetCount() - 1;
            if (i != last)
                s = m_sprites[last];
            // The index stays put after a removal, so the sprite moved into this slot gets its own
            // step instead of being skipped.
            m_sprites.SetCount(last);
            continue;
        }
        const KeVector4& p = s.m_position;
        lo = KeVector4(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z), 0.0f);
        hi = KeVector4(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z), 0.0f);
        biggest = std::fmax(biggest, std::fmax(s.m_width, s.m_height));
        ++i;
    }
    if (m_sprites.GetCount() > 0)
    {
        // m_width and m_height reach from the centre to an edge, so the padding uses them whole.
        // One sprite of 1 by 1 gives a radius of about 1.73, enough for a rotated corner at about
        // 1.41.
        lo = lo - KeVector4(biggest, biggest, biggest, 0.0f);
        hi = hi + KeVector4(biggest, biggest, biggest, 0.0f);
        const KeVector4 half = (hi - lo) * 0.5f;
        const KeVector4 centre = (lo + hi) * 0.5f;
        m_sphere = KeVector4(centre.x, centre.y, centre.z,
                             std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z));
    }
    // Sent for an empty emitter too, so the render copy of the sphere shrinks to zero with it.
    SendRenderState();
}

void KeParticleEmitter::SendRenderState()
{
    UpdateMessage message = {};
    message.m_sphere = m_sphere;
    message.m_position = m_matrix.r[3];
    message.m_selfLit = m_definition ? m_definition->m_selfLit : 0u;
    message.m_bloom = m_definition ? m_definition->m_bloom : 0u;
    // Without a render manager there is no queue, so the state is stored at once.
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr(this, &KeParticleEmitter::RenderThreadUpdate, &message, sizeof(message));
    else
        m_render = message;
}

void KeParticleEmitter::RenderThreadUpdate(KeRenderContext&, UpdateMessage* message)
{
    if (message)
        m_render = *message;
}

void KeParticleEmitter::BuildUpload(uint8_t* out) const
{
    const uint32_t n = m_sprites.GetCount();
    std::memcpy(out, &n, 4);
    // Three blocks follow the count: 36-byte vertices, 4-byte rotations, 16-byte rectangles. For
    // two sprites they start at bytes 4, 76 and 84, and the message ends at 116. ExpandSprites
    // must compute the same offsets.
    uint8_t* templates = out + 4;
    uint8_t* rotations = templates + size_t(n) * sizeof(KeParticleVertex_PosColNormUvUv);
    uint8_t* rectangles = rotations + size_t(n) * 4u;
    // A share of the sprite's height added to y. As the height runs from centre to edge, a value
    // of 1 puts the lower edge of an unrotated sprite at its position.
    const float raise = m_definition ? m_definition->m_spriteOffsetMul : 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        const KeParticleSprite& s = m_sprites[i];
        KeParticleVertex_PosColNormUvUv v;
        v.m_position[0] = s.m_position.x;
        v.m_position[1] = s.m_position.y + raise * s.m_height;
        v.m_position[2] = s.m_position.z;
        v.m_position[3] = 1.0f;
        // Placeholders: ExpandSprites sets the coordinates for each corner and turns the plain
        // width and height below into signed, rotated offsets.
        v.m_uv[0] = 0.0f;
        v.m_uv[1] = 0.0f;
        v.m_colour = s.m_colour.GetAll();
        v.m_offset[0] = s.m_width;
        v.m_offset[1] = s.m_height;
        std::memcpy(templates + size_t(i) * sizeof(v), &v, sizeof(v));
        std::memcpy(rotations + size_t(i) * 4u, &s.m_rotation, 4);
        std::memcpy(rectangles + size_t(i) * 16u, s.m_textureRect, 16);
    }
}

// If the scratch room cannot be had, m_uploadDue stays set and the next call tries again.
void KeParticleEmitter::UpdateRenderBuffer()
{
    if (m_uploadDue == 0)
        return;
    const uint32_t size = GetUploadSize(m_sprites.GetCount());
    // Only the room is needed: BuildUpload writes every byte of the message, so
    // counting the bytes in (which clears each new one, and each dropped one
    // when the count falls) would only repeat that work every frame.
    if (!m_uploadScratch.GrowTo(size))
        return;
    uint8_t* upload = m_uploadScratch.GetData();
    BuildUpload(upload);
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr(this, &KeParticleEmitter::RenderThreadUpdateBuffers,
                                        static_cast<const void*>(upload), size);
    --m_uploadDue;
}

void KeParticleEmitter::RenderThreadUpdateBuffers(KeRenderContext& context, void* message)
{
    if (!message || !m_pRenderBuffer)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(message);
    uint32_t n = 0;
    std::memcpy(&n, bytes, 4);
    // Never more than the stream holds: the reservation is the capacity.
    const uint32_t fit = m_pRenderBuffer->GetVertexCapacity() / 6u;
    // Six vertices per sprite: room for 600 vertices draws at most 100 sprites, and any beyond
    // that are left out of this upload.
    const uint32_t drawn = n < fit ? n : fit;
    if (drawn == 0)
    {
        m_pRenderBuffer->RenderThreadGetVerts(context, 0);
        return;
    }
    KeParticleVertex_PosColNormUvUv* out =
        static_cast<KeParticleVertex_PosColNormUvUv*>(m_pRenderBuffer->RenderThreadGetVerts(context, 6u * drawn));
    // Without vertex memory there is nothing to hand back, so RenderThreadReturnVerts is called
    // only after a successful get, with the same count.
    if (!out)
        return;
    ExpandSprites(bytes, drawn, out);
    m_pRenderBuffer->RenderThreadReturnVerts(context, 6u * drawn);
}

void KeParticleEmitter::ExpandSprites(const uint8_t* upload, uint32_t count, KeParticleVertex_PosColNormUvUv* out)
{
    // The block offsets come from the message's own count, not from the number drawn. Drawing 2 of
    // 3 sprites, the rotations start at byte 112; using 2 would look at byte 76, inside the third
    // vertex.
    uint32_t n = 0;
    std::memcpy(&n, upload, 4);
    if (count > n)
        count = n;
    const uint8_t* templates = upload + 4;
    const uint8_t* rotations = templates + size_t(n) * sizeof(KeParticleVertex_PosColNormUvUv);
    const uint8_t* rectangles = rotations + size_t(n) * 4u;
    for (uint32_t i = 0; i < count; ++i)
    {
        KeParticleVertex_PosColNormUvUv base;
        std::memcpy(&base, templates + size_t(i) * sizeof(base), sizeof(base));
        float rotation = 0.0f;
        std::memcpy(&rotation, rotations + size_t(i) * 4u, 4);
        float rect[4];
        std::memcpy(rect, rectangles + size_t(i) * 16u, 16);
        const float c = std::cos(rotation);
        const float s = std::sin(rotation);
        for (unsigned int k = 0; k < 6; ++k)
        {
            KeParticleVertex_PosColNormUvUv v = base;
            const float ox = base.m_offset[0] * k_OFFSET_MUL_X[k];
            const float oy = base.m_offset[1] * k_OFFSET_MUL_Y[k];
            // A plain 2D rotation about the sprite's centre: a corner at (2, 1) turned by a
            // quarter circle becomes (-1, 2). All six vertices keep the centre as their position
            // and differ only in offset and texture coordinates.
            v.m_offset[0] = ox * c - oy * s;
            v.m_offset[1] = oy * c + ox * s;
            v.m_uv[0] = rect[k_CORNER_U[k]];
            v.m_uv[1] = rect[k_CORNER_V[k]];
            out[6u * i + k] = v;
        }
    }
}

void KeParticleEmitter::RenderThreadRender(KeRenderContext& context, unsigned int pass) const
{
    // There is no buffer until ReserveSpace has succeeded with a definition, and until then
    // nothing is drawn.
    if (m_pRenderBuffer)
        m_pRenderBuffer->RenderThreadRender(context, pass);
}

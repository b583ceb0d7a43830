/*
 * Lays strips of vertex pairs, left then right, fades them with age and hands them to a draw
 * buffer picked by texture id. UpdateWheel writes the newest pair into the wheel's head segment,
 * and older segments hang behind it through m_pNext. Update walks those chains twice: DecayWheel
 * fades them and cuts off finished tails, then what remains is drawn. Until Create succeeds the
 * wheel count is zero, so the wheel calls do nothing.
 */
#include "engine/scene/KeSceneEffectSkidMarks.h"

#include "engine/scene/KeSceneEffectSkidMarksBuffer.h"

#include <cmath>
#include <new>

std::atomic<bool> KeSceneEffectSkidMarks::ms_alwaysLay(false);

// White with alpha in the top byte, truncated rather than rounded: 0.5 gives 127, so 0x7FFFFFFF.
uint32_t InternalSkidMarkSegment::PackColour(float alpha)
{
    const float a = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    return 0x00FFFFFFu | (uint32_t(int(a * 255.0f)) << 24);
}

// Writes the pair at m_uVertexCount but does not advance the count; UpdateWheel does that
// afterwards.
void InternalSkidMarkSegment::OnAddWidth(const KeVector4& right, const KeVector4& normal, const KeVector4& left,
                                         float width, unsigned int, float alpha)
{
    if (m_uVertexCount + 2 > m_uCapacity)
        return;
    KeSceneSkidMarkVertex& l = m_vertices[m_uVertexCount];
    KeSceneSkidMarkVertex& r = m_vertices[m_uVertexCount + 1];
    float v = 0.0f;
    if (m_uVertexCount >= 2)
    {
        // The texture repeats once per width of travel along the strip.
        const KeVector4& before = m_vertices[m_uVertexCount - 2].m_position;
        const KeVector4 step(left.x - before.x, left.y - before.y, left.z - before.z, 0.0f);
        // Measured along the left edge: with a width of 0.2, a step of 0.1 adds 0.5 to v. A width
        // of 0 keeps v unchanged instead of dividing by it.
        v = m_vertices[m_uVertexCount - 2].m_v + (width > 0.0f ? step.Length3() / width : 0.0f);
    }
    const KeVector4 n(normal.x, normal.y, normal.z, 1.0f);
    l.m_position = KeVector4(left.x, left.y, left.z, 1.0f);
    r.m_position = KeVector4(right.x, right.y, right.z, 1.0f);
    l.m_normal = n;
    r.m_normal = n;
    l.m_u = 0.0f;
    r.m_u = 1.0f;
    l.m_v = v;
    r.m_v = v;
    l.m_colour = r.m_colour = PackColour(alpha);
    l.m_alpha = r.m_alpha = alpha;
}

// Copies the last pair of the previous segment, v and alpha included, so the two segments meet
// without a gap and the texture runs on.
void InternalSkidMarkSegment::OnContinueFrom(KeSceneSkidMarkSegment* previous)
{
    if (!previous || previous->m_uVertexCount < 2)
        return;
    m_vertices[0] = previous->m_vertices[previous->m_uVertexCount - 2];
    m_vertices[1] = previous->m_vertices[previous->m_uVertexCount - 1];
}

// Returns 1 when the segment can be recycled. A threshold of 0 forces that even if some vertices
// are still visible.
unsigned int InternalSkidMarkSegment::OnSetAlpha(float threshold, float timeStep)
{
    unsigned int anyLeft = 0;
    for (uint32_t i = 0; i < m_uVertexCount; ++i)
    {
        KeSceneSkidMarkVertex& v = m_vertices[i];
        // Vertices at or below the threshold stay put, so marks laid faint start fading later than
        // dark ones.
        if (v.m_alpha > threshold)
            v.m_alpha -= 4.0f * timeStep;
        if (v.m_alpha < 0.0f)
            v.m_alpha = 0.0f;
        v.m_colour = PackColour(v.m_alpha);
        if (v.m_alpha > 0.0f)
            anyLeft = 1;
    }
    return m_uVertexCount == 0 || threshold == 0.0f || !anyLeft ? 1u : 0u;
}

void InternalSkidMarkSegment::OnRender(KeCoreMap<unsigned int, KeSceneEffectSkidMarksBuffer*>& buffers)
{
    // Two pairs are the least that span a quad.
    if (buffers.GetCount() == 0 || m_uVertexCount < 4)
        return;
    auto* pair = buffers.Find(m_uTextureId);
    // A texture id with no entry falls back to the first buffer in the map.
    KeSceneEffectSkidMarksBuffer* buffer = pair ? pair->m_value : buffers[0].m_value;
    if (buffer)
        buffer->AddStrip(m_uVertexCount, m_vertices, sizeof(KeSceneSkidMarkVertex));
}

KeSceneEffectSkidMarks::KeSceneEffectSkidMarks()
    : m_pWheels(nullptr), m_uWheelCount(0), m_pBuffers(nullptr), m_pSegments(nullptr), m_uSegmentCount(0)
{
}

KeSceneEffectSkidMarks::~KeSceneEffectSkidMarks()
{
    FreeBlocks();
}

// Does not touch m_pool, so a caller that carries on must Init it again, as Create does on both
// its paths.
void KeSceneEffectSkidMarks::FreeBlocks()
{
    delete[] m_pWheels;
    m_pWheels = nullptr;
    m_uWheelCount = 0;
    delete[] m_pSegments;
    m_pSegments = nullptr;
    m_uSegmentCount = 0;
}

unsigned int KeSceneEffectSkidMarks::Create(unsigned int wheels,
                                            KeCoreMap<unsigned int, KeSceneEffectSkidMarksBuffer*>* map,
                                            unsigned int segments)
{
    m_pBuffers = map;
    FreeBlocks();
    m_pSegments = segments ? new (std::nothrow) InternalSkidMarkSegment[segments] : nullptr;
    m_pWheels = wheels ? new (std::nothrow) Wheel[wheels] : nullptr;
    if ((segments && !m_pSegments) || (wheels && !m_pWheels))
    {
        FreeBlocks();
        m_pool.Init(nullptr, 0);
        return 0;
    }
    m_uSegmentCount = segments;
    m_uWheelCount = wheels;
    m_pool.Init(m_pSegments, segments);
    // new[] leaves these records unset, and Reset passes their segment pointers to the pool, so
    // they must be cleared first.
    for (uint32_t w = 0; w < wheels; ++w)
        m_pWheels[w] = {nullptr, 0};
    Reset();
    return 1;
}

void KeSceneEffectSkidMarks::Reset()
{
    for (uint32_t w = 0; w < m_uWheelCount; ++w)
    {
        m_pool.Return(m_pWheels[w].m_pSegment);
        m_pWheels[w] = {nullptr, 0};
    }
}

void KeSceneEffectSkidMarks::UpdateWheel(int wheel, float alpha, unsigned int textureId, float width,
                                         const KeVector4& position, const KeVector4& side, const KeVector4& normal)
{
    if (m_pool.GetTotal() == 0 || wheel < 0 || uint32_t(wheel) >= m_uWheelCount)
        return;
    Wheel& record = m_pWheels[wheel];
    if (m_pBuffers)
    {
        auto* pair = m_pBuffers->Find(textureId);
        // This comes before the test below, so on such a surface even an alpha of 0 lays a mark.
        if (pair && pair->m_value && (pair->m_value->GetFullAlpha() || ms_alwaysLay.load()))
            alpha = 1.0f;
    }
    // Written this way round so that NaN ends the strip too. The segment stays on the record, to
    // be faded and drawn.
    if (!(alpha > 0.0f))
    {
        record.m_uActive = 0;
        return;
    }
    const float half = width * 0.5f;
    const KeVector4 left(position.x - side.x * half, position.y - side.y * half, position.z - side.z * half, 1.0f);
    const KeVector4 right(position.x + side.x * half, position.y + side.y * half, position.z + side.z * half, 1.0f);

    KeSceneSkidMarkSegment* s = record.m_pSegment;
    if (!record.m_uActive)
    {
        if (s && s->m_uVertexCount < 2)
            s->m_uVertexCount = 0;
        else
        {
            s = m_pool.GetNew(s, 0);
            if (!s)
                return;
        }
    }
    else
    {
        bool keep = false;
        if (s && (s->m_uTextureId == textureId || s->m_uVertexCount < 2))
        {
            if (s->m_uTextureId != textureId)
                s->m_uVertexCount = 0;
            // Pairs fill the segment exactly; once it is full, the next pair needs another one.
            keep = s->m_uVertexCount < s->m_uCapacity;
        }
        if (!keep)
        {
            s = m_pool.GetNew(s, 1);
            if (!s)
            {
                record.m_uActive = 0;
                return;
            }
        }
    }
    record.m_pSegment = s;
    record.m_uActive = 1;
    s->OnAddWidth(right, normal, left, width, textureId, alpha);
    // Must follow OnAddWidth, which uses the old count as its write position.
    s->m_uVertexCount += 2;
    s->m_uTextureId = textureId;
}

void KeSceneEffectSkidMarks::DecayWheel(int wheel, float timeStep)
{
    if (wheel < 0 || uint32_t(wheel) >= m_uWheelCount)
        return;
    Wheel& record = m_pWheels[wheel];
    const uint32_t total = m_pool.GetTotal();
    const int lo = int(float(total) * 0.7f);
    const int hi = int(float(total) * 0.95f);
    const uint32_t next = m_pool.GetNextSerial();
    // Ages run from 1 (taken last) to total; older segments fade from 70% of the
    // pool's turnover and are gone at 95%.
    KeSceneSkidMarkSegment* previous = record.m_pSegment;
    // Starts behind the head, which may still be growing and is never faded here.
    KeSceneSkidMarkSegment* s = previous ? previous->m_pNext : nullptr;
    while (s)
    {
        int age = int(next) - int(s->m_uSerial);
        // Serials wrap at the pool size: with total 100, next 10 and serial 30, the age is -20 +
        // 100 = 80.
        if (next <= s->m_uSerial)
            age += int(total);
        if (age > lo)
        {
            // Falls from 1 to 0 between lo and hi: for lo 70, hi 95 and age 80 it is 1 - 10/25 =
            // 0.6.
            const float threshold = age < hi && hi > lo ? 1.0f - float(age - lo) / float(hi - lo) : 0.0f;
            if (s->OnSetAlpha(threshold, timeStep))
            {
                // Unlinked before it is returned, so the wheel no longer reaches a recycled
                // segment. Whatever hung behind s leaves the strip with it.
                previous->m_pNext = nullptr;
                m_pool.Return(s);
                return;
            }
        }
        previous = s;
        s = s->m_pNext;
    }
}

void KeSceneEffectSkidMarks::Update(float timeStep)
{
    if (!(timeStep > 0.0f))
        return;
    for (uint32_t w = 0; w < m_uWheelCount; ++w)
        DecayWheel(int(w), timeStep);
    m_pool.Decay();
    if (!m_pBuffers)
        return;
    for (uint32_t w = 0; w < m_uWheelCount; ++w)
        for (KeSceneSkidMarkSegment* s = m_pWheels[w].m_pSegment; s; s = s->m_pNext)
            static_cast<InternalSkidMarkSegment*>(s)->OnRender(*m_pBuffers);
}

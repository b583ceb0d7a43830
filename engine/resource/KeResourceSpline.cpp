/*
 * Packs a spline's points and knots into a chunk whose payload begins with a KeSplineResource, and
 * checks such a payload once its pointers are relocated. The struct comes first, then the points,
 * then the knots. Writer and check share one rule, count + degree + 1 knots, so four points of
 * degree 3 need eight.
 */
#include "engine/resource/KeResourceSpline.h"

#include "engine/core/KeNameHash.h"
#include "engine/core/KeSplineResource.h"
#include "engine/resource/KeResourceBounds.h"
#include "engine/resource/KeResourceChunkWriter.h"

namespace
{
// Field positions taken from the struct itself, so the writer follows the
// reader's layout rather than a copy of it.
template <class Field>
uint32_t OffsetOf(Field KeSplineResource::*field)
{
    // Gives the member an address to measure from without constructing a spline; no field is read.
    alignas(KeSplineResource) static unsigned char storage[sizeof(KeSplineResource)];
    const KeSplineResource* object = reinterpret_cast<const KeSplineResource*>(storage);
    return uint32_t(reinterpret_cast<const unsigned char*>(&(object->*field)) - storage);
}
}  // namespace

uint32_t KeResourceSpline::Validate(const void* payload, uint32_t payloadSize, const void*, uint32_t)
{
    if (payloadSize < sizeof(KeSplineResource))
    {
        return 0;
    }
    const KeSplineResource* spline = static_cast<const KeSplineResource*>(payload);
    // A spline without points passes before its pointers are checked, so test m_count before
    // following them.
    if (spline->m_count == 0)
    {
        return 1;
    }
    // Summed in 64 bits, so a huge count cannot wrap to a small size and pass the range checks.
    const uint64_t knots = uint64_t(spline->m_count) + spline->m_degree + 1;
    if (!KeResourceBounds::ContainsAligned(payload, payloadSize, spline->m_pPoints,
                                           uint64_t(spline->m_count) * sizeof(KeVector4), alignof(KeVector4)) ||
        !KeResourceBounds::ContainsAligned(payload, payloadSize, spline->m_pKnots, knots * sizeof(float), alignof(float)))
    {
        return 0;
    }
    for (uint64_t i = 1; i < knots; ++i)
    {
        // The negated comparison also refuses a NaN knot; equal neighbours are allowed.
        if (!(spline->m_pKnots[i - 1] <= spline->m_pKnots[i]))
        {
            return 0;
        }
    }
    return 1;
}

uint32_t KeResourceSpline::WriteChunk(KeResourceChunkWriter& writer, const char* name,
                                      const std::vector<KeVector4>& points, const std::vector<float>& knots,
                                      uint32_t degree, uint32_t flags)
{
    if (knots.size() != points.size() + degree + 1)
    {
        return 0;
    }
    writer.BeginObject(KeNameHash(k_TypeName), 0, name);
    // Reserves what BeginObject has not yet laid down of the struct, so the field offsets below
    // count from the payload start.
    writer.Alloc(uint32_t(sizeof(KeSplineResource)) - writer.GetPayloadSize(), 8);
    const uint32_t pointData = writer.Alloc(uint32_t(points.size() * sizeof(KeVector4)), 16);
    writer.PutBytes(pointData, points.data(), uint32_t(points.size() * sizeof(KeVector4)));
    const uint32_t knotData = writer.Alloc(uint32_t(knots.size() * sizeof(float)), 4);
    writer.PutBytes(knotData, knots.data(), uint32_t(knots.size() * sizeof(float)));
    writer.PutPointer(OffsetOf(&KeSplineResource::m_pPoints), pointData);
    writer.PutPointer(OffsetOf(&KeSplineResource::m_pKnots), knotData);
    writer.PutU32(OffsetOf(&KeSplineResource::m_count), uint32_t(points.size()));
    writer.PutU32(OffsetOf(&KeSplineResource::m_degree), degree);
    writer.PutU32(OffsetOf(&KeSplineResource::m_flags), flags);
    return writer.EndChunk();
}

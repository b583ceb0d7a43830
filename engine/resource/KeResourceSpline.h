#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/KeVector4.h"

class KeResourceChunkWriter;

// Pack side of the spline resource (KeSplineResource, engine/core): writes
// its chunk from the struct's own field positions, and checks a relocated
// spline before anyone evaluates it. The resource manager installs the check
// for the spline chunk type, so it runs whenever the spline manager's
// register handler is installed.
class KeResourceSpline
{
public:
    static constexpr const char* k_TypeName = "KeSplineResource";

    // 1 when the point array (count) and the knot array (count + degree + 1)
    // lie inside the payload and the knots do not decrease.
    static uint32_t Validate(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);
    // Writes one spline; knots must hold points + degree + 1 values.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* name, const std::vector<KeVector4>& points,
                               const std::vector<float>& knots, uint32_t degree, uint32_t flags);
};

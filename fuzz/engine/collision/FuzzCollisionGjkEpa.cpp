/*
 * Builds two convex shapes and a matrix for each from the fuzz input, then runs the GJK/EPA
 * overlap solver on the pair. One Reader cursor feeds every step, so an earlier choice shifts the
 * meaning of all later bytes. The results aren't inspected; only a crash, hang or sanitizer report
 * fails.
 */
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/collision/KeCollisionGjkEpa.h"
#include "engine/collision/KeCollisionMinkowskiShapeDef.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeCylinder.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionShapeTriangle.h"

namespace
{
// Reads floats from the input (any bit pattern, NaN and infinity included).
struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    float F()
    {
        float f = 0.0f;
        if (pos + 4 <= size) std::memcpy(&f, data + pos, 4);
        // Moves on even when the read didn't fit: with size 6 and pos 4, this returns 0 and leaves
        // pos at 8, so every later read gives 0 too.
        pos += 4;
        return f;
    }
    uint8_t B() { return pos < size ? data[pos++] : 0; }
    KeVector4 V() { return KeVector4(F(), F(), F(), 0.0f); }
};

KeCollisionShapeConvex* MakeShape(Reader& in, KeVector4* corners)
{
    switch (in.B() % 4)
    {
    case 0: return KeCollisionShapeBox::Create(in.V());
    case 1: return KeCollisionShapeSphere::Create(in.F());
    case 2: return KeCollisionShapeCylinder::Create(in.F(), in.F(), (KeCollisionShapeCylinder::eCylinderAxis)(in.B() % 3));
    default:
    {
        auto* t = new KeCollisionShapeTriangle();
        corners[0] = in.V();
        corners[1] = in.V();
        corners[2] = in.V();
        t->SetVertices(corners, nullptr);
        return t;
    }
    }
}
}

// Any pair of convex shapes, sizes and placements must end with an answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    // Declared before the shapes, so the corners outlive any triangle that was handed a pointer to
    // them.
    KeVector4 cornersA[3], cornersB[3];
    std::unique_ptr<KeCollisionShapeConvex> a(MakeShape(in, cornersA));
    std::unique_ptr<KeCollisionShapeConvex> b(MakeShape(in, cornersB));
    if (!a || !b) return 0;
    KeMatrix4 ma, mb;
    for (int row = 0; row < 4; ++row) ma.r[row] = in.V();
    for (int row = 0; row < 4; ++row) mb.r[row] = in.V();
    a->UpdateWorldTransform(ma);
    b->UpdateWorldTransform(mb);
    KeCollisionMinkowskiShapeDef def;
    def.SetShapes(a.get(), b.get());
    KeCollisionGjkEpa::Results results;
    // The flag is the next byte's low bit, or 0 once input runs out.
    KeCollisionGjkEpa::SolveOverlaps(def, results, in.B() & 1);
    return 0;
}

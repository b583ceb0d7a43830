#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"

class KeSplineResource;

// A B-spline curve (control points, knot vector, degree) copied from a spline
// resource or from raw arrays and evaluated with the Cox-de Boor recursion.
// Stage set-up samples these curves to shape generated stages, so the numbers
// must come out the same on every run, including at knots where the
// first-order basis uses a closed interval (a point on an interior knot counts
// for both neighbouring intervals). There are no weights despite the name: the
// four components of each control point are blended as they are.
//
// Owns copies of its data; no locking, one thread at a time.
class KeSplineNURBS
{
public:
    KeSplineNURBS();
    ~KeSplineNURBS();

    // Copies count points and count + degree + 1 knots (non-decreasing). Storage
    // grows to fit and keeps its old contents while growing. Returns 1, or 0
    // when the sizes overflow or storage could not grow; the curve is then
    // empty and evaluates to zero.
    unsigned int Create(unsigned int degree, unsigned int count, const KeVector4* points, const float* knots,
                        unsigned int flags);

    // As Create with the resource's degree, points, knots and flags. A null
    // resource leaves an empty curve (and returns 0). The resource is not held;
    // the caller releases its reference.
    unsigned int CreateFromResource(KeCoreRefPtr<KeSplineResource> resource);

    // Basis function N(i, k) of order k (degree k - 1) at u. Indexes whose
    // knots lie outside the knot vector, and k = 0, give 0.
    float CoxDeBoor(float u, int i, int k) const;
    // The point at parameter u; an empty curve gives (0, 0, 0, 0).
    void Evaluate(float u, KeVector4& out) const;

    unsigned int GetDegree() const { return m_degree; }
    unsigned int GetFlags() const { return m_flags; }
    unsigned int GetPointCount() const { return m_points.GetCount(); }
    unsigned int GetKnotCount() const { return m_knots.GetCount(); }

private:
    // Makes the curve empty (degree 0, no points or knots).
    void SetEmpty();
    // Fills ioLevel[0..count) with the order-1 basis N(first + j, 1), then raises it
    // in place to order k: ioLevel[j] = N(first + j, k) for j < count - k + 1.
    // The same divisions and products as the recursion, each done once.
    void BasisLevels(float u, unsigned int first, unsigned int count, unsigned int k, float* ioLevel) const;

    KeCoreArray<KeVector4> m_points;
    KeCoreArray<float> m_knots;
    unsigned int m_degree;
    unsigned int m_flags;
};

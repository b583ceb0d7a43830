/*
 * Finds the point of a one to four point simplex nearest the origin and shrinks the simplex to the
 * vertices that carry it. After AddPoint, UpdateClosest picks the solver by vertex count; the
 * solver yields barycentric weights and used flags. The weights blend P and Q into the two witness
 * points, whose difference is V. Weights and flags are indexed by the vertex order before
 * shrinking, so blending has to come before UpdateUsedVertices.
 */
#include "engine/collision/KeCollisionSimplex.h"

#include <cmath>

namespace
{
bool WeightsValid(const KeBaryCentrics& bc, uint32_t n)
{
    // Written as a negated comparison so that NaN fails too; the second test catches infinity.
    for (uint32_t i = 0; i < n; ++i)
        if (!(bc.m_weights[i] >= 0.0f) || !std::isfinite(bc.m_weights[i])) return false;
    return true;
}
}

uint32_t KeCollisionSimplex::AddPoint(const KeVector4& w, const KeVector4& p, const KeVector4& q)
{
    if (m_count >= 4) return 0;
    m_W[m_count] = w;
    m_P[m_count] = p;
    m_Q[m_count] = q;
    ++m_count;
    return 1;
}

void KeCollisionSimplex::UpdateUsedVertices(const KeBaryCentrics& bc)
{
    // Runs from the top down so that the last vertex, moved into a freed slot, has already been
    // checked. With four vertices and flags 1, 0, 1, 0, slot 3 is dropped, then vertex 2 moves
    // into slot 1, leaving two.
    for (int i = 3; i >= 0; --i)
    {
        if (m_count > (uint32_t)i && !bc.m_used[i])
        {
            --m_count;
            m_W[i] = m_W[m_count];
            m_P[i] = m_P[m_count];
            m_Q[i] = m_Q[m_count];
        }
    }
}

// The used flags are only set here, never cleared, so bc must arrive zeroed, as UpdateClosest's
// fresh one does.
uint32_t KeCollisionSimplex::ClosestPointLine(KeBaryCentrics& bc)
{
    const KeVector4 d = m_W[1] - m_W[0];
    float t = (-m_W[0]).Dot3(d);
    if (t > 0.0f)
    {
        const float vv = d.Dot3(d);
        // t is still scaled by the squared length, so the division happens only strictly inside
        // the segment. For W (-1, 1, 0) and (3, 1, 0), t is 4 of 16, or 0.25. Coincident points
        // give t = 0 and keep vertex 0 without dividing.
        if (t < vv)
        {
            t /= vv;
            bc.m_used[0] = bc.m_used[1] = 1;
        }
        else
        {
            t = 1.0f;
            bc.m_used[1] = 1;
        }
    }
    else
    {
        t = 0.0f;
        bc.m_used[0] = 1;
    }
    m_P1 = m_P[0] + (m_P[1] - m_P[0]) * t;
    m_P2 = m_Q[0] + (m_Q[1] - m_Q[0]) * t;
    m_V = m_P1 - m_P2;
    bc.m_weights[0] = 1.0f - t;
    bc.m_weights[1] = t;
    UpdateUsedVertices(bc);
    return WeightsValid(bc, 2) ? 1 : 0;
}

// Tests the corner and edge regions first and falls through to the face. The d values are the edge
// vectors ab and ac dotted with p relative to a, b and c, and they are reused by every later test.
// The return is 1 in every case, so callers judge the weights instead.
uint32_t KeCollisionSimplex::ClosestPointTriangle(const KeVector4& p, const KeVector4& a, const KeVector4& b,
                                                  const KeVector4& c, KeBaryCentrics& bc)
{
    for (uint32_t& u : bc.m_used) u = 0;
    bc.m_degenerate = 0;
    const KeVector4 ab = b - a, ac = c - a;
    const float d1 = ab.Dot3(p - a), d2 = ac.Dot3(p - a);
    auto set = [&](const KeVector4& q, float w0, float w1, float w2, uint32_t u0, uint32_t u1, uint32_t u2) {
        bc.m_closest = q;
        bc.m_weights[0] = w0;
        bc.m_weights[1] = w1;
        bc.m_weights[2] = w2;
        bc.m_weights[3] = 0.0f;
        bc.m_used[0] = u0;
        bc.m_used[1] = u1;
        bc.m_used[2] = u2;
        return 1u;
    };
    if (d1 <= 0.0f && d2 <= 0.0f) return set(a, 1, 0, 0, 1, 0, 0);
    const float d3 = ab.Dot3(p - b), d4 = ac.Dot3(p - b);
    if (d3 >= 0.0f && d4 <= d3) return set(b, 0, 1, 0, 0, 1, 0);
    const float vc = d1 * d4 - d3 * d2;
    // vc is not positive when p lies on or beyond edge ab, on the side away from c; the signs of
    // d1 and d3 confine it between the two ends. vb and va do the same for ac and bc.
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
    {
        const float v = d1 / (d1 - d3);
        return set(a + ab * v, 1.0f - v, v, 0, 1, 1, 0);
    }
    const float d5 = ab.Dot3(p - c), d6 = ac.Dot3(p - c);
    if (d6 >= 0.0f && d5 <= d6) return set(c, 0, 0, 1, 0, 0, 1);
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
    {
        const float w = d2 / (d2 - d6);
        return set(a + ac * w, 1.0f - w, 0, w, 1, 0, 1);
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
    {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return set(b + (c - b) * w, 0, 1.0f - w, w, 0, 1, 1);
    }
    // Inside the face, va, vb and vc are in proportion to the weights of a, b and c. With a at the
    // origin, b (4, 0, 0), c (0, 4, 0) and p (1, 1, 0) they are 128, 64 and 64, giving weights
    // 0.5, 0.25 and 0.25.
    const float k = 1.0f / (va + vb + vc);
    const float v = vb * k, w = vc * k;
    return set(a + ab * v + ac * w, 1.0f - v - w, v, w, 1, 1, 1);
}

uint32_t KeCollisionSimplex::ClosestPointTetrahedron(const KeVector4& p, const KeVector4& a, const KeVector4& b,
                                                     const KeVector4& c, const KeVector4& d, KeBaryCentrics& bc)
{
    bc.m_closest = p;
    for (uint32_t& u : bc.m_used) u = 1;
    bc.m_degenerate = 0;
    // The fourth entry is the corner opposite the face, which tells the inner side whichever way
    // the face is wound.
    const KeVector4* faces[4][4] = {{&a, &b, &c, &d}, {&a, &c, &d, &b}, {&a, &d, &b, &c}, {&b, &d, &c, &a}};
    // Tetrahedron point index of each face corner, to move weights back.
    const uint32_t map[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};
    bool outside[4];
    bool any = false;
    for (int f = 0; f < 4; ++f)
    {
        const KeVector4& f0 = *faces[f][0];
        const KeVector4 n = (*faces[f][1] - f0).Cross3(*faces[f][2] - f0);
        const float sp = (p - f0).Dot3(n);
        const float sd = (*faces[f][3] - f0).Dot3(n);
        // sd is six times the signed volume, so a magnitude below 1e-4 counts as flat and leaves
        // no reliable inner side.
        if (sd * sd < 1e-8f)
        {
            bc.m_degenerate = 1;
            return 0;
        }
        outside[f] = sp * sd < 0.0f;
        any = any || outside[f];
    }
    // A return of 0 with the degenerate flag clear means p is enclosed or on the surface;
    // UpdateClosest relies on telling the two zeros apart.
    if (!any) return 0;
    float best = 3.4028235e38f;
    // p can be outside several faces at once, so each of them is solved and the nearest result
    // wins.
    for (int f = 0; f < 4; ++f)
    {
        if (!outside[f]) continue;
        KeBaryCentrics tmp;
        ClosestPointTriangle(p, *faces[f][0], *faces[f][1], *faces[f][2], tmp);
        const float d2 = (tmp.m_closest - p).LengthSquared3();
        if (d2 < best)
        {
            best = d2;
            bc.m_closest = tmp.m_closest;
            // Clears what a farther face may have left, since the corner outside this face must
            // end up unused with weight 0.
            for (int i = 0; i < 4; ++i)
            {
                bc.m_used[i] = 0;
                bc.m_weights[i] = 0.0f;
            }
            for (int i = 0; i < 3; ++i)
            {
                // For face 2 the corners are a, d, b, so its second weight goes to slot 3 and its
                // third to slot 1.
                bc.m_used[map[f][i]] = tmp.m_used[i];
                bc.m_weights[map[f][i]] = tmp.m_weights[i];
            }
        }
    }
    return 1;
}

uint32_t KeCollisionSimplex::UpdateClosest()
{
    KeBaryCentrics bc;
    switch (m_count)
    {
    case 1:
        m_P1 = m_P[0];
        m_P2 = m_Q[0];
        m_V = m_P1 - m_P2;
        return 1;
    case 2: return ClosestPointLine(bc);
    case 3:
    {
        ClosestPointTriangle(KeVector4(), m_W[0], m_W[1], m_W[2], bc);
        m_P1 = m_P[0] * bc.m_weights[0] + m_P[1] * bc.m_weights[1] + m_P[2] * bc.m_weights[2];
        m_P2 = m_Q[0] * bc.m_weights[0] + m_Q[1] * bc.m_weights[1] + m_Q[2] * bc.m_weights[2];
        m_V = m_P1 - m_P2;
        UpdateUsedVertices(bc);
        return WeightsValid(bc, 3) ? 1 : 0;
    }
    case 4:
    {
        if (ClosestPointTetrahedron(KeVector4(), m_W[0], m_W[1], m_W[2], m_W[3], bc))
        {
            m_P1 = m_P[0] * bc.m_weights[0] + m_P[1] * bc.m_weights[1] + m_P[2] * bc.m_weights[2] +
                   m_P[3] * bc.m_weights[3];
            m_P2 = m_Q[0] * bc.m_weights[0] + m_Q[1] * bc.m_weights[1] + m_Q[2] * bc.m_weights[2] +
                   m_Q[3] * bc.m_weights[3];
            m_V = m_P1 - m_P2;
            UpdateUsedVertices(bc);
            return WeightsValid(bc, 4) ? 1 : 0;
        }
        if (bc.m_degenerate) return 0;
        // The origin is enclosed: V is exactly zero and all four vertices stay.
        m_V = KeVector4();
        return 1;
    }
    // An empty simplex has no closest point.
    default: return 0;
    }
}

/*
 * Decides whether two convex shapes overlap and, when asked, how deeply, using support points of
 * their Minkowski shape. SolveOverlaps first runs Gjk::Evaluate, which moves a simplex of up to
 * four support points towards the origin. If that ends INSIDE and depth is wanted, Epa::Evaluate
 * grows the simplex into a tetrahedron and then into a larger hull, pushing out the face nearest
 * the origin until it can hardly move further. That face gives the normal, depth and witness
 * points. Epa's result points into the Gjk object's vertices, so the Gjk must still be alive when
 * the result is read.
 */
#include "engine/collision/KeCollisionGjkEpa.h"

#include <cmath>

#include "engine/collision/KeCollisionGlobals.h"
#include "engine/collision/KeCollisionMinkowskiShapeDef.h"

namespace
{
constexpr float k_gjkMinDistance = 1e-4f;
// Compared with squared lengths, so support points less than 0.01 apart count as the same point.
constexpr float k_gjkDuplicateDistance2 = 1e-4f;
constexpr float k_epaInsideEps = 0.01f;
constexpr float k_epaPlaneEps = 1e-5f;
constexpr uint32_t k_epaMaxVertices = 32;
constexpr uint32_t k_epaMaxFaces = 64;
// The next corner of a triangle and the one after it, modulo 3: for corner 2 they give 0 and 1.
constexpr uint32_t i1m3[3] = {1, 2, 0};
constexpr uint32_t i2m3[3] = {2, 0, 1};

// Written after an EPA run and kept per thread. A call that ends before EPA leaves the status of
// the thread's previous run here.
thread_local uint32_t t_lastEpaStatus = 0;

// The scalar triple product, six times the signed volume of the tetrahedron that a, b and c span
// with the origin. Swapping two arguments flips its sign, which the callers use to tell sides and
// winding.
float Det(const KeVector4& a, const KeVector4& b, const KeVector4& c)
{
    return a.Dot3(b.Cross3(c));
}

// A support point w together with the unit direction d that found it. SolveOverlaps needs d again
// to ask shape A alone for its share of the point.
struct SupportVertex
{
    KeVector4 d;
    KeVector4 w;
};

// The corners point into Gjk's m_storage and p holds their weights. Handing a corner to the other
// simplex moves a pointer, not a vertex.
struct Simplex
{
    SupportVertex* c[4];
    float p[4];
    uint32_t rank;
};

class Gjk
{
public:
    enum Status : uint32_t { SEARCHING = 0, INSIDE = 1, FAILED = 2 };

    explicit Gjk(const KeCollisionMinkowskiShapeDef& shape) : m_shape(shape) {}

    void GetSupport(const KeVector4& d, SupportVertex& sv) const
    {
        sv.d = d.Xyz0().Normalised3();
        sv.w = m_shape.Support(sv.d);
    }

    // Takes a slot from the free store and puts the new support point last, an order
    // ProjectTetrahedron relies on. Fails, changing nothing, when the store is empty or the
    // simplex already has four corners.
    bool AppendVertex(Simplex& s, const KeVector4& v)
    {
        if (m_free == 0 || s.rank >= 4) return false;
        s.p[s.rank] = 0.0f;
        s.c[s.rank] = m_store[--m_free];
        GetSupport(v, *s.c[s.rank++]);
        return true;
    }

    // Gives the last corner's slot back to the store, so an append followed by a removal leaves
    // the simplex as it was.
    void RemoveVertex(Simplex& s)
    {
        if (s.rank == 0) return;
        m_store[m_free++] = s.c[--s.rank];
    }

    // Finds the point of segment ab nearest the origin: w receives the weights of a and b, m a bit
    // for each end that is needed, and the result is the squared distance. A segment without
    // length gives -1, which callers read as failure.
    static float ProjectSegment(const KeVector4& a, const KeVector4& b, float* w, uint32_t& m)
    {
        const KeVector4 d = b - a;
        const float l = d.LengthSquared3();
        if (!(l > 0.0f)) return -1.0f;
        // t is where the origin falls along the segment, 0 at a and 1 at b. With a = (1,0,0) and b
        // = (3,0,0), t = -2/4 = -0.5, so a alone is nearest and m is 1.
        const float t = -a.Dot3(d) / l;
        if (t >= 1.0f) { w[0] = 0.0f; w[1] = 1.0f; m = 2; return b.LengthSquared3(); }
        if (t <= 0.0f) { w[0] = 1.0f; w[1] = 0.0f; m = 1; return a.LengthSquared3(); }
        w[0] = 1.0f - t;
        w[1] = t;
        m = 3;
        return (a + d * t).LengthSquared3();
    }

    // Does for a triangle what ProjectSegment does for a segment. If the origin lies outside some
    // edges, the nearest of those edges decides; otherwise it projects into the interior and all
    // three corners count.
    static float ProjectTriangle(const KeVector4& a, const KeVector4& b, const KeVector4& c, float* w, uint32_t& m)
    {
        const KeVector4* vt[3] = {&a, &b, &c};
        const KeVector4 dl[3] = {a - b, b - c, c - a};
        const KeVector4 n = dl[0].Cross3(dl[1]);
        const float l = n.LengthSquared3();
        if (!(l > 0.0f)) return -1.0f;
        float mindist = -1.0f;
        float subw[2] = {0.0f, 0.0f};
        uint32_t subm = 0;
        for (uint32_t i = 0; i < 3; ++i)
        {
            // dl[i] x n points into the triangle from edge i, so a positive product means the
            // origin is beyond that edge.
            if (!(vt[i]->Dot3(dl[i].Cross3(n)) > 0.0f)) continue;
            const uint32_t j = i1m3[i];
            const float subd = ProjectSegment(*vt[i], *vt[j], subw, subm);
            if (mindist < 0.0f || subd < mindist)
            {
                mindist = subd;
                // Moves the segment's two bits to the triangle's own corners: for the edge from
                // corner 2 to corner 0, a sub-mask of 3 becomes 4 + 1 = 5.
                m = ((subm & 1) ? 1u << i : 0u) + ((subm & 2) ? 1u << j : 0u);
                w[i] = subw[0];
                w[j] = subw[1];
                w[i1m3[j]] = 0.0f;
            }
        }
        if (mindist < 0.0f)
        {
            const float d = a.Dot3(n);
            const float s = std::sqrt(l);
            const KeVector4 p = n * (d / l);
            mindist = p.LengthSquared3();
            m = 7;
            // Each weight is the area of the triangle opposite its corner, made with p, over the
            // whole area. The last one is the remainder, so the three sum to 1.
            w[0] = dl[1].Cross3(b - p).Length3() / s;
            w[1] = dl[2].Cross3(c - p).Length3() / s;
            w[2] = 1.0f - (w[0] + w[1]);
        }
        return mindist;
    }

    // Expects d to be the newest corner. Only the three faces that meet at d are searched; face
    // abc is covered by the ng test. Returns 0 with mask 15 when the origin is enclosed, and -1
    // for a flat tetrahedron or an origin on the far side of abc.
    static float ProjectTetrahedron(const KeVector4& a, const KeVector4& b, const KeVector4& c, const KeVector4& d,
                                    float* w, uint32_t& m)
    {
        const KeVector4* vt[4] = {&a, &b, &c, &d};
        const KeVector4 dl[3] = {a - d, b - d, c - d};
        const float vl = Det(dl[0], dl[1], dl[2]);
        // True when the origin lies on the same side of abc as d, or in its plane.
        const bool ng = (vl * a.Dot3((b - c).Cross3(a - b))) <= 0.0f;
        if (!(ng && std::fabs(vl) > 0.0f)) return -1.0f;
        float mindist = -1.0f;
        float subw[3] = {0.0f, 0.0f, 0.0f};
        uint32_t subm = 0;
        for (uint32_t i = 0; i < 3; ++i)
        {
            const uint32_t j = i1m3[i];
            // Multiplying by vl makes the sign independent of the winding, so a positive s means
            // the origin is outside the face through corners i, j and d.
            const float s = vl * d.Dot3(dl[i].Cross3(dl[j]));
            if (!(s > 0.0f)) continue;
            const float subd = ProjectTriangle(*vt[i], *vt[j], d, subw, subm);
            if (mindist < 0.0f || subd < mindist)
            {
                mindist = subd;
                // The third bit of the sub-mask belongs to d and becomes 8. For i = 2 and j = 0, a
                // sub-mask of 5 (c and d) becomes 4 + 8 = 12.
                m = ((subm & 1) ? 1u << i : 0u) + ((subm & 2) ? 1u << j : 0u) + ((subm & 4) ? 8u : 0u);
                w[i] = subw[0];
                w[j] = subw[1];
                w[i1m3[j]] = 0.0f;
                w[3] = subw[2];
            }
        }
        if (mindist < 0.0f)
        {
            mindist = 0.0f;
            m = 15;
            w[0] = Det(c, b, d) / vl;
            w[1] = Det(a, c, d) / vl;
            w[2] = Det(b, a, d) / vl;
            w[3] = 1.0f - (w[0] + w[1] + w[2]);
        }
        return mindist;
    }

    // m_ray is the simplex's point nearest the origin, and each pass looks for a support point
    // opposite to it. The two simplices take turns as current and next, and the free slots plus
    // the current rank stay at four. A break without a status leaves SEARCHING, which
    // SolveOverlaps treats as apart.
    Status Evaluate(const KeVector4& guess)
    {
        const uint32_t limit = g_CollisionGlobals.m_gjkIterations;
        const float accuracy = g_CollisionGlobals.m_gjkAccuracy;
        uint32_t iterations = 0;
        float alpha = 0.0f;
        KeVector4 lastw[4];
        uint32_t clastw = 0;
        m_free = 4;
        for (uint32_t i = 0; i < 4; ++i) m_store[i] = &m_storage[i];
        m_current = 0;
        m_status = SEARCHING;
        m_simplices[0].rank = 0;
        m_ray = -guess;
        const float sqrl = m_ray.LengthSquared3();
        AppendVertex(m_simplices[0], sqrl > 0.0f ? -m_ray : KeVector4(1.0f, 0.0f, 0.0f, 0.0f));
        m_simplices[0].p[0] = 1.0f;
        m_ray = m_simplices[0].c[0]->w;
        // Fills the whole history with the first point, so the duplicate test below does not read
        // unset entries.
        for (uint32_t i = 0; i < 4; ++i) lastw[i] = m_ray;
        do
        {
            const uint32_t next = 1 - m_current;
            Simplex& cs = m_simplices[m_current];
            Simplex& ns = m_simplices[next];
            const float rl = m_ray.Length3();
            // The origin is practically on the simplex, which may have fewer than four corners
            // here. EncloseOrigin supplies the others if depth is wanted.
            if (rl < k_gjkMinDistance)
            {
                m_status = INSIDE;
                break;
            }
            if (!AppendVertex(cs, -m_ray)) { m_status = FAILED; break; }
            const KeVector4& w = cs.c[cs.rank - 1]->w;
            bool found = false;
            for (uint32_t i = 0; i < 4; ++i)
                if ((w - lastw[i]).LengthSquared3() < k_gjkDuplicateDistance2) { found = true; break; }
            // A point seen among the last four brings no progress, and going on could cycle
            // between the same corners.
            if (found)
            {
                RemoveVertex(cs);
                break;
            }
            clastw = (clastw + 1) & 3;
            lastw[clastw] = w;
            // omega is how far the plane through w, square to the ray, lies from the origin, a
            // lower bound on the distance. alpha keeps the best bound so far. With rl = 2, alpha =
            // 1.999 and an accuracy of 0.001, the gap of 0.001 is within 0.002 and the search
            // ends.
            const float omega = m_ray.Dot3(w) / rl;
            alpha = omega > alpha ? omega : alpha;
            if (((rl - alpha) - (accuracy * rl)) <= 0.0f)
            {
                RemoveVertex(cs);
                break;
            }
            float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            uint32_t mask = 0;
            float sqdist = -1.0f;
            switch (cs.rank)
            {
            case 2: sqdist = ProjectSegment(cs.c[0]->w, cs.c[1]->w, weights, mask); break;
            case 3: sqdist = ProjectTriangle(cs.c[0]->w, cs.c[1]->w, cs.c[2]->w, weights, mask); break;
            case 4: sqdist = ProjectTetrahedron(cs.c[0]->w, cs.c[1]->w, cs.c[2]->w, cs.c[3]->w, weights, mask); break;
            default: break;
            }
            if (sqdist >= 0.0f)
            {
                ns.rank = 0;
                m_ray = KeVector4();
                m_current = next;
                // Corners in the mask move on to the next simplex and the others return their
                // slots. The ray is rebuilt as their weighted sum, so weights and mask must agree.
                for (uint32_t i = 0; i < cs.rank; ++i)
                {
                    if (mask & (1u << i))
                    {
                        ns.c[ns.rank] = cs.c[i];
                        ns.p[ns.rank++] = weights[i];
                        m_ray += cs.c[i]->w * weights[i];
                    }
                    else
                    {
                        m_store[m_free++] = cs.c[i];
                    }
                }
                if (mask == 15) m_status = INSIDE;
            }
            else
            {
                RemoveVertex(cs);
                break;
            }
            if (++iterations >= limit) m_status = FAILED;
        } while (m_status == SEARCHING);
        m_pSimplex = &m_simplices[m_current];
        return m_status;
    }

    // Adds support points until the simplex is a tetrahedron with volume, trying directions in
    // turn and undoing each one that leads nowhere. Each level of recursion adds one corner, so
    // two corners reach four at depth 2. The corners it adds stay in the simplex on success.
    bool EncloseOrigin(uint32_t depth = 0)
    {
        if (depth > 4) return false;
        Simplex& s = *m_pSimplex;
        switch (s.rank)
        {
        case 1:
            for (uint32_t i = 0; i < 3; ++i)
            {
                KeVector4 axis;
                axis[i] = 1.0f;
                if (AppendVertex(s, axis))
                {
                    if (EncloseOrigin(depth + 1)) return true;
                    RemoveVertex(s);
                }
                if (AppendVertex(s, -axis))
                {
                    if (EncloseOrigin(depth + 1)) return true;
                    RemoveVertex(s);
                }
            }
            break;
        case 2:
        {
            const KeVector4 d = s.c[1]->w - s.c[0]->w;
            for (uint32_t i = 0; i < 3; ++i)
            {
                KeVector4 axis;
                axis[i] = 1.0f;
                const KeVector4 p = d.Cross3(axis);
                // An axis parallel to the segment gives no perpendicular direction. For a segment
                // along x, the x axis is skipped, while y gives a direction along z.
                if (!(p.LengthSquared3() > 0.0f)) continue;
                if (AppendVertex(s, p))
                {
                    if (EncloseOrigin(depth + 1)) return true;
                    RemoveVertex(s);
                }
                if (AppendVertex(s, -p))
                {
                    if (EncloseOrigin(depth + 1)) return true;
                    RemoveVertex(s);
                }
            }
            break;
        }
        case 3:
        {
            // The two sides of the triangle's plane are the directions that can give it volume.
            const KeVector4 n = (s.c[1]->w - s.c[0]->w).Cross3(s.c[2]->w - s.c[0]->w);
            if (n.LengthSquared3() > 0.0f)
            {
                if (AppendVertex(s, n))
                {
                    if (EncloseOrigin(depth + 1)) return true;
                    RemoveVertex(s);
                }
                if (AppendVertex(s, -n))
                {
                    if (EncloseOrigin(depth + 1)) return true;
                    RemoveVertex(s);
                }
            }
            break;
        }
        case 4:
            if (std::fabs(Det(s.c[0]->w - s.c[3]->w, s.c[1]->w - s.c[3]->w, s.c[2]->w - s.c[3]->w)) > 0.0f)
                return true;
            break;
        default: break;
        }
        return false;
    }

    // Held by reference, so the definition must outlive this object.
    const KeCollisionMinkowskiShapeDef& m_shape;
    KeVector4 m_ray;
    SupportVertex m_storage[4];
    SupportVertex* m_store[4];
    uint32_t m_free = 0;
    uint32_t m_current = 0;
    Simplex m_simplices[2];
    Simplex* m_pSimplex = nullptr;
    Status m_status = SEARCHING;
};

class Epa
{
public:
    enum Status : uint32_t
    {
        VALID = 0,
        DEGENERATED = 2,
        NON_CONVEX = 3,
        INVALID_HULL = 4,
        OUT_OF_FACES = 5,
        OUT_OF_VERTICES = 6,
        ACCURACY_REACHED = 7,
        FALLBACK = 8
    };

    // A hull triangle with outward unit normal n, at distance d from the origin. Across edge i,
    // from c[i] to the next corner, lies neighbour f[i], which knows the same edge as its edge
    // e[i]. l holds the previous and next links of whichever list the face is in, hull or stock,
    // so it can be in just one at a time.
    struct Face
    {
        KeVector4 n;
        float d;
        // 0 when the origin projects onto the face or close to it, otherwise negative: the worst
        // edge's length times the distance beyond it.
        float p;
        SupportVertex* c[3];
        Face* f[3];
        Face* l[2];
        uint8_t e[3];
        uint8_t pass;
    };
    struct List
    {
        Face* root = nullptr;
        uint32_t count = 0;
    };
    // The fan of new faces being built round one support point: cf is the latest, ff the first and
    // nf their number.
    struct Horizon
    {
        Face* cf = nullptr;
        Face* ff = nullptr;
        uint32_t nf = 0;
    };

    // One per thread, made ready for each call by Reset: its pools (some
    // 6 KB) are never read before a call writes them, and clearing them and
    // threading every face onto the stock list cost more than the expansion
    // of a box pair's hull.
    static Epa& ForThisThread()
    {
        thread_local Epa epa;
        epa.Reset();
        return epa;
    }

    // Must run before each Evaluate. The pools keep their old contents; setting m_nextsv and
    // m_unusedFaces to 0 hands them out from the start again.
    void Reset()
    {
        m_status = FALLBACK;
        m_normal = KeVector4();
        m_depth = 0.0f;
        m_result[0] = m_result[1] = m_result[2] = nullptr;
        m_weights[0] = m_weights[1] = m_weights[2] = 0.0f;
        m_resultRank = 0;
        m_nextsv = 0;
        m_removedCount = 0;
        m_hull = List();
        m_stock = List();
        m_unusedFaces = 0;
    }

    // Links two faces across a shared edge in both directions. Expand steps from face to face
    // through these links.
    static void Bind(Face* fa, uint32_t ea, Face* fb, uint32_t eb)
    {
        fa->e[ea] = (uint8_t)eb;
        fa->f[ea] = fb;
        fb->e[eb] = (uint8_t)ea;
        fb->f[eb] = fa;
    }
    static void Append(List& list, Face* face)
    {
        face->l[0] = nullptr;
        face->l[1] = list.root;
        if (list.root) list.root->l[0] = face;
        list.root = face;
        ++list.count;
    }
    static void Remove(List& list, Face* face)
    {
        if (face->l[1]) face->l[1]->l[0] = face->l[0];
        if (face->l[0]) face->l[0]->l[1] = face->l[1];
        if (face == list.root) list.root = face->l[1];
        --list.count;
    }

    // Takes a face from the pool, puts it in the hull and computes its plane from corners wound
    // counter-clockwise as seen from outside. A sliver, or a plane with the origin in front of it,
    // goes back to the stock and gives nullptr; forced waives the second test for the starting
    // tetrahedron.
    Face* NewFace(SupportVertex* a, SupportVertex* b, SupportVertex* c, bool forced)
    {
        const float accuracy = g_CollisionGlobals.m_epaAccuracy;
        // Faces given back are used again first, the last given back first;
        // then the pool's unused faces in their order.
        Face* face = m_stock.root;
        if (face)
            Remove(m_stock, face);
        else if (m_unusedFaces < k_epaMaxFaces)
            face = &m_faces[m_unusedFaces++];
        else
        {
            m_status = OUT_OF_FACES;
            return nullptr;
        }
        Append(m_hull, face);
        face->pass = 0;
        face->c[0] = a;
        face->c[1] = b;
        face->c[2] = c;
        face->f[0] = face->f[1] = face->f[2] = nullptr;
        face->e[0] = face->e[1] = face->e[2] = 0;
        face->n = (b->w - a->w).Cross3(c->w - a->w);
        const float l = face->n.Length3();
        const bool v = l > accuracy;
        const float p0 = a->w.Dot3(face->n.Cross3(a->w - b->w));
        const float p1 = b->w.Dot3(face->n.Cross3(b->w - c->w));
        const float p2 = c->w.Dot3(face->n.Cross3(c->w - a->w));
        float p = p0 < p1 ? p0 : p1;
        p = p < p2 ? p : p2;
        face->p = p / (v ? l : 1.0f);
        // Small misses count as hits: an edge of length 2 missed by 0.004 gives -0.008 and becomes
        // 0, while a miss of 0.1 gives -0.2 and stays.
        face->p = face->p >= -k_epaInsideEps ? 0.0f : face->p;
        if (v)
        {
            face->d = a->w.Dot3(face->n) / l;
            face->n = face->n / l;
            face->n.w = 0.0f;
            if (forced || face->d >= -k_epaPlaneEps) return face;
            m_status = NON_CONVEX;
        }
        else
        {
            m_status = DEGENERATED;
        }
        Remove(m_hull, face);
        Append(m_stock, face);
        return nullptr;
    }

    // Looks for the face nearest the origin, passing over faces whose p is worse than that of the
    // best so far. The hull must not be empty, since the root is read unchecked.
    Face* FindBest() const
    {
        Face* minf = m_hull.root;
        float mind = minf->d * minf->d;
        float maxp = minf->p;
        for (Face* f = minf->l[1]; f; f = f->l[1])
        {
            const float sqd = f->d * f->d;
            if (f->p >= maxp && sqd < mind)
            {
                minf = f;
                mind = sqd;
                maxp = f->p;
            }
        }
        return minf;
    }

    // Walks outwards from the face being replaced, entering f through its edge e. Faces that w can
    // see are marked and queued for removal; at the first face it cannot see, a new triangle joins
    // the shared edge to w. False means the hull could not be completed.
    bool Expand(uint32_t pass, SupportVertex* w, Face* f, uint32_t e, Horizon& horizon, uint32_t depth)
    {
        // Each face is expanded at most once per pass, so the depth stays below the pool size.
        if (!f || depth > k_epaMaxFaces) return false;
        // A face already seen from w in this pass is being removed too: the edge
        // to it is inside the visible region, not on the horizon. (Failing here
        // would stop the expansion whenever w sees every face round a vertex,
        // as with flat box faces, and leave the depth far too small.)
        if (f->pass == pass) return true;
        const uint32_t e1 = i1m3[e];
        if (f->n.Dot3(w->w) - f->d < -k_epaPlaneEps)
        {
            // The edge is taken in reverse order, so the new face is wound like its neighbour and
            // its normal points outwards.
            Face* nf = NewFace(f->c[e1], f->c[e], w, false);
            if (!nf) return false;
            // Edge 0 of a new face meets the old hull, and edges 1 and 2 meet the next and
            // previous face of the fan. This depends on the walk reaching the horizon edges in
            // order, e1 before e2.
            Bind(nf, 0, f, e);
            if (horizon.cf) Bind(horizon.cf, 1, nf, 2);
            else horizon.ff = nf;
            horizon.cf = nf;
            ++horizon.nf;
            return true;
        }
        const uint32_t e2 = i2m3[e];
        // Marked before the recursion, so that a walk coming back to this face stops.
        f->pass = (uint8_t)pass;
        if (Expand(pass, w, f->f[e1], f->e[e1], horizon, depth + 1) &&
            Expand(pass, w, f->f[e2], f->e[e2], horizon, depth + 1))
        {
            // Freed only after the whole expansion: faces still waiting on the
            // walk point at it, and a new face must not reuse its slot first.
            if (m_removedCount < k_epaMaxFaces) m_removed[m_removedCount++] = f;
            return true;
        }
        return false;
    }

    // Expands the hull until the best face is final or a limit is met. After an early stop the
    // result still comes from outer, the last accepted face, and the status tells why it ended.
    // When no starting tetrahedron can be built, it returns the FALLBACK answer with zero depth.
    Status Evaluate(Gjk& gjk, const KeVector4& guess)
    {
        Simplex& simplex = *gjk.m_pSimplex;
        if (simplex.rank > 1 && gjk.EncloseOrigin())
        {
            while (m_hull.root)
            {
                Face* f = m_hull.root;
                Remove(m_hull, f);
                Append(m_stock, f);
            }
            m_status = VALID;
            m_nextsv = 0;
            // Makes the four faces below wind outwards. For corners (1,0,0), (0,1,0), (0,0,1) and
            // the origin the determinant is 1, and face 0 has its normal along (1,1,1), away from
            // corner 3; a negative value needs the swap.
            if (Det(simplex.c[0]->w - simplex.c[3]->w, simplex.c[1]->w - simplex.c[3]->w,
                    simplex.c[2]->w - simplex.c[3]->w) < 0.0f)
            {
                SupportVertex* t = simplex.c[0];
                simplex.c[0] = simplex.c[1];
                simplex.c[1] = t;
                const float tp = simplex.p[0];
                simplex.p[0] = simplex.p[1];
                simplex.p[1] = tp;
            }
            Face* tetra[4] = {NewFace(simplex.c[0], simplex.c[1], simplex.c[2], true),
                              NewFace(simplex.c[1], simplex.c[0], simplex.c[3], true),
                              NewFace(simplex.c[2], simplex.c[1], simplex.c[3], true),
                              NewFace(simplex.c[0], simplex.c[2], simplex.c[3], true)};
            if (m_hull.count == 4 && tetra[0] && tetra[1] && tetra[2] && tetra[3])
            {
                Face* best = FindBest();
                // A copy, because the slot of best may be reused by a later face. Its neighbour
                // links are not read, so copying before the Bind calls does no harm.
                Face outer = *best;
                uint32_t pass = 0;
                Bind(tetra[0], 0, tetra[1], 0);
                Bind(tetra[0], 1, tetra[2], 0);
                Bind(tetra[0], 2, tetra[3], 0);
                Bind(tetra[1], 1, tetra[3], 2);
                Bind(tetra[1], 2, tetra[2], 1);
                Bind(tetra[2], 2, tetra[3], 1);
                m_status = VALID;
                const uint32_t limit = g_CollisionGlobals.m_epaIterations;
                const float accuracy = g_CollisionGlobals.m_epaAccuracy;
                for (uint32_t iterations = 0; iterations < limit; ++iterations)
                {
                    if (m_nextsv >= k_epaMaxVertices)
                    {
                        m_status = OUT_OF_VERTICES;
                        break;
                    }
                    Horizon horizon;
                    SupportVertex* w = &m_vertices[m_nextsv++];
                    bool valid = true;
                    // Pass numbers wrap at 8 bits; 0 is reserved for fresh faces.
                    pass = (pass % 255) + 1;
                    best->pass = (uint8_t)pass;
                    gjk.GetSupport(best->n, *w);
                    // How far the shape reaches beyond the face's plane. Once that is within the
                    // accuracy, the face is taken as lying on the surface.
                    const float wdist = best->n.Dot3(w->w) - best->d;
                    if (!(wdist > accuracy))
                    {
                        m_status = ACCURACY_REACHED;
                        break;
                    }
                    m_removedCount = 0;
                    for (uint32_t j = 0; j < 3 && valid; ++j)
                        valid &= Expand(pass, w, best->f[j], best->e[j], horizon, 0);
                    for (uint32_t j = 0; j < m_removedCount; ++j)
                    {
                        Remove(m_hull, m_removed[j]);
                        Append(m_stock, m_removed[j]);
                    }
                    // A closed fan needs at least three faces. This status replaces the one
                    // NewFace may have set.
                    if (!(valid && horizon.nf >= 3))
                    {
                        m_status = INVALID_HULL;
                        break;
                    }
                    // Closes the ring by joining the last new face to the first.
                    Bind(horizon.cf, 1, horizon.ff, 2);
                    Remove(m_hull, best);
                    Append(m_stock, best);
                    if (!m_hull.root)
                    {
                        m_status = INVALID_HULL;
                        break;
                    }
                    best = FindBest();
                    // A new best face that the origin misses by more than it misses outer does not
                    // replace the result, though the expansion goes on from it.
                    if (best->p >= outer.p) outer = *best;
                }
                const KeVector4 projection = outer.n * outer.d;
                m_normal = outer.n;
                m_depth = outer.d;
                m_resultRank = 3;
                m_result[0] = outer.c[0];
                m_result[1] = outer.c[1];
                m_result[2] = outer.c[2];
                // The weights of the origin's projection on the face: each is the area opposite
                // its corner, divided by the sum below.
                m_weights[0] = (outer.c[1]->w - projection).Cross3(outer.c[2]->w - projection).Length3();
                m_weights[1] = (outer.c[2]->w - projection).Cross3(outer.c[0]->w - projection).Length3();
                m_weights[2] = (outer.c[0]->w - projection).Cross3(outer.c[1]->w - projection).Length3();
                const float sum = m_weights[0] + m_weights[1] + m_weights[2];
                m_weights[0] /= sum;
                m_weights[1] /= sum;
                m_weights[2] /= sum;
                return m_status;
            }
        }
        m_status = FALLBACK;
        m_normal = guess.Xyz0().Normalised3();
        if (!(m_normal.LengthSquared3() > 0.0f)) m_normal = KeVector4(1.0f, 0.0f, 0.0f, 0.0f);
        m_depth = 0.0f;
        m_resultRank = 1;
        m_result[0] = simplex.c[0];
        m_weights[0] = 1.0f;
        return m_status;
    }

    Status m_status = FALLBACK;
    KeVector4 m_normal;
    float m_depth = 0.0f;
    SupportVertex* m_result[3] = {nullptr, nullptr, nullptr};
    float m_weights[3] = {0.0f, 0.0f, 0.0f};
    uint32_t m_resultRank = 0;
    // Handed out in order and not given back during a call, so the corners of outer stay valid
    // after their faces are recycled.
    SupportVertex m_vertices[k_epaMaxVertices];
    uint32_t m_nextsv = 0;
    Face m_faces[k_epaMaxFaces];
    Face* m_removed[k_epaMaxFaces];
    uint32_t m_removedCount = 0;
    List m_hull;
    List m_stock;   // faces given back
    uint32_t m_unusedFaces = 0;   // faces of the pool never handed out, from the start
};
}

uint32_t KeCollisionGjkEpa::GetLastEpaStatus()
{
    return t_lastEpaStatus;
}

// Returns 1 for an overlap and 0 otherwise. Without wantDepth the status stays STATUS_NONE even
// for an overlap, so the return value has to be used. The normal and depth are written just for
// STATUS_PENETRATING and keep their earlier values otherwise.
uint32_t KeCollisionGjkEpa::SolveOverlaps(const KeCollisionMinkowskiShapeDef& def, Results& out, uint32_t wantDepth)
{
    out.m_status = Results::STATUS_NONE;
    out.m_witnessA = KeVector4();
    out.m_witnessB = KeVector4();
    KeVector4 guess = (def.m_worldB.r[3] - def.m_worldA.r[3]).Xyz0().Normalised3();
    // Shapes whose origins coincide give no direction, so the x axis stands in.
    if (!(guess.LengthSquared3() > 0.0f)) guess = KeVector4(1.0f, 0.0f, 0.0f, 0.0f);

    Gjk gjk(def);
    const Gjk::Status gjkStatus = gjk.Evaluate(guess);
    if (gjkStatus == Gjk::FAILED)
    {
        out.m_status = Results::STATUS_GJK_FAILED;
        return 0;
    }
    if (gjkStatus != Gjk::INSIDE) return 0;
    if (!wantDepth) return 1;

    Epa& epa = Epa::ForThisThread();
    epa.Evaluate(gjk, guess);
    t_lastEpaStatus = epa.m_status;
    KeVector4 w0;
    // The weights found on the Minkowski face also hold for shape A's own support points in the
    // same directions, so their weighted sum is the contact point on A.
    for (uint32_t i = 0; i < epa.m_resultRank; ++i) w0 += def.SupportA(epa.m_result[i]->d) * epa.m_weights[i];
    w0 = w0.Xyz0();
    out.m_status = Results::STATUS_PENETRATING;
    out.m_witnessA = def.m_worldA.TransformPoint(w0);
    // The point on B lies the depth away from A's point against EPA's normal, and both go through
    // A's world transform. With the fallback's zero depth the two points coincide.
    out.m_witnessB = def.m_worldA.TransformPoint(w0 - epa.m_normal * epa.m_depth);
    out.m_normal = -epa.m_normal;
    out.m_depth = epa.m_depth;
    return 1;
}

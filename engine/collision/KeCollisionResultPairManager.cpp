#include "engine/collision/KeCollisionResultPairManager.h"

#include <algorithm>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "engine/collision/KeCollisionListener.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResultInfo.h"

KeCollisionResult* KeCollisionResultPairManager::AddResult(const KeCollisionResultInfo& info, void* key)
{
    KeCollisionObject* a = info.m_pObjectA;
    KeCollisionObject* b = info.m_pObjectB;
    if (!a || !b) return nullptr;
    const uint16_t idA = a->GetUniqueID(), idB = b->GetUniqueID();
    // An object without an id would share the key 65535 with every other one.
    if (idA == KeCollisionObjectBase::k_noUniqueId || idB == KeCollisionObjectBase::k_noUniqueId) return nullptr;
    // The contacts of a pair come one after another, each asking for the
    // same result: the pair found last is checked before the hash is
    // walked. Pairs are unique by ids and key, so a match is that pair.
    const uint32_t id0 = idA < idB ? idA : idB, id1 = idA < idB ? idB : idA;
    KeCollisionPair* pair = nullptr;
    if (m_lastPair < GetPairCount())
    {
        KeCollisionPair& last = GetPair(m_lastPair);
        if (last.m_id0 == id0 && last.m_id1 == id1 && last.m_pKey == key && a != b) pair = &last;
    }
    if (!pair)
    {
        pair = AddCollisionPair(idA, idB, a, b, key);
        if (!pair) return nullptr;
        m_lastPair = (uint32_t)(pair - &GetPair(0));
    }
    if (pair->m_resultIndex == k_none)
    {
        uint32_t index;
        if (!m_freeResults.empty())
        {
            index = m_freeResults.back();
            m_freeResults.pop_back();
        }
        else
        {
            index = (uint32_t)m_results.size();
            m_results.emplace_back();
        }
        pair->m_resultIndex = index;
        KeCollisionResult& r = m_results[index];
        r.Clear();
        r.SetObjects(a, b);
    }
    KeCollisionResult* result = &m_results[pair->m_resultIndex];
    if (KeCollisionListener* l = a->GetCollisionListener()) l->OnAddResult(info);
    // A's listener may have taken either object out of the world (which clears the result's objects).
    if (!result->GetObjectB()) return nullptr;
    if (KeCollisionListener* l = b->GetCollisionListener()) l->OnAddResult(info);
    return result->GetObjectB() ? result : nullptr;
}

KeCollisionResult* KeCollisionResultPairManager::GetResultOfPair(uint32_t pairIndex)
{
    if (pairIndex >= GetPairCount()) return nullptr;
    const uint32_t r = GetPair(pairIndex).m_resultIndex;
    return r < m_results.size() ? &m_results[r] : nullptr;
}

void KeCollisionResultPairManager::RemoveResult(KeCollisionObject* pObject)
{
    uint32_t i = 0;
    while (i < GetPairCount())
    {
        const KeCollisionPair& p = GetPair(i);
        if (p.m_pObject0 == pObject || p.m_pObject1 == pObject)
        {
            if (p.m_resultIndex != k_none)
            {
                // The objects go at once (a listener may be inside a call on this
                // result); the points stay until the slot is reused.
                if (p.m_resultIndex < m_results.size()) m_results[p.m_resultIndex].SetObjects(nullptr, nullptr);
                m_freeResults.push_back(p.m_resultIndex);
            }
            RemovePairAtIndex(i);
        }
        else
        {
            ++i;
        }
    }
}

void KeCollisionResultPairManager::UpdateResults()
{
    for (uint32_t i = 0; i < GetPairCount(); ++i)
    {
        const uint32_t index = GetPair(i).m_resultIndex;
        if (index < m_results.size()) m_results[index].RefreshPoints();
    }
    CapTriangleResults();
    uint32_t i = 0;
    while (i < GetPairCount())
    {
        const KeCollisionPair& p = GetPair(i);
        KeCollisionResult* r = p.m_resultIndex < m_results.size() ? &m_results[p.m_resultIndex] : nullptr;
        if (!r || r->GetNumPoints() == 0)
        {
            if (r) m_freeResults.push_back(p.m_resultIndex);
            RemovePairAtIndex(i);
        }
        else
        {
            ++i;
        }
    }
}

void KeCollisionResultPairManager::Empty()
{
    KeCollisionPairManager::Empty();
    m_results.clear();
    m_freeResults.clear();
}

uint32_t KeCollisionResultPairManager::GrowTo(uint32_t capacity)
{
    m_freeResults.reserve(capacity);
    return KeCollisionPairManager::GrowTo(capacity);
}

namespace
{
struct Candidate
{
    KeCollisionResult* m_pResult;
    uint32_t m_point;
    KeVector4 m_position;
    float m_depth;
    uint32_t m_old;
    uint32_t m_keep;
};

// Twice the area of the quadrilateral of four points p0..p3 in any order
// (the largest of the three diagonal cross products), squared, from their
// differences p0 - p1, p2 - p3, p0 - p2, p1 - p3, p0 - p3 and p1 - p2.
[[maybe_unused]] float QuadAreaOf(const KeVector4& d01, const KeVector4& d23, const KeVector4& d02,
                                  const KeVector4& d13, const KeVector4& d03, const KeVector4& d12)
{
    const float a = d01.Cross3(d23).LengthSquared3();
    const float b = d02.Cross3(d13).LengthSquared3();
    const float c = d03.Cross3(d12).LengthSquared3();
    return std::max(a, std::max(b, c));
}

// Marks the four points to keep: the deepest (within a millimetre, so that
// a face resting flat is free to keep its corners), and with it the set
// spanning the largest area. Among sets of the same area the one with more
// older points wins, so the kept set does not flicker between equally good
// points from step to step and keeps the stored impulses.
void ChooseKept(std::vector<Candidate>& candidates)
{
    constexpr float k_sameSpot = 1e-6f;          // m², points this close are one (1 mm)
    constexpr float k_depthTolerance = 1e-3f;    // m
    constexpr float k_areaTolerance = 1e-4f;     // m², squared twice-areas compared
    // Every set of four of at most this many points is tried.
    constexpr uint32_t k_poolSize = 12;

    // A point on an edge shared by two triangles is reported by both: one
    // of them (the older) stands for the spot.
    uint32_t pool[k_poolSize] = {};
    uint32_t poolCount = 0;
    std::vector<uint32_t> unique;
    unique.reserve(candidates.size());
    for (uint32_t i = 0; i < candidates.size(); ++i)
    {
        bool same = false;
        for (uint32_t& u : unique)
        {
            if ((candidates[u].m_position - candidates[i].m_position).LengthSquared3() >= k_sameSpot) continue;
            if (candidates[i].m_old > candidates[u].m_old) u = i;
            same = true;
            break;
        }
        if (!same) unique.push_back(i);
    }

    float deepest = candidates[unique[0]].m_depth;
    uint32_t deepestIndex = unique[0];
    for (uint32_t u : unique)
        if (candidates[u].m_depth > deepest)
        {
            deepest = candidates[u].m_depth;
            deepestIndex = u;
        }
    if (unique.size() <= 4)
    {
        for (uint32_t u : unique) candidates[u].m_keep = 1;
        return;
    }

    // More spots than can all be tried: the deepest, and those farthest
    // from the middle of them all (the corners of the touching area).
    if (unique.size() > k_poolSize)
    {
        KeVector4 middle;
        for (uint32_t u : unique) middle += candidates[u].m_position;
        middle = middle * (1.0f / (float)unique.size());
        std::sort(unique.begin(), unique.end(), [&](uint32_t a, uint32_t b) {
            return (candidates[a].m_position - middle).LengthSquared3() > (candidates[b].m_position - middle).LengthSquared3();
        });
        pool[poolCount++] = deepestIndex;
        for (uint32_t u : unique)
            if (u != deepestIndex && poolCount < k_poolSize) pool[poolCount++] = u;
    }
    else
    {
        for (uint32_t u : unique) pool[poolCount++] = u;
    }

    // Up to 495 sets of four are tried, each from the differences of its
    // points; those are taken once per pair of the pool below.
    bool deep[k_poolSize];
    uint32_t old[k_poolSize];
    for (uint32_t a = 0; a < poolCount; ++a)
    {
        deep[a] = candidates[pool[a]].m_depth >= deepest - k_depthTolerance;
        old[a] = candidates[pool[a]].m_old;
    }
    uint32_t best[4] = {pool[0], pool[1], pool[2], pool[3]};
    float bestArea = -1.0f;
    uint32_t bestOld = 0;
    // Sets are judged one after another in the same order however their
    // areas were worked out: the tolerances make the judgement depend on it.
    auto judge = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, float area) {
        if (!deep[a] && !deep[b] && !deep[c] && !deep[d]) return;
        const uint32_t olds = old[a] + old[b] + old[c] + old[d];
        if (area > bestArea + k_areaTolerance || (area >= bestArea - k_areaTolerance && olds > bestOld))
        {
            bestArea = area;
            bestOld = olds;
            best[0] = pool[a];
            best[1] = pool[b];
            best[2] = pool[c];
            best[3] = pool[d];
        }
    };
#if defined(__SSE__)
    // The areas of the sets that differ only in their last point, four at a
    // time: each lane does QuadAreaOf's products, sums and maxima in its
    // order, so every area has the bits QuadAreaOf gives it. The
    // differences are laid out by component for that, padded with zeros
    // past the pool so that a last group of fewer than four reads no further.
    // Each difference is a component's subtraction, as KeVector4's.
    alignas(16) float bx[k_poolSize][k_poolSize + 4];
    alignas(16) float by[k_poolSize][k_poolSize + 4];
    alignas(16) float bz[k_poolSize][k_poolSize + 4];
    for (uint32_t a = 0; a < poolCount; ++a)
    {
        const KeVector4& pa = candidates[pool[a]].m_position;
        for (uint32_t b = a + 1; b < poolCount; ++b)
        {
            const KeVector4& pb = candidates[pool[b]].m_position;
            bx[a][b] = pa.x - pb.x;
            by[a][b] = pa.y - pb.y;
            bz[a][b] = pa.z - pb.z;
        }
        for (uint32_t b = poolCount; b < poolCount + 4; ++b) bx[a][b] = by[a][b] = bz[a][b] = 0.0f;
    }
    // (p × q)·(p × q) over lanes, as Cross3 then LengthSquared3.
    auto crossSquared = [](__m128 px, __m128 py, __m128 pz, __m128 qx, __m128 qy, __m128 qz) {
        const __m128 x = _mm_sub_ps(_mm_mul_ps(py, qz), _mm_mul_ps(pz, qy));
        const __m128 y = _mm_sub_ps(_mm_mul_ps(pz, qx), _mm_mul_ps(px, qz));
        const __m128 z = _mm_sub_ps(_mm_mul_ps(px, qy), _mm_mul_ps(py, qx));
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
    };
    for (uint32_t a = 0; a < poolCount; ++a)
        for (uint32_t b = a + 1; b < poolCount; ++b)
            for (uint32_t c = b + 1; c < poolCount; ++c)
            {
                const __m128 abx = _mm_set1_ps(bx[a][b]), aby = _mm_set1_ps(by[a][b]), abz = _mm_set1_ps(bz[a][b]);
                const __m128 acx = _mm_set1_ps(bx[a][c]), acy = _mm_set1_ps(by[a][c]), acz = _mm_set1_ps(bz[a][c]);
                const __m128 bcx = _mm_set1_ps(bx[b][c]), bcy = _mm_set1_ps(by[b][c]), bcz = _mm_set1_ps(bz[b][c]);
                for (uint32_t d = c + 1; d < poolCount; d += 4)
                {
                    const __m128 one = crossSquared(abx, aby, abz, _mm_loadu_ps(&bx[c][d]), _mm_loadu_ps(&by[c][d]),
                                                    _mm_loadu_ps(&bz[c][d]));
                    const __m128 two = crossSquared(acx, acy, acz, _mm_loadu_ps(&bx[b][d]), _mm_loadu_ps(&by[b][d]),
                                                    _mm_loadu_ps(&bz[b][d]));
                    const __m128 three = crossSquared(_mm_loadu_ps(&bx[a][d]), _mm_loadu_ps(&by[a][d]),
                                                      _mm_loadu_ps(&bz[a][d]), bcx, bcy, bcz);
                    // std::max(one, std::max(two, three)) lane by lane: maxps
                    // gives its second operand unless the first is greater,
                    // as std::max gives its first unless it is less.
                    alignas(16) float areas[4];
                    _mm_store_ps(areas, _mm_max_ps(_mm_max_ps(three, two), one));
                    for (uint32_t lane = 0; lane < 4 && d + lane < poolCount; ++lane)
                        judge(a, b, c, d + lane, areas[lane]);
                }
            }
#else
    KeVector4 between[k_poolSize][k_poolSize];
    for (uint32_t a = 0; a < poolCount; ++a)
        for (uint32_t b = a + 1; b < poolCount; ++b)
            between[a][b] = candidates[pool[a]].m_position - candidates[pool[b]].m_position;
    for (uint32_t a = 0; a < poolCount; ++a)
        for (uint32_t b = a + 1; b < poolCount; ++b)
            for (uint32_t c = b + 1; c < poolCount; ++c)
                for (uint32_t d = c + 1; d < poolCount; ++d)
                    judge(a, b, c, d,
                          QuadAreaOf(between[a][b], between[c][d], between[a][c], between[b][d], between[a][d],
                                     between[b][c]));
#endif
    for (uint32_t i = 0; i < 4; ++i) candidates[best[i]].m_keep = 1;
}
}

void KeCollisionResultPairManager::CapTriangleResults()
{
    m_triangleScratch.clear();
    for (uint32_t i = 0; i < GetPairCount(); ++i)
    {
        const KeCollisionPair& p = GetPair(i);
        if (p.m_resultIndex >= m_results.size()) continue;
        const KeCollisionResult& r = m_results[p.m_resultIndex];
        if (!r.IsTriangleResult() || r.GetNumPoints() == 0) continue;
        m_triangleScratch.push_back({(p.m_id0 & 0xFFFFu) | (p.m_id1 << 16), p.m_resultIndex});
    }
    if (m_triangleScratch.size() < 2) return;
    std::sort(m_triangleScratch.begin(), m_triangleScratch.end(),
              [](const TriangleResultRef& a, const TriangleResultRef& b) {
                  return a.m_objects != b.m_objects ? a.m_objects < b.m_objects : a.m_resultIndex < b.m_resultIndex;
              });

    std::vector<Candidate> candidates;
    constexpr uint32_t k_cap = KeCollisionResult::k_maxPoints;
    size_t first = 0;
    while (first < m_triangleScratch.size())
    {
        size_t end = first + 1;
        while (end < m_triangleScratch.size() && m_triangleScratch[end].m_objects == m_triangleScratch[first].m_objects)
            ++end;
        uint32_t total = 0;
        for (size_t k = first; k < end; ++k) total += m_results[m_triangleScratch[k].m_resultIndex].GetNumPoints();
        if (end - first < 2 || total <= k_cap)
        {
            first = end;
            continue;
        }

        candidates.clear();
        for (size_t k = first; k < end; ++k)
        {
            KeCollisionResult& r = m_results[m_triangleScratch[k].m_resultIndex];
            for (uint32_t j = 0; j < r.GetNumPoints(); ++j)
            {
                const KeCollisionPoint& point = r.GetPoint(j);
                candidates.push_back({&r, j, point.m_worldPointA.Xyz0(), point.m_depth, point.m_age > 0.0f ? 1u : 0u, 0});
            }
        }

        ChooseKept(candidates);

        // Drop the rest, each result from its highest index down so that the
        // swap-with-last removal never moves a point still to be examined.
        for (size_t k = candidates.size(); k-- > 0;)
            if (!candidates[k].m_keep) candidates[k].m_pResult->RemovePoint(candidates[k].m_point);
        first = end;
    }
}

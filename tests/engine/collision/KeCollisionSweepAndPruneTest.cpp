#include "engine/collision/KeCollisionSweepAndPrune.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionSapObject.h"
#include "tests/engine/collision/KeCollisionBroadPhaseReference.h"
#include "engine/core/KeCoreRandom.h"

namespace
{
// Every box has its own user object, as shapes of different objects do.
struct Owners
{
    std::vector<KeCollisionSapObject> objects = std::vector<KeCollisionSapObject>(512);
    KeCollisionSapObject* Get(uint32_t i) { return &objects[i]; }
};

KeAABB_CE Box(float cx, float cy, float cz, float ex, float ey, float ez)
{
    return {KeVector4(cx, cy, cz, 0), KeVector4(ex, ey, ez, 0)};
}

std::set<std::pair<uint32_t, uint32_t>> StoredPairs(const KeCollisionSweepAndPrune& sap)
{
    std::set<std::pair<uint32_t, uint32_t>> out;
    const KeCollisionPairManager& pm = sap.GetPairManager();
    for (uint32_t i = 0; i < pm.GetPairCount(); ++i) out.insert({pm.GetPair(i).m_id0, pm.GetPair(i).m_id1});
    return out;
}

bool Overlap(const KeAABB_CE& a, const KeAABB_CE& b)
{
    return a.ToMinMax().Overlaps(b.ToMinMax());
}
}

TEST(KeCollisionSweepAndPruneTest, TouchingBoxesOverlapAndStayPaired)
{
    Owners owners;
    KeCollisionSweepAndPrune sap(nullptr, 8);
    const uint32_t a = sap.AddObject(nullptr, owners.Get(0));
    const KeAABB_MinMax first = sap.GetStoredBox(a);
    EXPECT_EQ(first.min.x, 0.0f);
    EXPECT_EQ(sap.GetPairManager().GetPairCount(), 0u);

    KeAABB_CE boxA = Box(0, 0, 0, 1, 1, 1);
    sap.UpdateObject(boxA, a);
    KeAABB_CE boxB = Box(2, 0, 0, 1, 1, 1);   // max x of A equals min x of B
    const uint32_t b = sap.AddObject(&boxB, owners.Get(1));
    EXPECT_EQ(StoredPairs(sap), (std::set<std::pair<uint32_t, uint32_t>>{{a, b}}));

    // Apart, then back to touching: the touch counts as overlap again.
    sap.UpdateObject(Box(3, 0, 0, 1, 1, 1), b);
    EXPECT_EQ(sap.GetPairManager().GetPairCount(), 0u);
    sap.UpdateObject(boxB, b);
    EXPECT_EQ(sap.GetPairManager().GetPairCount(), 1u);
}

TEST(KeCollisionSweepAndPruneTest, FreedHandleIsReusedLastFreedFirst)
{
    Owners owners;
    KeCollisionSweepAndPrune sap(nullptr, 8);
    KeAABB_CE box = Box(0, 0, 0, 1, 1, 1);
    const uint32_t h0 = sap.AddObject(&box, owners.Get(0));
    const uint32_t h1 = sap.AddObject(&box, owners.Get(1));
    const uint32_t h2 = sap.AddObject(&box, owners.Get(2));
    EXPECT_EQ(sap.GetPairManager().GetPairCount(), 3u);
    sap.RemoveObject(h0);
    sap.RemoveObject(h2);
    EXPECT_EQ(StoredPairs(sap), (std::set<std::pair<uint32_t, uint32_t>>{}));
    EXPECT_EQ(sap.AddObject(&box, owners.Get(3)), h2);
    EXPECT_EQ(sap.AddObject(&box, owners.Get(4)), h0);
    EXPECT_EQ(StoredPairs(sap), (std::set<std::pair<uint32_t, uint32_t>>{{h0, h1}, {h0, h2}, {h1, h2}}));
}

// Add, move and remove random boxes and compare the stored pairs with a
// brute-force overlap test after every step.
TEST(KeCollisionSweepAndPruneTest, PairsAndBoxQueriesMatchBruteForceOnRandomBoxes)
{
    Owners owners;
    KeCollisionSweepAndPrune sap(nullptr, 16);
    KeCoreRandom random;
    random.init_genrand(1234);
    auto r = [&](float lo, float hi) { return lo + (hi - lo) * (float)((double)random.genrand_u32() / 4294967296.0); };
    std::vector<std::pair<uint32_t, KeAABB_CE>> live;
    std::vector<uint32_t> ownerOf(512, 0);

    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        std::set<std::pair<uint32_t, uint32_t>> expected;
        for (size_t i = 0; i < live.size(); ++i)
            for (size_t j = i + 1; j < live.size(); ++j)
                if (Overlap(live[i].second, live[j].second))
                    expected.insert({std::min(live[i].first, live[j].first), std::max(live[i].first, live[j].first)});
        ASSERT_EQ(StoredPairs(sap), expected);

        // Box queries (points, vertical segments as rays give, boxes) find
        // exactly the boxes they touch, and leave every pair as it was.
        for (int q = 0; q < 3; ++q)
        {
            const float x = std::floor(r(-2, 42)), z = std::floor(r(-2, 42));
            KeAABB_MinMax query{KeVector4(x, std::floor(r(-1, 12)), z, 0), KeVector4()};
            query.max = query.min;
            if (q == 1) query.max.y = query.min.y + std::floor(r(0, 8));
            if (q == 2) query.max = query.min + KeVector4(std::floor(r(0, 6)), std::floor(r(0, 6)), std::floor(r(0, 6)), 0);
            std::set<uint32_t> want;
            for (const auto& [h, b] : live)
                if (b.ToMinMax().Overlaps(query)) want.insert(h);
            std::vector<uint32_t> found;
            sap.QueryBox(query, found);
            EXPECT_EQ(std::set<uint32_t>(found.begin(), found.end()), want) << "query " << q;
            EXPECT_EQ(found.size(), want.size()) << "each box once";
        }
        ASSERT_EQ(StoredPairs(sap), expected);
    };
    auto randomBox = [&]() {
        // Coordinates on a coarse grid so that touching boxes happen often.
        return Box(std::floor(r(0, 40)), std::floor(r(0, 10)), std::floor(r(0, 40)), std::floor(r(1, 5)),
                   std::floor(r(1, 4)), std::floor(r(1, 5)));
    };
    uint32_t nextOwner = 0;
    for (int step = 0; step < 400; ++step)
    {
        const float action = r(0, 1);
        if (live.size() < 10 || action < 0.35f)
        {
            KeAABB_CE b = randomBox();
            const uint32_t h = sap.AddObject(&b, owners.Get(nextOwner++ % 512));
            live.push_back({h, b});
            check("add");
        }
        else if (action < 0.85f)
        {
            auto& entry = live[(size_t)r(0, (float)live.size()) % live.size()];
            entry.second = r(0, 1) < 0.5f ? randomBox() : Box(entry.second.centre.x + std::floor(r(-3, 4)),
                                                              entry.second.centre.y, entry.second.centre.z,
                                                              entry.second.extents.x, entry.second.extents.y,
                                                              entry.second.extents.z);
            sap.UpdateObject(entry.second, entry.first);
            check("move");
        }
        else
        {
            const size_t i = (size_t)r(0, (float)live.size()) % live.size();
            sap.RemoveObject(live[i].first);
            live.erase(live.begin() + (ptrdiff_t)i);
            check("remove");
        }
        if (HasFatalFailure()) return;
    }
    // Every stored box still reads back the coordinates it was given.
    for (const auto& [h, b] : live)
    {
        const KeAABB_MinMax stored = sap.GetStoredBox(h);
        EXPECT_EQ(stored.min.x, b.centre.x - b.extents.x);
        EXPECT_EQ(stored.max.z, b.centre.z + b.extents.z);
    }
}

TEST(KeCollisionSweepAndPruneTest, BoxQueriesListTheShortestRunInEndPointOrder)
{
    // Which run a query walks decides the order of the handles it gives,
    // and a ray's hits at equal distances keep that order. The query is
    // checked against bisecting all six runs in full, handle for handle,
    // while boxes come, move and go: boxes on a coarse grid (many equal end
    // points), queries that touch them exactly, points, upright segments
    // as rays give, and NaNs. Once a NaN or inverted box is stored an axis
    // may be out of order, and the same must hold.
    struct Fixture
    {
        const char* name;
        KeAABB_CE odd;   // stored first; a proper box keeps every axis sorted
    };
    const float nan = std::nanf("");
    const Fixture fixtures[] = {
        {"proper boxes only", Box(20, 5, 20, 1, 1, 1)},
        {"after a NaN box", Box(nan, 5, 20, 1, 1, 1)},
        {"after an inverted box", Box(20, 5, 20, -3, 1, 1)},
    };
    for (const Fixture& f : fixtures)
    {
        SCOPED_TRACE(f.name);
        Owners owners;
        KeCollisionSweepAndPrune sap(nullptr, 16);
        KeCoreRandom random;
        random.init_genrand(77);
        auto r = [&](float lo, float hi) { return lo + (hi - lo) * (float)((double)random.genrand_u32() / 4294967296.0); };
        auto grid = [&](float lo, float hi) { return std::floor(r(lo, hi)); };
        std::vector<std::pair<uint32_t, KeAABB_CE>> live;
        live.push_back({sap.AddObject(&f.odd, owners.Get(0)), f.odd});
        uint32_t checked = 0, nonEmpty = 0;
        for (int step = 0; step < 150; ++step)
        {
            const float action = r(0, 1);
            if (live.size() < 30 || action < 0.4f)
            {
                const KeAABB_CE b = Box(grid(0, 40), grid(0, 10), grid(0, 40), grid(1, 5), grid(1, 4), grid(1, 5));
                live.push_back({sap.AddObject(&b, owners.Get((uint32_t)live.size() % 512)), b});
            }
            else if (action < 0.8f)
            {
                auto& entry = live[1 + (size_t)r(0, (float)(live.size() - 1)) % (live.size() - 1)];
                entry.second.centre.x += grid(-3, 4);
                entry.second.centre.z += grid(-3, 4);
                sap.UpdateObject(entry.second, entry.first);
            }
            else
            {
                const size_t i = 1 + (size_t)r(0, (float)(live.size() - 1)) % (live.size() - 1);
                sap.RemoveObject(live[i].first);
                live.erase(live.begin() + (ptrdiff_t)i);
            }
            std::vector<uint32_t> handles;
            for (const auto& entry : live) handles.push_back(entry.first);
            const KeCollisionBroadPhaseReference reference(sap, handles);
            ASSERT_TRUE(reference.IsComplete());
            for (int q = 0; q < 8; ++q)
            {
                KeAABB_MinMax query{KeVector4(grid(-2, 44), grid(-1, 12), grid(-2, 44), 0), KeVector4()};
                query.max = query.min;
                if (q == 1 || q == 2) query.max.y = query.min.y + grid(0, 12);
                if (q == 3) query.max = query.min + KeVector4(grid(0, 8), grid(0, 8), grid(0, 8), 0);
                if (q == 4)
                {
                    // Exactly on a stored box's faces.
                    const KeAABB_MinMax b = sap.GetStoredBox(handles[(size_t)r(0, (float)handles.size()) % handles.size()]);
                    query = KeAABB_MinMax{KeVector4(b.max.x, b.min.y, b.min.z, 0), KeVector4(b.max.x, b.max.y, b.min.z, 0)};
                }
                if (q == 5) query.min.z = nan;
                if (q == 6) query = KeAABB_MinMax{KeVector4(-100, -100, -100, 0), KeVector4(100, 100, 100, 0)};
                std::vector<uint32_t> found;
                sap.QueryBox(query, found);
                const std::vector<uint32_t> want = reference.Query(query);
                ASSERT_EQ(found, want) << "step " << step << " query " << q;
                ++checked;
                nonEmpty += want.size() > 1 ? 1u : 0u;
            }
        }
        EXPECT_GT(nonEmpty, checked / 8);
    }
}

TEST(KeCollisionPairManagerTest, AddFindRemoveKeepDenseAndFindable)
{
    KeCollisionPairManager pm;
    int objects[8];
    KeCollisionPair* p = pm.AddCollisionPair(5, 2, &objects[5], &objects[2], nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_id0, 2u);
    EXPECT_EQ(p->m_pObject0, &objects[2]);
    EXPECT_EQ(p->m_resultIndex, KeCollisionPairManager::k_none);
    EXPECT_EQ(pm.AddCollisionPair(2, 5, &objects[2], &objects[5], nullptr), p);
    EXPECT_EQ(pm.AddCollisionPair(3, 3, &objects[3], &objects[4], nullptr), nullptr);
    EXPECT_EQ(pm.AddCollisionPair(3, 4, &objects[3], &objects[3], nullptr), nullptr);
    // A different key is a different pair.
    EXPECT_NE(pm.AddCollisionPair(2, 5, &objects[2], &objects[5], &objects[0]), nullptr);
    for (uint32_t i = 10; i < 40; ++i) ASSERT_NE(pm.AddCollisionPair(i, i + 1, &objects[0], &objects[1], nullptr), nullptr);
    EXPECT_EQ(pm.GetPairCount(), 32u);
    EXPECT_EQ(pm.RemovePair(7, 8, nullptr), 0u);
    const KeCollisionPair last = pm.GetPair(pm.GetPairCount() - 1);
    EXPECT_EQ(pm.RemovePair(5, 2, nullptr), 1u);
    EXPECT_EQ(pm.GetPair(0).m_id0, last.m_id0);
    for (uint32_t i = 10; i < 40; ++i)
        EXPECT_NE(pm.FindPair(i, i + 1, KeCollisionPairManager::Hash(i, i + 1), nullptr), nullptr);
    EXPECT_NE(pm.FindPair(2, 5, KeCollisionPairManager::Hash(2, 5), &objects[0]), nullptr);
    EXPECT_EQ(pm.FindPair(2, 5, KeCollisionPairManager::Hash(2, 5), nullptr), nullptr);
}

namespace
{
// An interface that, at every overlap event, reads every stored box back
// through the broad phase and checks that a box not being moved reads its
// own coordinates and the moving one reads, on each side, its old or its
// new ones: a receiver may query the broad phase from inside an event.
struct ReadingInterface : KeCollisionSAPPairAddInterface
{
    const std::vector<std::pair<uint32_t, KeAABB_CE>>* live = nullptr;
    uint32_t moving = 0xFFFFFFFFu;
    KeAABB_MinMax movingFrom{}, movingTo{};
    uint32_t events = 0;
    uint32_t misreads = 0;

    void Check()
    {
        ++events;
        for (const auto& [h, b] : *live)
        {
            const KeAABB_MinMax stored = m_pSap->GetStoredBox(h);
            const KeAABB_MinMax own = b.ToMinMax();
            for (uint32_t a = 0; a < 3; ++a)
            {
                const bool minOk = h == moving ? stored.min[a] == movingFrom.min[a] || stored.min[a] == movingTo.min[a]
                                               : stored.min[a] == own.min[a];
                const bool maxOk = h == moving ? stored.max[a] == movingFrom.max[a] || stored.max[a] == movingTo.max[a]
                                               : stored.max[a] == own.max[a];
                misreads += (minOk && maxOk) ? 0u : 1u;
            }
        }
    }
    void AddPair(uint32_t ha, uint32_t hb, KeCollisionSapObject* a, KeCollisionSapObject* b) override
    {
        Check();
        KeCollisionSAPPairAddInterface::AddPair(ha, hb, a, b);
    }
    void RemovePair(uint32_t ha, uint32_t hb, KeCollisionSapObject* a, KeCollisionSapObject* b) override
    {
        Check();
        KeCollisionSAPPairAddInterface::RemovePair(ha, hb, a, b);
    }
};
}

TEST(KeCollisionSweepAndPruneTest, EventReceiversReadEveryBoxWhereItStands)
{
    Owners owners;
    ReadingInterface reader;
    KeCollisionSweepAndPrune sap(&reader, 16);
    KeCoreRandom random;
    random.init_genrand(77);
    auto r = [&](float lo, float hi) { return lo + (hi - lo) * (float)((double)random.genrand_u32() / 4294967296.0); };
    // A crowd on a small grid, so that moves pass many end points, equal
    // ones among them, and make and break pairs on the way.
    std::vector<std::pair<uint32_t, KeAABB_CE>> live;
    reader.live = &live;
    for (uint32_t i = 0; i < 60; ++i)
    {
        const KeAABB_CE b = Box(std::floor(r(0, 12)), std::floor(r(0, 4)), std::floor(r(0, 12)), std::floor(r(1, 3)),
                                std::floor(r(1, 2)), std::floor(r(1, 3)));
        live.push_back({sap.AddObject(&b, owners.Get(i)), b});
    }
    reader.events = 0;
    for (int step = 0; step < 300; ++step)
    {
        auto& entry = live[(size_t)r(0, (float)live.size()) % live.size()];
        const KeAABB_CE to = Box(entry.second.centre.x + std::floor(r(-4, 5)), entry.second.centre.y + std::floor(r(-2, 3)),
                                 entry.second.centre.z + std::floor(r(-4, 5)), entry.second.extents.x,
                                 entry.second.extents.y, entry.second.extents.z);
        reader.moving = entry.first;
        reader.movingFrom = entry.second.ToMinMax();
        reader.movingTo = to.ToMinMax();
        sap.UpdateObject(to, entry.first);
        entry.second = to;
        reader.moving = 0xFFFFFFFFu;
    }
    EXPECT_GT(reader.events, 0u) << "the moves made and broke pairs";
    EXPECT_EQ(reader.misreads, 0u);
    // And the pairs are still those of the boxes as they lie.
    std::set<std::pair<uint32_t, uint32_t>> expected;
    for (size_t i = 0; i < live.size(); ++i)
        for (size_t j = i + 1; j < live.size(); ++j)
            if (Overlap(live[i].second, live[j].second))
                expected.insert({std::min(live[i].first, live[j].first), std::max(live[i].first, live[j].first)});
    EXPECT_EQ(StoredPairs(sap), expected);
}

namespace
{
// The pair list of one box as a phantom keeps it: it hears only the events
// of its own box, keeps a pair only with the owners keep allows, appends new
// pairs and moves its last pair into a broken one's place.
struct PhantomListInterface : KeCollisionSAPPairAddInterface
{
    uint32_t watched = 0xFFFFFFFFu;
    KeCollisionSweepAndPrune::PairFilter keep = nullptr;
    const void* context = nullptr;
    std::vector<uint32_t> list;

    void AddPair(uint32_t ha, uint32_t hb, KeCollisionSapObject* a, KeCollisionSapObject* b) override
    {
        if (ha == hb || (ha != watched && hb != watched)) return;
        const uint32_t other = ha == watched ? hb : ha;
        if (std::find(list.begin(), list.end(), other) != list.end()) return;
        if (!keep || keep(context, ha == watched ? b : a)) list.push_back(other);
    }
    void RemovePair(uint32_t ha, uint32_t hb, KeCollisionSapObject*, KeCollisionSapObject*) override
    {
        if (ha == hb || (ha != watched && hb != watched)) return;
        auto it = std::find(list.begin(), list.end(), ha == watched ? hb : ha);
        if (it == list.end()) return;
        *it = list.back();
        list.pop_back();
    }
};

bool KeepEvenOwners(const void* context, KeCollisionSapObject* user)
{
    return ((user - static_cast<const Owners*>(context)->objects.data()) & 1) == 0;
}
}

TEST(KeCollisionSweepAndPruneTest, AddAndMoveQueryListsThePairsOfAddingAndMovingInTheirOrder)
{
    // A crowd on a small grid, moved about first so that end points of
    // equal value stand in an order only their history tells; then boxes
    // that enter somewhere (often the origin, as a new phantom does) and
    // move somewhere else, near or across the crowd, shrunk or not moved at
    // all. The query, made before each box is added, must give the pair
    // list its real events leave, order and all, and the handle AddObject
    // then gives it, with and without a filter on the pairs kept.
    Owners owners;
    PhantomListInterface listener;
    KeCollisionSweepAndPrune sap(&listener, 16);
    KeCoreRandom random;
    random.init_genrand(4321);
    auto r = [&](float lo, float hi) { return lo + (hi - lo) * (float)((double)random.genrand_u32() / 4294967296.0); };
    auto gridBox = [&](float spread) {
        return Box(std::floor(r(-spread, spread)), std::floor(r(-2, 3)), std::floor(r(-spread, spread)),
                   std::floor(r(1, 4)), std::floor(r(1, 3)), std::floor(r(1, 4)));
    };
    std::vector<std::pair<uint32_t, KeAABB_CE>> live;
    for (uint32_t i = 0; i < 80; ++i)
    {
        const KeAABB_CE b = gridBox(12);
        live.push_back({sap.AddObject(&b, owners.Get(i)), b});
    }
    for (int step = 0; step < 200; ++step)
    {
        auto& entry = live[(size_t)r(0, (float)live.size()) % live.size()];
        entry.second = gridBox(12);
        sap.UpdateObject(entry.second, entry.first);
    }
    sap.RemoveObject(live[5].first);
    sap.RemoveObject(live[9].first);

    uint32_t pairsSeen = 0, brokenOnTheWay = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        SCOPED_TRACE(trial);
        const bool filtered = trial % 3 == 0;
        const KeAABB_CE entered = trial % 2 ? Box(0, 0, 0, std::floor(r(1, 4)), std::floor(r(1, 3)), std::floor(r(1, 4)))
                                            : gridBox(16);
        KeAABB_CE moved = gridBox(16);
        if (trial % 5 == 0) moved = entered;
        if (trial % 7 == 0) moved = Box(entered.centre.x, entered.centre.y, entered.centre.z, 1, 1, 1);
        std::vector<uint32_t> queried;
        uint32_t handle = 0;
        ASSERT_TRUE(sap.QueryAddAndMove(entered, moved, filtered ? &KeepEvenOwners : nullptr, &owners, queried, handle));

        listener.list.clear();
        listener.watched = handle;
        listener.keep = filtered ? &KeepEvenOwners : nullptr;
        listener.context = &owners;
        ASSERT_EQ(sap.AddObject(&entered, owners.Get(400)), handle);
        const size_t afterAdd = listener.list.size();
        sap.UpdateObject(moved, handle);
        EXPECT_EQ(listener.list, queried);
        listener.watched = 0xFFFFFFFFu;
        sap.RemoveObject(handle);
        pairsSeen += (uint32_t)queried.size();
        brokenOnTheWay += afterAdd && queried.size() < afterAdd ? 1u : 0u;
    }
    EXPECT_GT(pairsSeen, 300u) << "the boxes met the crowd";
    EXPECT_GT(brokenOnTheWay, 10u) << "moves broke pairs the entry made";

    // Boxes the coordinates cannot place are refused, and nothing is listed.
    std::vector<uint32_t> queried{1, 2};
    uint32_t handle = 0;
    const float nan = std::nanf("");
    EXPECT_FALSE(sap.QueryAddAndMove(Box(nan, 0, 0, 1, 1, 1), Box(0, 0, 0, 1, 1, 1), nullptr, nullptr, queried, handle));
    EXPECT_TRUE(queried.empty());
    EXPECT_FALSE(sap.QueryAddAndMove(Box(0, 0, 0, 1, 1, 1), Box(0, 0, 0, -1, 1, 1), nullptr, nullptr, queried, handle));
    // Once an odd box has been stored, a run may be out of order for good.
    const KeAABB_CE odd = Box(nan, 0, 0, 1, 1, 1);
    sap.AddObject(&odd, owners.Get(401));
    EXPECT_FALSE(sap.QueryAddAndMove(Box(0, 0, 0, 1, 1, 1), Box(3, 0, 3, 1, 1, 1), nullptr, nullptr, queried, handle));
}

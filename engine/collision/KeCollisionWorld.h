#pragma once

#include <cstdint>
#include "engine/core/KeCoreMutex.h"
#include <vector>

#include "engine/collision/KeCollisionPairManager.h"
#include "engine/collision/KeCollisionResultInterface.h"
#include "engine/collision/KeCollisionSAPPairAddInterface.h"

class KeCollisionAlgorithmTable;
class KeCollisionObjectBase;
class KeCollisionResultPairManager;
class KeCollisionSweepAndPrune;
class KeCollisionUserCollision;
class KeCollisionWorld;

// Routes broad-phase pairs: pairs with a phantom go to the phantom, pairs of
// two static objects are never stored, the rest go into the pair list.
class KeCollisionWorldSAPAddPairs : public KeCollisionSAPPairAddInterface
{
public:
    void AddPair(uint32_t handleA, uint32_t handleB, KeCollisionSapObject* a, KeCollisionSapObject* b) override;
    void RemovePair(uint32_t handleA, uint32_t handleB, KeCollisionSapObject* a, KeCollisionSapObject* b) override;
};

// The result interface a world hands to its algorithms: reports become
// results of the world's result pair manager, one per mesh triangle touched.
class KeCollisionResultWorldInterface : public KeCollisionResultInterface
{
public:
    explicit KeCollisionResultWorldInterface(KeCollisionResultPairManager& results) : m_results(results) {}
    void AddOverlap(const KeCollisionResultInfo& info) override;
    void AddPenetration(const KeCollisionResultInfo& info, const KeVector4& normal, const KeVector4& pointOnA,
                        const KeVector4& pointOnB) override;

    uint32_t m_resultPerTriangle = 1;

private:
    void* GetKey() const;
    KeCollisionResultPairManager& m_results;
};

// A collision world: its objects in a sweep-and-prune broad phase, the
// narrow-phase algorithm table and the persistent contact results. The
// physics world drives it (Add, Remove, one Update per step); private worlds
// are built by the track-load thread and track-side builders.
//
// Locking: one recursive world lock, held for the whole Update and by every
// change to the objects, hooks, results and ids; Add and Remove release it
// around OnAddToWorld and OnRemoveFromWorld. The broad phase's process-wide
// lock is always taken after it.
class KeCollisionWorld
{
public:
    static constexpr uint32_t k_maxObjects = 4096;
    static constexpr uint32_t k_noId = 0xFFFFFFFFu;
    // Ids 0 to 65534 can be live at once; 65535 means "no id".
    static constexpr uint32_t k_maxUniqueIds = 65535;

    KeCollisionWorld();
    // Removes every object and hook still in the world (full Remove sequence).
    ~KeCollisionWorld();
    KeCollisionWorld(const KeCollisionWorld&) = delete;
    KeCollisionWorld& operator=(const KeCollisionWorld&) = delete;

    // Replaces the result store and reserves the containers; objects, ids
    // and the broad phase are left alone.
    void Reset();
    // Returns 1 when added. Returns 0, changing nothing, for a null object,
    // one already in a world, or when all 65535 unique ids are live.
    uint32_t Add(KeCollisionObjectBase* pObject);
    // Returns 0 when the object is not in this world. Listeners may call it
    // from inside Update; the rest of that pass leaves the object alone.
    uint32_t Remove(KeCollisionObjectBase* pObject);
    void Add(KeCollisionUserCollision* pHook);
    void Remove(KeCollisionUserCollision* pHook);
    // One collision pass; pairs 0 runs only the user hooks and the result refresh.
    void Update(uint32_t pairs);
    // Drops every contact result of a collision object.
    void ResetColliison(KeCollisionObjectBase* pObject);

    // The most recently freed id, else the next new one; k_noId when all are live.
    uint32_t GetUniqueID();
    void RemoveUniqueID(uint16_t id);

    KeCollisionSweepAndPrune& GetSweepAndPrune() { return *m_pSap; }
    KeCollisionResultPairManager& GetResultPairManager() { return *m_pResults; }
    const KeCollisionAlgorithmTable& GetAlgorithmTable() const { return *m_pTable; }
    KeCoreMutex& GetMutex() { return m_mutex; }
    uint32_t GetObjectCount() const { return (uint32_t)m_objects.size(); }
    KeCollisionObjectBase* GetObject(uint32_t index) const { return m_objects[index]; }

private:
    bool WasRemovedDuringUpdate(const void* pSapObject) const;

    KeCollisionWorldSAPAddPairs m_pairAdd;
    KeCollisionSweepAndPrune* m_pSap;
    std::vector<KeCollisionObjectBase*> m_objects;
    std::vector<KeCollisionUserCollision*> m_hooks;
    KeCollisionAlgorithmTable* m_pTable;
    KeCollisionResultPairManager* m_pResults;
    uint32_t m_nextId = 0;
    std::vector<uint16_t> m_freeIds;
    std::vector<KeCollisionPair> m_pairScratch;
    // While Update walks its pair copy, listeners may remove (and delete)
    // objects: those are noted here and their pairs skipped before any use.
    uint32_t m_updating = 0;
    std::vector<const KeCollisionObjectBase*> m_removedDuringUpdate;
    KeCollisionResultInterface* m_pActiveResults = nullptr;
    const KeCollisionObjectBase* m_pActiveA = nullptr;
    const KeCollisionObjectBase* m_pActiveB = nullptr;
    KeCoreMutex m_mutex;
};

#pragma once

#include <cstdint>
#include <vector>

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionPairManager.h"
#include "engine/collision/KeCollisionResult.h"
#include "engine/collision/KeCollisionResultInterface.h"
#include "engine/core/KeAABB.h"

class KeCollisionAlgorithmTable;
class KeCollisionWorld;

// A collision object that is never simulated and never enters the world's
// results: it only asks which objects its volume touches. The broad phase
// hands it every pair it is part of; InternalCheckPairs runs the narrow phase
// for those pairs (the phantom as object A) and forwards the reports to the
// listeners. Without a shape it keeps a box of its own (rays use that).
// Its owner moves it and checks it on the thread that owns the world; the
// narrow phase runs without the world lock.
class KeCollisionPhantom : public KeCollisionObject, public KeCollisionResultInterface
{
public:
    KeCollisionPhantom();
    ~KeCollisionPhantom() override;

    void UpdateSAPVisibility(uint32_t visible) override;
    virtual void OnAddPair(KeCollisionObject*) {}
    virtual void OnRemovePair(KeCollisionObject*) {}
    void AddPenetration(const KeCollisionResultInfo& info, const KeVector4& normal, const KeVector4& pointOnA,
                        const KeVector4& pointOnB) override;
    void AddOverlap(const KeCollisionResultInfo& info) override;

    // Sets the own box (ignored with a shape) and moves it in the broad phase.
    void SetAABB(const KeAABB_CE& box);
    // Runs the narrow phase for the current pairs; 1 asks for points.
    void InternalCheckPairs(uint32_t contactsWanted);
    // Runs the narrow phase against world's objects and reports to the
    // listeners exactly as InternalCheckPairs would had the phantom joined
    // world with its shape's broad-phase box at enteredBox and then moved to
    // where its shape stands now, without joining: the broad phase is only
    // read (KeCollisionSweepAndPrune::QueryAddAndMove), so threads may check
    // their own phantoms against one world side by side while nothing adds
    // to, moves in or removes from it. Returns 0, with nothing reported,
    // when the phantom is in a world, has no shape or one that enters the
    // broad phase as several boxes, or the broad phase cannot tell the pairs
    // without the box (see QueryAddAndMove): the caller then joins instead.
    uint32_t CheckPairsWithoutJoining(KeCollisionWorld& world, const KeAABB_CE& enteredBox, uint32_t contactsWanted);
    void AddCollisionPair(uint32_t handleA, uint32_t handleB, KeCollisionSapObject* a, KeCollisionSapObject* b);
    void RemoveCollisionPair(uint32_t handleA, uint32_t handleB, KeCollisionSapObject* a, KeCollisionSapObject* b);

    const KeAABB_CE& GetAABB() const { return m_ownBox; }
    uint32_t GetOwnHandle() const { return m_ownHandle; }
    void SetOwnCollisionFlags(uint32_t flags) { m_ownCollisionFlags = flags; }
    void SetOwnCollisionType(uint32_t type) { m_ownCollisionType = type; }
    uint32_t GetOwnCollisionFlags() const { return m_ownCollisionFlags; }
    uint32_t GetOwnCollisionType() const { return m_ownCollisionType; }
    const KeCollisionPairManager& GetPairs() const { return m_pairs; }

protected:
    // Whether a pair with other is kept (the two objects' types and flags).
    bool KeepsPairWith(const KeCollisionObjectBase& other) const;
    static bool KeepsPairWith(const void* phantom, KeCollisionSapObject* other);
    // The narrow phase of one pair, the phantom as object A.
    void CheckPair(KeCollisionObject& other, uint32_t ownHandle, uint32_t otherHandle,
                   const KeCollisionAlgorithmTable& table, uint32_t contactsWanted);
    // Type and flags of the phantom: its shape's, or its own words without one.
    uint32_t GetEffectiveCollisionType() const;
    uint32_t GetEffectiveCollisionFlags() const;
    KeCollisionObject* OtherOf(const KeCollisionPair& pair, uint32_t& outOtherHandle, uint32_t& outOwnHandle) const;

    KeCollisionPairManager m_pairs;
    KeCollisionResult m_scratch;
    std::vector<KeCollisionPair> m_pairCopy;   // reused by InternalCheckPairs
    std::vector<uint32_t> m_queried;           // reused by CheckPairsWithoutJoining
    // Objects whose pair went away while InternalCheckPairs ran (a listener
    // may remove and delete them); their copied pairs are skipped.
    uint32_t m_checking = 0;
    std::vector<const KeCollisionSapObject*> m_gone;
    const KeCollisionSapObject* m_pCurrentOther = nullptr;
    KeAABB_CE m_ownBox;
    uint32_t m_ownHandle = 0xFFFFFFFFu;
    uint32_t m_ownCollisionFlags = 0xFFFFFFFFu;
    uint32_t m_ownCollisionType = 0xFFFFFFFFu;
    uint32_t m_spare = 0;
};

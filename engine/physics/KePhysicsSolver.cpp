#include "engine/physics/KePhysicsSolver.h"

#include <algorithm>
#include <cstring>

#include "engine/collision/KeCollisionListener.h"
#include "engine/collision/KeCollisionPoint.h"
#include "engine/collision/KeCollisionResult.h"
#include "engine/physics/KeConstraintBase.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsSolverRowMath.h"
#include "engine/physics/KePhysicsTimeStep.h"

void KePhysicsSolver::Reserve(unsigned int n)
{
    if (m_contacts.GetCapacity() < n) m_contacts.GrowTo(n);
    if (m_order.GetCapacity() < n) m_order.GrowTo(n);
    if (m_orderKeys.GetCapacity() < n) m_orderKeys.GrowTo(n);
    if (m_jointRows.GetCapacity() < n / 4) m_jointRows.GrowTo(n / 4);
}

void KePhysicsSolver::SolveSetupContacts(KeCollisionResult* result, const KePhysicsTimeStep& step)
{
    m_phase = PHASE_SETUP;
    // A result whose objects were cleared has been dropped from its store.
    if (!result || !result->GetObjectA() || !result->GetObjectB()) return;
    KePhysicsBody* a = KePhysicsBody::FromCollisionObject(result->GetObjectA());
    KePhysicsBody* b = KePhysicsBody::FromCollisionObject(result->GetObjectB());
    // A listener may remove (and destroy) either body; nothing of a removed
    // body is read after that, and its result is not set up.
    if (IsForgotten(result->GetObjectA()) || IsForgotten(result->GetObjectB())) return;
    if (a && a->GetCollisionListener()) a->GetCollisionListener()->OnPreSolveSetup(*result, step);
    if (IsDropped(result)) return;
    if (b && b->GetCollisionListener()) b->GetCollisionListener()->OnPreSolveSetup(*result, step);
    if (IsDropped(result)) return;

    const unsigned int count = result->GetNumPoints();
    for (unsigned int i = 0; i < count; ++i)
    {
        KeCollisionPoint& point = result->GetPoint(i);
        point.m_age += step.m_step;
        if (!point.m_enabled || point.m_skip) continue;
        // Slots up to the capacity are constructed records and Setup writes
        // every field a later pass reads, so a free slot is reused as it is.
        unsigned int index = m_contacts.m_uCount;
        if (index < m_contacts.m_uCapacity)
            ++m_contacts.m_uCount;
        else if ((index = m_contacts.Add(KePhysicsSolverContactConstraint())) == 0xFFFFFFFFu)
            return;
        m_contacts[index].Setup(&point, step);
    }
}

void KePhysicsSolver::SolveSetupConstraint(KeConstraintBase* joint, const KePhysicsTimeStep& step)
{
    m_phase = PHASE_SETUP;
    if (!joint) return;
    const unsigned int first = m_jointRows.GetCount();
    joint->SetupSolve(m_jointRows, step);
    for (unsigned int i = first; i < m_jointRows.GetCount(); ++i)
    {
        KePhysicsSolverConstraint& row = m_jointRows[i];
        row.SetImpulseContact(-row.m_effectiveMass * row.GetRelativeVelocity(),
                              row.m_effectiveMass * row.m_penetrationTarget, 1);
    }
}

void KePhysicsSolver::SolveAllConstraints(const KePhysicsTimeStep& step, unsigned int iterations)
{
    (void)step;
    const unsigned int contactCount = m_contacts.GetCount();
    const unsigned int rowCount = m_jointRows.GetCount();

    // Contacts are solved from the highest down. Weight flows down through a
    // stack: taken top first, the load of every box reaches the one under it
    // within a pass, and the ground's contact, last, takes the whole column.
    // In the order the pairs happen to be stored, a ten-box column sank and
    // its boxes took up turns their passes left unfinished, which friction
    // turned into a sideways walk of several centimetres.
    m_order.RemoveAll();
    m_orderKeys.RemoveAll();
    if (m_order.GetCapacity() < contactCount) m_order.GrowTo(contactCount);
    if (m_orderKeys.GetCapacity() < contactCount) m_orderKeys.GrowTo(contactCount);
    const bool ordered =
        contactCount > 1 && m_order.GetCapacity() >= contactCount && m_orderKeys.GetCapacity() >= contactCount;
    if (ordered)
    {
        // Highest first, equal heights by index: one integer per contact
        // sorts faster than comparisons that reach into the contacts. The
        // height's bits are turned so that integers order as the floats do
        // (−0 counts as +0, as it compares equal); heights are finite.
        for (unsigned int i = 0; i < contactCount; ++i)
        {
            const float height = m_contacts[i].m_height + 0.0f;
            uint32_t bits;
            std::memcpy(&bits, &height, sizeof(bits));
            const uint32_t ascending = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
            m_orderKeys.Add(((uint64_t)~ascending << 32) | i);
        }
        SortOrderKeys(contactCount);
        for (unsigned int i = 0; i < contactCount; ++i) m_order.Add((unsigned int)(m_orderKeys[i] & 0xFFFFFFFFu));
    }
    if (GatherPassRows(ordered))
    {
        SolvePassRows(iterations);
        return;
    }

    // Without room for the pass records the contacts are solved where they lie.
    auto contactAt = [this, ordered](unsigned int k) -> KePhysicsSolverContactConstraint& {
        return m_contacts[ordered ? m_order[k] : k];
    };

    for (unsigned int iteration = 0; iteration < iterations; ++iteration)
    {
        m_phase = PHASE_NORMAL;
        for (unsigned int k = 0; k < contactCount; ++k) SolveConstraint(contactAt(k).m_normal);

        // Friction within ±μ times this pass's normal impulse, as in SolvePassRows.
        m_phase = PHASE_FRICTION;
        for (unsigned int k = 0; k < contactCount; ++k)
        {
            KePhysicsSolverContactConstraint& contact = contactAt(k);
            if (!contact.m_frictionActive) continue;
            contact.SetupForFrictionSolve();
            SolveConstraint(contact.m_friction);
        }

        m_phase = PHASE_JOINTS;
        for (unsigned int i = 0; i < rowCount; ++i) SolveConstraint(m_jointRows[i]);

        m_phase = PHASE_PENETRATION;
        for (unsigned int k = 0; k < contactCount; ++k) SolvePenetration(contactAt(k).m_normal);
    }
}

namespace
{
// ApplyImpulse of KePhysicsSolverRowMath on a pass record, operation for
// operation, so that both give the same bits.
inline void PassApply(const KePhysicsSolverPassRow& row, float impulse, KePhysTransformRate* ioRateA,
                      KePhysTransformRate* ioRateB)
{
    if (row.m_movesA)
    {
        ioRateA->m_linear += row.m_direction * (row.m_linearA * impulse * row.m_inverseMassA);
        ioRateA->m_angular += row.m_inverseInertiaAngularA * (row.m_angularFactorA * impulse);
    }
    if (row.m_movesB)
    {
        ioRateB->m_linear -= row.m_direction * (row.m_linearB * impulse * row.m_inverseMassB);
        ioRateB->m_angular += row.m_inverseInertiaAngularB * (row.m_angularFactorB * impulse);
    }
}

// A contact's normal row is held to [0, k_impulseLimit] (Setup sets no other).
constexpr float k_normalLower = 0.0f;
constexpr float k_normalUpper = KePhysicsSolverConstraint::k_impulseLimit;

// SolveConstraint on a pass record held to [lower, upper].
inline void PassSolve(KePhysicsSolverPassRow& row, float lower, float upper)
{
    KePhysTransformRate* rateA = row.m_pBodyA ? &row.m_pBodyA->m_solverVelocityChange : nullptr;
    KePhysTransformRate* rateB = row.m_pBodyB ? &row.m_pBodyB->m_solverVelocityChange : nullptr;
    float delta = row.m_velocityTarget - row.m_effectiveMass * KePhysicsSolverRowMath::RateDot(row, rateA, rateB);
    delta = KePhysicsSolverRowMath::ClampIntoTotal(delta, row.m_accumulatedImpulse, lower, upper);
    if (delta != 0.0f) PassApply(row, delta, rateA, rateB);
}

// SolvePenetration on a normal pass record.
inline void PassPenetrate(KePhysicsSolverPassRow& row)
{
    if (row.m_penetrationTarget == 0.0f) return;
    KePhysTransformRate* rateA = row.m_pBodyA ? &row.m_pBodyA->m_pseudoVelocity : nullptr;
    KePhysTransformRate* rateB = row.m_pBodyB ? &row.m_pBodyB->m_pseudoVelocity : nullptr;
    float delta = row.m_penetrationTarget - row.m_effectiveMass * KePhysicsSolverRowMath::RateDot(row, rateA, rateB);
    delta = KePhysicsSolverRowMath::ClampIntoTotalAbove(delta, row.m_accumulatedPseudoImpulse, k_normalLower);
    if (delta != 0.0f) PassApply(row, delta, rateA, rateB);
}

void GatherRow(KePhysicsSolverPassRow& out, const KePhysicsSolverConstraint& row)
{
    out.m_direction = row.m_direction;
    out.m_angularA = row.m_angularA;
    out.m_angularB = row.m_angularB;
    out.m_inverseInertiaAngularA = row.m_inverseInertiaAngularA;
    out.m_inverseInertiaAngularB = row.m_inverseInertiaAngularB;
    out.m_pBodyA = row.m_pBodyA;
    out.m_pBodyB = row.m_pBodyB;
    out.m_effectiveMass = row.m_effectiveMass;
    out.m_velocityTarget = row.m_velocityTarget;
    out.m_accumulatedImpulse = row.m_accumulatedImpulse;
    out.m_linearA = row.m_reaction.m_linearA;
    out.m_angularFactorA = row.m_reaction.m_angularA;
    out.m_linearB = row.m_reaction.m_linearB;
    out.m_angularFactorB = row.m_reaction.m_angularB;
    out.m_movesA = row.m_pBodyA && !row.m_pBodyA->IsStatic() ? 1 : 0;
    out.m_movesB = row.m_pBodyB && !row.m_pBodyB->IsStatic() ? 1 : 0;
    out.m_inverseMassA = out.m_movesA ? row.m_pBodyA->m_inverseMass : 0.0f;
    out.m_inverseMassB = out.m_movesB ? row.m_pBodyB->m_inverseMass : 0.0f;
}
}

bool KePhysicsSolver::GatherPassRows(bool ordered)
{
    const unsigned int contactCount = m_contacts.GetCount();
    if (m_passNormals.GetCapacity() < contactCount && !m_passNormals.GrowTo(contactCount)) return false;
    if (m_passFrictions.GetCapacity() < contactCount && !m_passFrictions.GrowTo(contactCount)) return false;
    if (m_passRank.GetCapacity() < contactCount && !m_passRank.GrowTo(contactCount)) return false;
    if (m_passPenetrating.GetCapacity() < contactCount && !m_passPenetrating.GrowTo(contactCount)) return false;
    unsigned int* rank = m_passRank.GetData();
    if (ordered)
        for (unsigned int k = 0; k < contactCount; ++k) rank[m_order[k]] = k;
    else
        for (unsigned int c = 0; c < contactCount; ++c) rank[c] = c;
    // The records keep no normal limits; contacts with others (none are set
    // up so) are solved where they lie.
    for (unsigned int c = 0; c < contactCount; ++c)
        if (m_contacts[c].m_normal.m_lowerLimit != k_normalLower ||
            m_contacts[c].m_normal.m_upperLimit != k_normalUpper)
            return false;
    // The contacts are read in their own order and their records written
    // where the passes will meet them. Slots up to the capacity are
    // constructed records, and every field a pass reads is set here.
    for (unsigned int c = 0; c < contactCount; ++c)
    {
        const KePhysicsSolverContactConstraint& contact = m_contacts[c];
        KePhysicsSolverPassRow& normal = m_passNormals[rank[c]];
        GatherRow(normal, contact.m_normal);
        normal.m_penetrationTarget = contact.m_normal.m_penetrationTarget;
        normal.m_accumulatedPseudoImpulse = contact.m_normal.m_accumulatedPseudoImpulse;
        KePhysicsSolverPassRow& friction = m_passFrictions[rank[c]];
        friction.m_active = contact.m_frictionActive;
        if (!contact.m_frictionActive) continue;
        GatherRow(friction, contact.m_friction);
        friction.m_frictionCoefficient = contact.m_frictionCoefficient;
    }
    m_passNormals.m_uCount = contactCount;
    m_passFrictions.m_uCount = contactCount;
    m_passRank.m_uCount = contactCount;
    unsigned int* penetrating = m_passPenetrating.GetData();
    unsigned int penetratingCount = 0;
    for (unsigned int k = 0; k < contactCount; ++k)
        if (m_passNormals[k].m_penetrationTarget != 0.0f) penetrating[penetratingCount++] = k;
    m_passPenetrating.m_uCount = penetratingCount;
    return true;
}

void KePhysicsSolver::SolvePassRows(unsigned int iterations)
{
    const unsigned int contactCount = m_passNormals.GetCount();
    const unsigned int rowCount = m_jointRows.GetCount();
    KePhysicsSolverPassRow* normals = m_passNormals.GetData();
    KePhysicsSolverPassRow* frictions = m_passFrictions.GetData();
    const unsigned int* penetrating = m_passPenetrating.GetData();
    const unsigned int penetratingCount = m_passPenetrating.GetCount();

    for (unsigned int iteration = 0; iteration < iterations; ++iteration)
    {
        m_phase = PHASE_NORMAL;
        for (unsigned int k = 0; k < contactCount; ++k) PassSolve(normals[k], k_normalLower, k_normalUpper);

        // Friction stays within ±μ times the normal impulse of this pass, also
        // when that impulse has fallen to 0: skipping such a contact would
        // keep the friction an earlier pass built up on it, and a box on a
        // slope too steep for its friction would stick.
        m_phase = PHASE_FRICTION;
        for (unsigned int k = 0; k < contactCount; ++k)
        {
            KePhysicsSolverPassRow& friction = frictions[k];
            if (!friction.m_active) continue;
            const float limit = friction.m_frictionCoefficient * normals[k].m_accumulatedImpulse;
            PassSolve(friction, -limit, limit);
        }

        m_phase = PHASE_JOINTS;
        for (unsigned int i = 0; i < rowCount; ++i) SolveConstraint(m_jointRows[i]);

        // Records without a penetration target are left as they are.
        m_phase = PHASE_PENETRATION;
        for (unsigned int p = 0; p < penetratingCount; ++p) PassPenetrate(normals[penetrating[p]]);
    }

    // The sums go back to the contacts, where the results are written from.
    // A friction row's limits are those of the last pass: its normal's
    // impulse has not changed since (the joint and penetration phases leave
    // it), so they are made again as that pass made them.
    const unsigned int* rank = m_passRank.GetData();
    for (unsigned int c = 0; c < contactCount; ++c)
    {
        KePhysicsSolverContactConstraint& contact = m_contacts[c];
        const KePhysicsSolverPassRow& normal = normals[rank[c]];
        contact.m_normal.m_accumulatedImpulse = normal.m_accumulatedImpulse;
        contact.m_normal.m_accumulatedPseudoImpulse = normal.m_accumulatedPseudoImpulse;
        if (!contact.m_frictionActive) continue;
        const KePhysicsSolverPassRow& friction = frictions[rank[c]];
        contact.m_friction.m_accumulatedImpulse = friction.m_accumulatedImpulse;
        if (iterations == 0) continue;
        const float limit = friction.m_frictionCoefficient * normal.m_accumulatedImpulse;
        contact.m_friction.m_lowerLimit = -limit;
        contact.m_friction.m_upperLimit = limit;
    }
}

void KePhysicsSolver::SortOrderKeys(unsigned int count)
{
    // The keys were made in index order, so a stable sort on their height
    // halves alone orders them as a full sort would: byte by byte from the
    // lowest, skipping bytes that every key shares (the heights of a pile
    // differ in few of theirs). Sorting thousands of keys this way costs a
    // fraction of comparing them.
    uint64_t* keys = &m_orderKeys[0];
    if (m_orderKeysSpare.GetCapacity() < count && !m_orderKeysSpare.GrowTo(count))
    {
        std::sort(keys, keys + count);
        return;
    }
    uint64_t* spare = m_orderKeysSpare.GetData();
    for (unsigned int shift = 32; shift < 64; shift += 8)
    {
        unsigned int counts[256] = {};
        for (unsigned int i = 0; i < count; ++i) ++counts[(keys[i] >> shift) & 0xFFu];
        if (counts[(keys[0] >> shift) & 0xFFu] == count) continue;
        unsigned int start = 0;
        for (unsigned int& c : counts)
        {
            const unsigned int n = c;
            c = start;
            start += n;
        }
        for (unsigned int i = 0; i < count; ++i) spare[counts[(keys[i] >> shift) & 0xFFu]++] = keys[i];
        std::memcpy(keys, spare, sizeof(uint64_t) * count);
    }
}

void KePhysicsSolver::SolveConstraint(KePhysicsSolverConstraint& row)
{
    // Projected Gauss-Seidel on one row: the impulse that would bring J·Δv to
    // the target, with the running total clamped to [lower, upper].
    float delta =
        row.m_velocityTarget - row.m_effectiveMass * KePhysicsSolverRowMath::RelativeVelocityChange(row);
    delta = KePhysicsSolverRowMath::ClampIntoTotal(delta, row.m_accumulatedImpulse, row.m_lowerLimit,
                                                   row.m_upperLimit);
    if (delta != 0.0f)
        KePhysicsSolverRowMath::ApplyImpulse(row, delta,
                                             row.m_pBodyA ? &row.m_pBodyA->m_solverVelocityChange : nullptr,
                                             row.m_pBodyB ? &row.m_pBodyB->m_solverVelocityChange : nullptr);
}

void KePhysicsSolver::SolvePenetration(KePhysicsSolverConstraint& row)
{
    if (row.m_penetrationTarget == 0.0f) return;
    float delta =
        row.m_penetrationTarget - row.m_effectiveMass * KePhysicsSolverRowMath::RelativePseudoVelocity(row);
    delta = KePhysicsSolverRowMath::ClampIntoTotalAbove(delta, row.m_accumulatedPseudoImpulse, row.m_lowerLimit);
    if (delta != 0.0f)
        KePhysicsSolverRowMath::ApplyImpulse(row, delta, row.m_pBodyA ? &row.m_pBodyA->m_pseudoVelocity : nullptr,
                                             row.m_pBodyB ? &row.m_pBodyB->m_pseudoVelocity : nullptr);
}

void KePhysicsSolver::SolveApplyImpulses(KePhysicsSolverConstraint& row, float impulse, KePhysTransformRate& ioRateA,
                                         KePhysTransformRate& ioRateB)
{
    row.ApplyImpulse(impulse, &ioRateA, &ioRateB);
}

void KePhysicsSolver::WriteSolverResults()
{
    m_phase = PHASE_RESULTS;
    for (unsigned int i = 0; i < m_contacts.GetCount(); ++i)
    {
        KePhysicsSolverContactConstraint& contact = m_contacts[i];
        if (contact.m_pPoint)
        {
            contact.m_pPoint->m_prevNormalImpulse = contact.m_normal.m_accumulatedImpulse;
            if (contact.m_frictionActive)
                contact.m_pPoint->m_prevFrictionImpulse = contact.m_friction.m_accumulatedImpulse;
        }
        KePhysicsBody* a = contact.m_normal.m_pBodyA;
        KePhysicsBody* b = contact.m_normal.m_pBodyB;
        if (a && !a->IsStatic()) a->SolverWriteVelocities();
        if (b && !b->IsStatic()) b->SolverWriteVelocities();
    }
    for (unsigned int i = 0; i < m_jointRows.GetCount(); ++i)
    {
        KePhysicsBody* a = m_jointRows[i].m_pBodyA;
        KePhysicsBody* b = m_jointRows[i].m_pBodyB;
        if (a && !a->IsStatic()) a->SolverWriteVelocities();
        if (b && !b->IsStatic()) b->SolverWriteVelocities();
    }
    m_contacts.m_uCount = 0;
    m_jointRows.RemoveAll();
    m_forgotten.RemoveAll();
}

bool KePhysicsSolver::IsDropped(const KeCollisionResult* result) const
{
    return !result->GetObjectA() || !result->GetObjectB() || IsForgotten(result->GetObjectA()) ||
           IsForgotten(result->GetObjectB());
}

bool KePhysicsSolver::IsForgotten(const void* object) const
{
    for (unsigned int i = 0; i < m_forgotten.GetCount(); ++i)
        if ((const void*)m_forgotten[i] == object) return true;
    return false;
}

void KePhysicsSolver::ForgetBody(const KePhysicsBody* body)
{
    if (!body) return;
    m_forgotten.Add(body);
    auto forget = [body](KePhysicsSolverConstraint& row) {
        bool touched = false;
        if (row.m_pBodyA == body)
        {
            row.m_pBodyA = nullptr;
            touched = true;
        }
        if (row.m_pBodyB == body)
        {
            row.m_pBodyB = nullptr;
            touched = true;
        }
        return touched;
    };
    for (unsigned int i = 0; i < m_contacts.GetCount(); ++i)
    {
        KePhysicsSolverContactConstraint& contact = m_contacts[i];
        const bool normalTouched = forget(contact.m_normal);
        const bool frictionTouched = forget(contact.m_friction);
        if (normalTouched || frictionTouched)
        {
            // The point belonged to the removed body's result; its slot may be
            // reused, so the solver must not write it back.
            contact.m_pPoint = nullptr;
            contact.m_frictionActive = 0;
        }
    }
    for (unsigned int i = 0; i < m_jointRows.GetCount(); ++i) forget(m_jointRows[i]);
}

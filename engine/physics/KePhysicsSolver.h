#pragma once

#include <cstdint>

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/physics/KePhysicsSolverConstraint.h"
#include "engine/physics/KePhysicsSolverContactConstraint.h"

class KeCollisionResult;
class KeConstraintBase;
class KePhysicsBody;
struct KePhysTransformRate;
struct KePhysicsTimeStep;

// A contact row as the passes read it: what SolveConstraint and
// SolvePenetration take from the row and its bodies, gathered once per
// step into records laid out in solve order. A crowded scene's contacts
// outgrow the caches, and the passes, walking them by the height order,
// spent their time waiting on scattered rows and on the bodies' flags and
// masses. Only what cannot change during the passes is copied; the
// velocities stay in the bodies, so joint rows see every contact's
// impulses as before.
//
// The passes stream every record several times a step, and a thousand-box
// pile's records outgrow the second-level cache, so a record holds only
// what a pass cannot make (144 bytes; they were 176): a normal row's limits
// are always [0, k_impulseLimit] (the gather checks it) and a friction
// row's are made from its normal's impulse in each pass, so neither is
// stored; a normal row's penetration terms and a friction row's μ and flag
// share their slots.
struct KePhysicsSolverPassRow
{
    KeVector4 m_direction;
    KeVector4 m_angularA;
    KeVector4 m_angularB;
    KeVector4 m_inverseInertiaAngularA;
    KeVector4 m_inverseInertiaAngularB;
    KePhysicsBody* m_pBodyA;
    KePhysicsBody* m_pBodyB;
    float m_effectiveMass;
    float m_velocityTarget;
    float m_accumulatedImpulse;
    // A normal record's penetration target and pseudo impulse; a friction
    // record's μ and whether it is solved.
    union
    {
        float m_penetrationTarget;
        float m_frictionCoefficient;
    };
    union
    {
        float m_accumulatedPseudoImpulse;
        unsigned int m_active;
    };
    float m_linearA;   // reaction factors
    float m_angularFactorA;
    float m_linearB;
    float m_angularFactorB;
    float m_inverseMassA;   // read only where the body moves
    float m_inverseMassB;
    uint16_t m_movesA;   // a body that is present and not static
    uint16_t m_movesB;
};

// Sequential-impulse solver for one physics step: contacts and joint rows are
// set up from the step's contact results and enabled joints, solved by a few
// Gauss-Seidel passes of accumulated, clamped impulses, and written back to
// the bodies' velocities once at the end. Deep penetrations are removed by a
// split pass on pseudo velocities that move the bodies once and are then
// forgotten, so position correction never turns into kinetic energy.
//
// Owned by its physics world and driven from KePhysicsWorld::SolveConstraints
// on the game thread with the world's mutex held. Nothing but the contact
// points' stored impulses, tangents and ages survives a step.
//
// Known limitation: a Gauss-Seidel pass carries an impulse only one row
// further, and 0.85 of last step's normal impulse is warm-started, so at the
// default five passes (a tuned value: the races were set up at five) the
// weight of a tall stack reaches its bottom contact only over several steps.
// Columns of ten unit boxes dropped one on another walk sideways from their
// landing on (the median column's widest offset by about 1.5 mm a step) and
// most fall within ten seconds, each waking its neighbours; at ten passes
// nearly all stand and the pile sleeps. Joints whose pivot arm is long next
// to the body's radius of gyration (a 0.4 m bob on a 2 m arm) converge the
// same way and stretch by a few percent. Workaround: raise
// KePhysicsWorld::m_uSolverIterations for such scenes (ten passes keep most
// columns standing, 20 keep that pendulum within 1 %); the cost of a step
// grows linearly with the passes.
class KePhysicsSolver
{
public:
    enum ePhase : unsigned int
    {
        PHASE_SETUP = 0,
        PHASE_NORMAL = 1,
        PHASE_FRICTION = 2,
        PHASE_JOINTS = 3,
        PHASE_PENETRATION = 4,
        PHASE_RESULTS = 5,
    };

    KePhysicsSolver() = default;
    KePhysicsSolver(const KePhysicsSolver&) = delete;
    KePhysicsSolver& operator=(const KePhysicsSolver&) = delete;

    // Room for n contacts and n/4 joint rows; never shrinks.
    void Reserve(unsigned int n);
    // Appends a constraint per enabled, unskipped point of the result. When
    // the contact array cannot grow, the result's remaining points get no
    // rows this step (they are not aged either); nothing else changes.
    void SolveSetupContacts(KeCollisionResult* result, const KePhysicsTimeStep& step);
    // Appends the joint's rows and turns their bias velocities into targets;
    // rows the array has no room for are left out.
    void SolveSetupConstraint(KeConstraintBase* joint, const KePhysicsTimeStep& step);
    void SolveAllConstraints(const KePhysicsTimeStep& step, unsigned int iterations);
    // One velocity pass over one row.
    void SolveConstraint(KePhysicsSolverConstraint& row);
    // One penetration pass over one row (nothing when its penetration target is 0).
    void SolvePenetration(KePhysicsSolverConstraint& row);
    void SolveApplyImpulses(KePhysicsSolverConstraint& row, float impulse, KePhysTransformRate& ioRateA,
                            KePhysTransformRate& ioRateB);
    // Stores impulses in the points for warm starting, adds the velocity
    // changes to the bodies and empties both arrays.
    void WriteSolverResults();
    // Forgets a body removed during the step: its rows act as though it were
    // absent, its contacts' points are no longer written, and results that
    // involve it are no longer set up (the body may already be destroyed, so
    // it is only ever compared by address). Keeps rows in place.
    void ForgetBody(const KePhysicsBody* body);

    unsigned int GetContactCount() const { return m_contacts.GetCount(); }
    unsigned int GetJointRowCount() const { return m_jointRows.GetCount(); }
    const KePhysicsSolverContactConstraint& GetContact(unsigned int i) const { return m_contacts[i]; }
    const KePhysicsSolverConstraint& GetJointRow(unsigned int i) const { return m_jointRows[i]; }
    ePhase GetPhase() const { return m_phase; }

private:
    // Sorts the first count order keys, ascending.
    void SortOrderKeys(unsigned int count);
    // Fills the pass records from the contacts, record k from the contact
    // the passes take k-th; false when an array could not grow.
    bool GatherPassRows(bool ordered);
    // Runs the passes over the records and writes their sums back to the contacts.
    void SolvePassRows(unsigned int iterations);

    KeCoreArray<KePhysicsSolverContactConstraint> m_contacts;
    KeCoreArray<KePhysicsSolverConstraint> m_jointRows;
    // The contacts' indices from the highest point down, the order of the
    // contact passes (the natural order when the array could not grow).
    KeCoreArray<unsigned int> m_order;
    // Sort keys of the order: the height's bits (highest first) above the index.
    KeCoreArray<uint64_t> m_orderKeys;
    KeCoreArray<uint64_t> m_orderKeysSpare;   // room for SortOrderKeys
    // The pass records: normal and friction rows of the k-th contact solved.
    KeCoreArray<KePhysicsSolverPassRow> m_passNormals;
    KeCoreArray<KePhysicsSolverPassRow> m_passFrictions;
    // Where each contact's records stand (the inverse of m_order).
    KeCoreArray<unsigned int> m_passRank;
    // The normal records with a penetration target, in solve order: the
    // only ones the penetration pass changes, and in a resting pile few.
    KeCoreArray<unsigned int> m_passPenetrating;
    ePhase m_phase = PHASE_SETUP;
    KeCorePtrArray<const KePhysicsBody> m_forgotten;   // removed during this step, emptied with the results

    bool IsForgotten(const void* object) const;
    // Removed from its store, or one of its objects was forgotten.
    bool IsDropped(const KeCollisionResult* result) const;
};

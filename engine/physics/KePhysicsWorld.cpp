#include "engine/physics/KePhysicsWorld.h"

#include <atomic>
#include <cmath>

#include "engine/collision/KeCollisionGlobals.h"
#include "engine/collision/KeCollisionListener.h"
#include "engine/collision/KeCollisionPoint.h"
#include "engine/collision/KeCollisionResult.h"
#include "engine/collision/KeCollisionResultPairManager.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreDebugOutput.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/physics/KeConstraintBase.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsListener.h"
#include "engine/physics/KePhysicsSolver.h"

namespace
{
constexpr unsigned int k_reserveDynamic = 1024;
constexpr unsigned int k_reserveStatic = 2048;
constexpr unsigned int k_reserveJoints = 256;
constexpr unsigned int k_reserveActive = 256;
constexpr unsigned int k_reserveWake = 256;
constexpr unsigned int k_reserveListeners = 16;
constexpr unsigned int k_reserveSolver = 256;
constexpr float k_sixtieth = 1.0f / 60.0f;

bool RunnableBody(const KePhysicsBody* body)
{
    const unsigned int flags = body->GetFlags();
    return (flags & KePhysicsBody::k_flagEnabled) && !(flags & KePhysicsBody::k_flagAsleep) && !body->IsStatic();
}
}

KePhysicsWorld::KePhysicsWorld(KeCollisionWorld& collisionWorld) : m_pCollisionWorld(&collisionWorld)
{
    // Without a solver (allocation failed) the world keeps its lists but never steps.
    m_pSolver = KeCoreAllocator::New<KePhysicsSolver>();
    Reset();
    m_uPairCountdown = 0;
    m_uPairPeriod = 1;
    m_uPaused = 0;
    m_uSingleStep = 0;
    m_uStepped = 0;
    m_fixedStep = k_sixtieth;
    m_uMaxSteps = 3;
    m_timeScale = 1.0f;
    m_accumulator = 0.0f;
    m_uDroppedSteps = 0;
    m_uDroppedStepsTotal = 0;
    m_uSolverIterations = 5;
    m_sleepTime = 1.0f;
    m_gravityScale = 1.0f;
    // The values these entries already hold; written so that a world always
    // starts from the tuned contact constants.
    g_CollisionGlobals.m_mergeDistance = 0.05f;
    g_CollisionGlobals.m_biasFactor = 0.2f;
    g_CollisionGlobals.m_correctionLimit = 1.0f;
}

KePhysicsWorld::~KePhysicsWorld()
{
    KeCoreMutexLock lock(m_mutex);
    KeCoreAllocator::Delete(m_pSolver);
    m_pSolver = nullptr;
    while (m_dynamicBodies.GetCount() > 0) RemoveBody(m_dynamicBodies[m_dynamicBodies.GetCount() - 1]);
    while (m_staticBodies.GetCount() > 0) RemoveBody(m_staticBodies[m_staticBodies.GetCount() - 1]);
    while (m_joints.GetCount() > 0) RemoveConstraint(m_joints[m_joints.GetCount() - 1]);
}

void KePhysicsWorld::Reset()
{
    KeCoreMutexLock lock(m_mutex);
    m_dynamicBodies.GrowTo(k_reserveDynamic);
    m_staticBodies.GrowTo(k_reserveStatic);
    m_joints.GrowTo(k_reserveJoints);
    m_activeBodies.GrowTo(k_reserveActive);
    m_bodiesToWake.GrowTo(k_reserveWake);
    m_listeners.GrowTo(k_reserveListeners);
    m_results.GrowTo(k_reserveSolver * 4);
    if (m_pSolver) m_pSolver->Reserve(k_reserveSolver);
    for (unsigned int i = 0; i < m_dynamicBodies.GetCount(); ++i) m_dynamicBodies[i]->Reset();
    for (unsigned int i = 0; i < m_staticBodies.GetCount(); ++i) m_staticBodies[i]->Reset();
    m_pCollisionWorld->Reset();
    m_uPaused = 0;
    m_uSingleStep = 0;
    m_uStepped = 0;
    m_accumulator = 0.0f;
}

void KePhysicsWorld::AddDynamicBody(KePhysicsBody* body)
{
    AddBody(body, 0);
}

void KePhysicsWorld::AddStaticBody(KePhysicsBody* body)
{
    AddBody(body, 1);
}

void KePhysicsWorld::AddBody(KePhysicsBody* body, unsigned int isStatic)
{
    KeCoreMutexLock lock(m_mutex);
    if (!body || body->m_pPhysicsWorld) return;
    if (isStatic)
        body->SetFlags(body->GetFlags() | KePhysicsBody::k_staticFlags);
    else
        body->SetFlags(body->GetFlags() & ~KePhysicsBody::k_staticFlags);
    body->m_pPhysicsWorld = this;
    if (!m_pCollisionWorld->Add(body))
    {
        // The collision world is full (every unique id is live): a body it
        // cannot hold would fall through everything, so it stays out.
        __DebugOutputString("KePhysicsWorld: collision world refused a body; it was not added\n");
        body->m_pPhysicsWorld = nullptr;
        return;
    }
    if (isStatic)
        m_staticBodies.Add(body);
    else
        m_dynamicBodies.Add(body);
    for (unsigned int i = 0; i < m_listeners.GetCount(); ++i) m_listeners[i]->OnAddRigidBody(body);
}

void KePhysicsWorld::RemoveBody(KePhysicsBody* body)
{
    KeCoreMutexLock lock(m_mutex);
    if (!body || body->m_pPhysicsWorld != this) return;
    m_pCollisionWorld->Remove(body);
    m_staticBodies.Remove(body);
    m_dynamicBodies.Remove(body);
    if (m_uInStep)
    {
        // The step in progress still holds the body in its lists and rows; the
        // caller may destroy it as soon as this returns.
        for (unsigned int i = 0; i < m_activeBodies.GetCount(); ++i)
            if (m_activeBodies[i] == body) m_activeBodies[i] = nullptr;
        for (unsigned int i = 0; i < m_bodiesToWake.GetCount(); ++i)
            if (m_bodiesToWake[i] == body) m_bodiesToWake[i] = nullptr;
        body->m_wakeQueued = 0;
        if (m_pSolver) m_pSolver->ForgetBody(body);
        m_removedThisStep.Add(body);
    }
    for (unsigned int i = 0; i < m_listeners.GetCount(); ++i) m_listeners[i]->OnRemoveRigidBody(body);
    body->m_pPhysicsWorld = nullptr;
}

void KePhysicsWorld::AddConstraint(KeConstraintBase* joint)
{
    KeCoreMutexLock lock(m_mutex);
    if (!joint || m_joints.Find(joint) != 0xFFFFFFFFu) return;
    m_joints.Add(joint);
}

void KePhysicsWorld::RemoveConstraint(KeConstraintBase* joint)
{
    KeCoreMutexLock lock(m_mutex);
    if (!joint) return;
    // Order kept: joints are set up in list order, and that order decides
    // which row the solver meets first.
    m_joints.RemovePreserveOrder(joint);
}

unsigned int KePhysicsWorld::CountAwakeBodies() const
{
    KeCoreMutexLock lock(m_mutex);
    unsigned int count = 0;
    for (unsigned int i = 0; i < m_dynamicBodies.GetCount(); ++i)
        if (RunnableBody(m_dynamicBodies[i])) ++count;
    return count;
}

void KePhysicsWorld::OnUpdate(float frameTime)
{
    KeCoreMutexLock lock(m_mutex);
    m_uStepped = 0;
    m_uStepCount = 0;
    m_uNonFiniteBodies = 0;
    if (m_uPaused) frameTime = 0.0f;
    if (frameTime == 0.0f) return;
    for (unsigned int i = 0; i < m_listeners.GetCount(); ++i) m_listeners[i]->OnPreUpdate(frameTime);
    DoTimeStep(frameTime);
    // One line per update, however many bodies and steps were involved.
    if (m_uNonFiniteBodies)
        __DebugOutputString("KePhysicsWorld: %u non-finite body states caught this update (reset or frozen)\n",
                            m_uNonFiniteBodies);
    for (unsigned int i = 0; i < m_listeners.GetCount(); ++i) m_listeners[i]->OnPostUpdate(frameTime);
}

void KePhysicsWorld::SetStepped()
{
    m_uPaused = 1;
    m_uSingleStep = 0;
    m_uStepped = 1;
}

void KePhysicsWorld::DoTimeStep(float frameTime)
{
    KeCoreMutexLock lock(m_mutex);
    const unsigned int maxSteps = m_uMaxSteps;
    const unsigned int singleStep = m_uSingleStep;
    if (singleStep) m_uMaxSteps = 1;

    float length;
    unsigned int steps;
    if (m_fixedStep != 0.0f)
    {
        length = m_timeScale * m_fixedStep;
        if (!(length > 0.0f))
        {
            m_uMaxSteps = maxSteps;
            return;
        }
        const float x = singleStep ? length / length : (m_accumulator + frameTime) / length;
        // A non-finite or negative frame time would make the cast undefined;
        // it runs nothing and carries nothing instead.
        if (!(x >= 0.0f) || !std::isfinite(x))
        {
            m_accumulator = 0.0f;
            m_uDroppedSteps = 0;
            m_uMaxSteps = maxSteps;
            return;
        }
        const double whole = std::floor((double)x);
        steps = whole >= 4294967295.0 ? 0xFFFFFFFFu : (unsigned int)whole;
        m_accumulator = length * (x - (float)steps);
        m_uDroppedSteps = 0;
        if (m_uMaxSteps != 0 && steps > m_uMaxSteps)
        {
            m_uDroppedSteps = steps - m_uMaxSteps;
            m_uDroppedStepsTotal += steps - m_uMaxSteps;
            m_accumulator = 0.0f;
            steps = m_uMaxSteps;
        }
        if (steps == 0)
        {
            m_uMaxSteps = maxSteps;
            if (singleStep) SetStepped();
            return;
        }
    }
    else
    {
        length = m_timeScale * frameTime;
        const float cap = (float)m_uMaxSteps * k_sixtieth;
        if (cap < length) length = cap;
        if (!(length > 0.0f) || !std::isfinite(length))
        {
            m_uMaxSteps = maxSteps;
            return;
        }
        steps = 1;
    }

    for (unsigned int s = 0; s < steps; ++s)
    {
        for (unsigned int i = 0; i < m_listeners.GetCount(); ++i) m_listeners[i]->OnPreIntegrate(length);
        Integrate(length);
        for (unsigned int i = 0; i < m_listeners.GetCount(); ++i) m_listeners[i]->OnPostIntegrate(length);
        ++m_uStepCount;
    }
    m_uMaxSteps = maxSteps;
    if (singleStep) SetStepped();
}

void KePhysicsWorld::BuildActiveList()
{
    m_activeBodies.RemoveAll();
    for (unsigned int i = 0; i < m_dynamicBodies.GetCount(); ++i)
    {
        KePhysicsBody* body = m_dynamicBodies[i];
        if (!RunnableBody(body)) continue;
        if (!CatchNonFinite(body)) continue;
        m_activeBodies.Add(body);
    }
}

bool KePhysicsWorld::CatchNonFinite(KePhysicsBody* body)
{
    if (body->HasFiniteState()) return true;
    ++m_uNonFiniteBodies;
    ++m_uNonFiniteBodiesTotal;
    body->m_velocity.SetZero();
    body->m_solverVelocityChange.SetZero();
    body->m_pseudoVelocity.SetZero();
    body->ClearForces();
    // A finite last pose and finite mass can be returned to; anything else
    // would be caught again every step.
    if (body->HasFiniteFrame(body->m_committedFrame) && body->HasFiniteMass())
    {
        body->m_frame = body->m_committedFrame;
        body->m_inertiaDirty = 1;
        body->UpdateBaseClassTransform(1);
        // Its contacts were made from a pose that never existed.
        m_pCollisionWorld->ResetColliison(body);
        return true;
    }
    __DebugOutputString("KePhysicsWorld: a body with a non-finite pose or mass was frozen and disabled\n");
    if (!body->HasFiniteFrame(body->m_committedFrame)) body->m_committedFrame = KeMatrix4();
    body->m_frame = body->m_committedFrame;
    body->ChangeSleepState(KE_PHYSICS_BODY_FROZEN);
    body->SetFlags(body->GetFlags() & ~KePhysicsBody::k_flagEnabled);
    body->UpdateSAPVisibility(0);
    return false;
}

bool KePhysicsWorld::WasRemovedThisStep(const void* object) const
{
    for (unsigned int i = 0; i < m_removedThisStep.GetCount(); ++i)
        if ((const void*)m_removedThisStep[i] == object) return true;
    return false;
}

bool KePhysicsWorld::ResultIsLive(const KeCollisionResult* result) const
{
    // A result dropped from the store during the step (its object left the
    // world) has its objects cleared; its points still name the old objects.
    if (!result->GetObjectA() || !result->GetObjectB()) return false;
    if (m_removedThisStep.GetCount() == 0) return true;
    return !WasRemovedThisStep(result->GetObjectA()) && !WasRemovedThisStep(result->GetObjectB());
}

void KePhysicsWorld::Integrate(float step)
{
    KeCoreMutexLock lock(m_mutex);
    if (!(step > 0.0f) || !m_pSolver) return;
    const KePhysicsTimeStep stepRecord(step, 1.0f / step);
    m_uInStep = 1;
    m_removedThisStep.RemoveAll();

    // 1-2. Predict: every awake body integrates forces and moves its
    // collision pose, so contacts are found where the bodies are heading.
    BuildActiveList();
    for (unsigned int i = 0; i < m_activeBodies.GetCount(); ++i)
    {
        KePhysicsBody* body = m_activeBodies[i];
        if (!body) continue;
        body->PrePhysics(stepRecord);
        if (!m_activeBodies[i]) continue;
        const int subSteps = body->m_subSteps;
        if (subSteps <= 0) continue;
        const KePhysicsTimeStep subRecord =
            subSteps >= 2 ? KePhysicsTimeStep(step / (float)subSteps, (float)subSteps / step) : stepRecord;
        for (int s = 0; s < subSteps; ++s) body->Integrate(subRecord);
        if (!CatchNonFinite(body)) m_activeBodies[i] = nullptr;
    }

    // 3. Contacts at the predicted poses.
    // A period of 0 would wrap the countdown and stop pair updates for good;
    // it counts as 1 (every step).
    unsigned int recompute = 0;
    if (m_uPairCountdown == 0)
    {
        m_uPairCountdown = m_uPairPeriod != 0 ? m_uPairPeriod : 1;
        recompute = 1;
    }
    --m_uPairCountdown;
    m_pCollisionWorld->Update(recompute);

    // 4. The solver works from the committed poses; the collision objects
    // keep the predicted ones until the position update.
    for (unsigned int i = 0; i < m_activeBodies.GetCount(); ++i)
    {
        KePhysicsBody* body = m_activeBodies[i];
        if (!body) continue;
        body->m_frame = body->m_committedFrame;
        body->m_inertiaDirty = 1;
    }

    CatchNonFiniteInRows();
    GatherResults();
    NotifyBodiesOfCollisions();
    SolveConstraints(stepRecord, m_uSolverIterations);
    for (unsigned int i = 0; i < m_activeBodies.GetCount(); ++i)
    {
        KePhysicsBody* body = m_activeBodies[i];
        if (body && !CatchNonFinite(body)) m_activeBodies[i] = nullptr;
    }
    UpdateBodyStatus(stepRecord);

    // 8-10. Move what is still awake by the solved velocities.
    BuildActiveList();
    for (unsigned int i = 0; i < m_activeBodies.GetCount(); ++i)
    {
        KePhysicsBody* body = m_activeBodies[i];
        if (!body) continue;
        body->UpdatePosition(stepRecord);
        body->m_committedFrame = body->m_frame;
    }
    for (unsigned int i = 0; i < m_activeBodies.GetCount(); ++i)
    {
        KePhysicsBody* body = m_activeBodies[i];
        if (body) body->PostPhysics(stepRecord);
    }
    m_uInStep = 0;
    m_removedThisStep.RemoveAll();
    m_results.RemoveAll();
}

void KePhysicsWorld::CatchNonFiniteInRows()
{
    KeCollisionResultPairManager& manager = m_pCollisionWorld->GetResultPairManager();
    const unsigned int pairCount = manager.GetPairCount();
    m_toCatch.RemoveAll();
    for (unsigned int i = 0; i < pairCount; ++i)
    {
        const KeCollisionResult* result = manager.GetResultOfPair(i);
        if (!result) continue;
        KePhysicsBody* bodies[2] = {KePhysicsBody::FromCollisionObject(result->GetObjectA()),
                                    KePhysicsBody::FromCollisionObject(result->GetObjectB())};
        for (KePhysicsBody* body : bodies)
            if (body && (body->IsAsleep() || body->IsStatic()) && !body->HasFiniteState() &&
                m_toCatch.Find(body) == 0xFFFFFFFFu)
                m_toCatch.Add(body);
    }
    for (unsigned int j = 0; j < m_joints.GetCount(); ++j)
    {
        const KeConstraintBase* joint = m_joints[j];
        if (!joint->m_enabled) continue;
        KePhysicsBody* bodies[2] = {joint->GetBodyA(), joint->GetBodyB()};
        for (KePhysicsBody* body : bodies)
            if (body && (body->IsAsleep() || body->IsStatic()) && !body->HasFiniteState() &&
                m_toCatch.Find(body) == 0xFFFFFFFFu)
                m_toCatch.Add(body);
    }
    // Caught after the walk: a catch drops the body's results from the store.
    for (unsigned int i = 0; i < m_toCatch.GetCount(); ++i) CatchNonFinite(m_toCatch[i]);
    m_toCatch.RemoveAll();
}

void KePhysicsWorld::GatherResults()
{
    m_results.RemoveAll();
    KeCollisionResultPairManager& manager = m_pCollisionWorld->GetResultPairManager();
    const unsigned int pairCount = manager.GetPairCount();
    for (unsigned int i = 0; i < pairCount; ++i)
    {
        KeCollisionResult* result = manager.GetResultOfPair(i);
        if (result) m_results.Add(result);
    }
}

void KePhysicsWorld::NotifyBodiesOfCollisions()
{
    for (unsigned int r = 0; r < m_results.GetCount(); ++r)
    {
        KeCollisionResult* result = m_results[r];
        if (!ResultIsLive(result)) continue;
        KePhysicsBody* bodies[2] = {KePhysicsBody::FromCollisionObject(result->GetObjectA()),
                                    KePhysicsBody::FromCollisionObject(result->GetObjectB())};
        for (KePhysicsBody*& body : bodies)
            if (body && (!body->IsAsleep() || body->m_sleepState == KE_PHYSICS_BODY_FROZEN)) body = nullptr;
        if (!bodies[0] && !bodies[1]) continue;

        // A point made this step means something new touched the sleeper.
        bool fresh = false;
        for (unsigned int p = 0; p < result->GetNumPoints() && !fresh; ++p)
            fresh = result->GetPoint(p).m_age == 0.0f;
        for (KePhysicsBody* body : bodies)
        {
            if (!body) continue;
            if (fresh || !body->BodyPracticallyStill())
            {
                m_bodiesToWake.Add(body);
                body->m_wakeQueued = 1;
            }
        }
    }
}

void KePhysicsWorld::SolveConstraints(const KePhysicsTimeStep& step, unsigned int iterations)
{
    for (unsigned int r = 0; r < m_results.GetCount(); ++r)
    {
        KeCollisionResult* result = m_results[r];
        if (!ResultIsLive(result) || result->GetNumPoints() == 0) continue;
        m_pSolver->SolveSetupContacts(result, step);
    }
    // Listeners above may have removed joints; the list is read afresh.
    for (unsigned int j = 0; j < m_joints.GetCount(); ++j)
    {
        KeConstraintBase* joint = m_joints[j];
        if (joint->m_enabled) m_pSolver->SolveSetupConstraint(joint, step);
    }
    m_pSolver->SolveAllConstraints(step, iterations);
    for (unsigned int r = 0; r < m_results.GetCount(); ++r)
    {
        KeCollisionResult* result = m_results[r];
        if (!ResultIsLive(result) || result->GetNumPoints() == 0) continue;
        KeCollisionObject* a = result->GetObjectA();
        KeCollisionObject* b = result->GetObjectB();
        if (a->GetCollisionListener()) a->GetCollisionListener()->OnPostSolve(*result, step);
        // A's listener may have removed B (or A) from the world.
        if (!ResultIsLive(result)) continue;
        if (b->GetCollisionListener()) b->GetCollisionListener()->OnPostSolve(*result, step);
    }
    m_uLastStepContacts = m_pSolver->GetContactCount();
    m_pSolver->WriteSolverResults();
}

void KePhysicsWorld::UpdateBodyStatus(const KePhysicsTimeStep& step)
{
    for (unsigned int i = 0; i < m_activeBodies.GetCount(); ++i)
        if (m_activeBodies[i]) m_activeBodies[i]->UpdateCurrentState(step.m_step);

    // Touching bodies fall asleep together. A sleeper holds like a wall
    // against contacts that do not wake it, so a body left awake against
    // sleepers (the lower boxes of a column whose upper boxes were still
    // sooner, a box resting on or pushed by a body that never sleeps) would
    // be pressed against a weight that no longer yields. A body that never
    // sleeps is therefore never ready: what touches it stays awake with it.
    auto ready = [this](const KePhysicsBody* body) {
        if (!body || body->IsStatic() || body->IsAsleep()) return true;
        if (body->m_sleepState == KE_PHYSICS_BODY_ALWAYS_AWAKE) return false;
        return body->m_stillTime > m_sleepTime;
    };
    // Bodies that may not fall asleep this step (they touch an awake body
    // that is not ready to sleep too) carry this step's number, which no
    // other step of any world shares, so that no mark needs clearing.
    static std::atomic<uint64_t> s_lastStep{0};
    const uint64_t thisStep = s_lastStep.fetch_add(1, std::memory_order_relaxed) + 1;
    for (unsigned int r = 0; r < m_results.GetCount(); ++r)
    {
        KeCollisionResult* result = m_results[r];
        if (!ResultIsLive(result) || result->GetNumPoints() == 0) continue;
        KePhysicsBody* a = KePhysicsBody::FromCollisionObject(result->GetObjectA());
        KePhysicsBody* b = KePhysicsBody::FromCollisionObject(result->GetObjectB());
        if (a && !ready(b)) a->m_sleepHeldBackStep = thisStep;
        if (b && !ready(a)) b->m_sleepHeldBackStep = thisStep;
    }

    for (unsigned int i = 0; i < m_activeBodies.GetCount(); ++i)
    {
        KePhysicsBody* body = m_activeBodies[i];
        if (!body) continue;
        const eKePhysicsBodySleepState state = body->m_sleepState;
        const bool heldBack = body->m_sleepHeldBackStep == thisStep;
        if (heldBack && state != KE_PHYSICS_BODY_ASLEEP && state != KE_PHYSICS_BODY_FROZEN) continue;
        if (body->WantsToSleep(m_sleepTime))
        {
            if (state == KE_PHYSICS_BODY_AWAKE_COUNTING || state == KE_PHYSICS_BODY_AWAKE)
                body->ChangeSleepState(KE_PHYSICS_BODY_ASLEEP);
        }
        else if (state == KE_PHYSICS_BODY_ASLEEP || state == KE_PHYSICS_BODY_AWAKE_COUNTING ||
                 state == KE_PHYSICS_BODY_FROZEN)
        {
            body->ChangeSleepState(KE_PHYSICS_BODY_AWAKE);
        }
    }
    // Sleep callbacks above may have removed bodies; removal nulls the slots.
    for (unsigned int i = 0; i < m_bodiesToWake.GetCount(); ++i)
    {
        KePhysicsBody* body = m_bodiesToWake[i];
        if (body) body->m_wakeQueued = 0;
        if (body && body->m_sleepState != KE_PHYSICS_BODY_AWAKE) body->ChangeSleepState(KE_PHYSICS_BODY_AWAKE);
    }
    m_bodiesToWake.RemoveAll();
}

// The particle manager's queuing against a full render ring on a real render
// thread: the render thread, once let go, runs a task that drops an emitter's
// last reference (its destructor takes the manager's locks) while the game
// thread is queuing behind a full ring. Any manager lock held across that
// queuing would stop both threads for ever.
#include "engine/particle/KeParticleManager.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/particle/KeParticleEmitter.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/render/KeRenderCullPlanes.h"
#include "engine/render/KeRenderManager.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace
{
KeCoreRefPtr<KeParticleEmitterDef> DenseDef()
{
    KeCoreRefPtr<KeParticleEmitterDef> d(KeCoreAllocator::New<KeParticleEmitterDef>());
    d->m_spawnRate = KeParticleRandomFloat{300.0f, 300.0f, 0, 0, nullptr};
    d->m_life = KeParticleRandomFloat{60.0f, 60.0f, 0, 0, nullptr};
    d->m_size = KeParticleRandomFloat{1.0f, 1.0f, 0, 0, nullptr};
    d->m_aspect = KeParticleRandomFloat{1.0f, 1.0f, 0, 0, nullptr};
    return d;
}

// A render-thread task that holds the render thread until the game thread's
// step under test is under way.
struct Gate
{
    std::atomic<bool> m_open{false};
    void RenderThreadWait(KeRenderContext&)
    {
        while (!m_open.load())
            std::this_thread::yield();
    }
};

struct Filler
{
    void RenderThreadRun(KeRenderContext&, uint8_t*) {}
};

} // namespace

TEST(KeParticleManagerRingTest, NoStepWaitsForTheRingWhileHoldingALockTheRenderThreadNeeds)
{
    struct Case
    {
        const char* m_name;
        std::function<void(KeCoreRefPtr<KeParticleEmitterDef>&)> m_step;
    };
    KeCoreArray<KeCoreRefPtr<KeParticleEmitter>> visible;
    const Case cases[] = {
        {"Update", [](KeCoreRefPtr<KeParticleEmitterDef>&) { g_pKeParticleManager->Update(1.0f / 60.0f); }},
        {"UpdateRenderBuffers",
         [&visible](KeCoreRefPtr<KeParticleEmitterDef>&) {
             KeRenderCullPlanes everywhere;
             g_pKeParticleManager->UpdateRenderBuffers(everywhere, KeVector4(0, 0, 0, 1), 1.0e6f, visible);
         }},
        {"ReleaseDefinition",
         [](KeCoreRefPtr<KeParticleEmitterDef>& d) { g_pKeParticleManager->ReleaseDefinition(d.Get()); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        KeRenderTestManagerScope scope(1, 65536);
        ASSERT_TRUE(scope.ok());
        KeRenderManager& manager = scope.manager();
        KeParticleManager::Open();
        {
            KeRenderTestWatchdog watchdog(c.m_name);
            KeCoreRefPtr<KeParticleEmitterDef> d = DenseDef();
            // An emitter whose every step queues render work.
            KeCoreRefPtr<KeParticleEmitter> big = d->Instance();
            big->SetEnabled(1, 1);
            g_pKeParticleManager->Update(1.0f);
            ASSERT_GT(big->GetSpriteCount(), 0u);
            // An active emitter whose last reference is a queued task's.
            KeCoreRefPtr<KeParticleEmitter> doomed = d->Instance();
            doomed->SetEnabled(1, 1);
            manager.Flush();

            // The ring is laid out so that the step has to wait: the gate sits at
            // the ring's start, the frame's hand-shake follows it, and a filler
            // takes the rest of the ring.
            Gate gate;
            Filler filler;
            std::vector<uint8_t> block(65536, 0);
            const uint32_t before = manager.GetWriteOffset();
            ASSERT_EQ(1u, manager.AddTaskCopy(&filler, &Filler::RenderThreadRun, block.data(), 4096));
            const uint32_t overhead = manager.GetWriteOffset() - before - 4096;
            // Where the ring stops taking records; a record must also leave room
            // for the hand-shake reserve's three smallest records after it.
            const uint32_t limit = manager.GetRingSize() - KeRenderManager::k_wrapRecordSize;
            const uint32_t reserve = KeRenderManager::k_handshakeReserve;
            auto fillTo = [&](uint32_t end) {
                while (manager.GetWriteOffset() + overhead + 64 > end)
                    ASSERT_EQ(1u, manager.AddTaskCopy(&filler, &Filler::RenderThreadRun, block.data(), 4096));
                const uint32_t size = end - manager.GetWriteOffset() - overhead;
                ASSERT_EQ(1u, manager.AddTaskCopy(&filler, &Filler::RenderThreadRun, block.data(), size));
                ASSERT_EQ(end, manager.GetWriteOffset());
            };
            // Too little left for the gate, which goes to the ring's start.
            fillTo((limit - KeRenderManager::k_minimumRecordSize + 16) & ~15u);
            ASSERT_EQ(1u, manager.AddTask(&gate, &Gate::RenderThreadWait));
            // The render thread is held at the gate until the step is (very
            // likely) waiting for room.
            std::thread opener([&gate] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                gate.m_open = true;
            });
            ASSERT_LE(manager.GetWriteOffset(), 128u) << "the gate went to the ring's start";
            doomed->Reset();
            doomed = nullptr;
            manager.Synchronise();
            // Room for the reserve alone: no record of the step fits.
            fillTo((limit - reserve - 48) & ~15u);

            c.m_step(d);
            opener.join();
            for (unsigned int i = 0; i < visible.GetCount(); ++i)
                visible[i] = nullptr;
            visible.SetCount(0);
            manager.Flush();
            EXPECT_EQ(g_pKeParticleManager->GetRegisteredCount(), 1u) << "the doomed emitter is gone";
        }
        manager.Flush();
        KeParticleManager::Close();
    }
}

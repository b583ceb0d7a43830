// The particle manager: the active set and its removals, pause and step, the
// visibility pick, and definitions arriving and leaving with their packs.
#include "engine/particle/KeParticleManager.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/particle/KeParticleEmitter.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/particle/KeParticleExposer.h"
#include "engine/render/KeRenderCullPlanes.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceManager.h"
#include "tests/engine/resource/KeResourceTestPack.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace
{
// Runs the global particle manager through two fixtures, one with the manager alone and one that
// also opens the resource manager so definitions can travel through a pack. Tests build a
// definition, make emitters from it with Instance, enable them and move time on with Update, then
// read sprite counts and set sizes back. Because the usual definition has fixed ranges, the
// expected sprite counts follow from spawn rate and time. The pack tests write a definition to a
// chunk, register its bytes and check both the loaded object and the variables the recording
// exposer noted.
KeParticleRandomFloat Range(float minimum, float maximum, const char* name = nullptr)
{
    return KeParticleRandomFloat{minimum, maximum, 0, 0, name};
}

KeCoreRefPtr<KeParticleEmitterDef> SteadyDef()
{
    KeCoreRefPtr<KeParticleEmitterDef> d(KeCoreAllocator::New<KeParticleEmitterDef>());
    d->m_spawnRate = Range(10.0f, 10.0f);
    d->m_life = Range(1.0f, 1.0f);
    d->m_size = Range(1.0f, 1.0f);
    d->m_aspect = Range(1.0f, 1.0f);
    return d;
}

// Records the variables the definitions expose, by full path.
class RecordingExposer : public KeParticleExposer
{
public:
    // The value pointer and the limits are dropped; the tests look at the path and at whether the
    // call adds or withdraws it.
    void ExposeU32(const char* g, const char* n, unsigned int*, unsigned int, unsigned int, unsigned int,
                   unsigned int remove) override
    {
        Note(g, n, remove);
    }
    void ExposeF32(const char* g, const char* n, float*, float, float, float, unsigned int remove) override
    {
        Note(g, n, remove);
    }
    void ExposeBool(const char* g, const char* n, unsigned int*, unsigned int remove) override { Note(g, n, remove); }
    void ExposeGap(const char* g, const char* n, unsigned int remove) override { Note(g, n, remove); }
    void ExposeRGBAf(const char* g, const char* n, KeCoreColourF32T<0, 1, 2, 3>*, unsigned int remove) override
    {
        Note(g, n, remove);
    }
    // Paths exposed at this moment. It must be empty again once a pack is gone or has been
    // refused.
    std::set<std::string> m_live;
    // Paths in the order they were exposed. Withdrawing does not take them out, so this is a
    // history and may name variables that are no longer live.
    std::vector<std::string> m_order;

private:
    // A non-zero remove flag withdraws the path, and withdrawing an unknown path does nothing.
    // Exposing a path twice leaves one entry in m_live but two in m_order.
    void Note(const char* g, const char* n, unsigned int remove)
    {
        const std::string path = std::string(g) + "/" + n;
        if (remove)
            m_live.erase(path);
        else
        {
            m_live.insert(path);
            m_order.push_back(path);
        }
    }
};

class KeParticleManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { KeParticleManager::Open(); }
    // Locals of a test body are destroyed before TearDown runs, so emitters held there leave while
    // the manager is still open.
    void TearDown() override { KeParticleManager::Close(); }
    KeParticleManager& Manager() { return *g_pKeParticleManager; }
};

// The resource manager and the particle manager (whose handlers it needs), and
// a recording exposer.
class KeParticleDefinitionPackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeResourceManager::Open(KeResourceManagerParams());
        KeParticleManager::Open();
        // The static pointer refers to a member of this fixture, so it must not outlive the test.
        // It is set before a pack is registered, so no exposure is missed.
        KeParticleExposer::ms_pInstance = &m_exposer;
    }
    void TearDown() override
    {
        // Teardown undoes SetUp in reverse order: the exposer first, then the particle manager,
        // then the resource manager that uses its handlers.
        KeParticleExposer::ms_pInstance = nullptr;
        KeParticleManager::Close();
        KeResourceManager::Close();
    }
    // Names three ranges and leaves the others unnamed, so a load can be checked for both a name
    // that survives and one that stays null. It is also the sound starting point that the refusal
    // tests spoil one field or byte at a time.
    static KeCoreRefPtr<KeParticleEmitterDef> NamedDef()
    {
        KeCoreRefPtr<KeParticleEmitterDef> d = SteadyDef();
        d->m_spawnRate.m_pName = "Rate";
        d->m_life.m_pName = "Life";
        d->m_colourFade.m_pName = "Fade";
        d->m_sheetWidth = 4;
        d->m_sheetHeight = 2;
        d->m_sheetSpeed = 8.0f;
        return d;
    }
    RecordingExposer m_exposer;
};
} // namespace

TEST_F(KeParticleManagerTest, DisabledAndReenabledInOneFrameStaysActive)
{
    KeCoreRefPtr<KeParticleEmitter> emitter = SteadyDef()->Instance();
    // Both calls come before the first update, so the emitter has had no time to spawn and is
    // already empty when that update meets it.
    emitter->SetEnabled(1, 1);
    emitter->SetEnabled(0, 0);
    // Disabled with no sprite: this update queues its removal...
    Manager().Update(0.1f);
    EXPECT_EQ(Manager().GetRemovalCount(), 1u);
    // ... which enabling again in the same frame withdraws.
    emitter->SetEnabled(1, 0);
    EXPECT_EQ(Manager().GetRemovalCount(), 0u);
    // A removal still in the queue would be applied here, so staying active shows that it really
    // was withdrawn.
    Manager().Update(0.1f);
    EXPECT_EQ(Manager().IsActive(emitter.Get()), 1u);

    // Left disabled, it goes at the update after the one that found it empty.
    emitter->SetEnabled(0, 0);
    // Two seconds is twice a sprite's life, so sprites from the earlier 0.1 second update have
    // expired. The two short updates after it leave time for one to queue the removal and the next
    // to apply it.
    Manager().Update(2.0f);
    Manager().Update(0.1f);
    Manager().Update(0.1f);
    EXPECT_EQ(Manager().IsActive(emitter.Get()), 0u);
}

// Every emitter draws from one generator, so the order the manager runs them in
// decides which emitter gets which draws. Emitters whose addresses run against
// the order they were made in must draw as emitters made in a row do, or two
// runs of one program, whose heaps differ, draw different smoke.
TEST_F(KeParticleManagerTest, EmittersDrawInTheOrderTheyWereMadeWhateverTheirAddresses)
{
    KeCoreRefPtr<KeParticleEmitterDef> def = SteadyDef();
    // A spread of sizes makes the draw visible: with fixed sizes the emitters would match in
    // whatever order they ran.
    def->m_size = Range(1.0f, 2.0f);
    // Reseeds the shared generator, enables the emitters in the order given, runs one update and
    // returns the width of each one's first sprite. Both groups start from the same seed, so equal
    // positions in the two results should hold equal draws.
    auto firstSizes = [](const std::vector<KeParticleEmitter*>& emitters) {
        KeParticleEmitter::ms_Random.init_genrand(1234);
        for (KeParticleEmitter* e : emitters)
            e->SetEnabled(1, 1);
        g_pKeParticleManager->Update(0.05f);
        // An emitter without a sprite reports -1, which lies outside the 1 to 2 size range and
        // cannot pass for a real width.
        std::vector<float> sizes;
        for (KeParticleEmitter* e : emitters)
            sizes.push_back(e->GetSpriteCount() ? e->GetSprite(0).m_width : -1.0f);
        return sizes;
    };

    const int count = 6;
    std::vector<KeCoreRefPtr<KeParticleEmitter>> inARow;
    std::vector<KeParticleEmitter*> inARowRaw;
    for (int i = 0; i < count; ++i)
    {
        inARow.push_back(def->Instance());
        inARowRaw.push_back(inARow.back().Get());
    }
    const std::vector<float> expected = firstSizes(inARowRaw);
    inARowRaw.clear();
    // These are the last references to the first group. The emitters have to be gone before the
    // second run, or they would take draws from the same generator and shift the sequence.
    inARow.clear();
    Manager().Update(0.05f);

    // Built in place, each below the one made before it, whatever the allocator
    // would have done; a reference of the test's own keeps them from being deleted.
    struct alignas(KeParticleEmitter) Slot
    {
        unsigned char m_bytes[sizeof(KeParticleEmitter)];
    };
    // Sized once and never grown, because the emitters built inside the slots must not move.
    std::vector<Slot> slots(count);
    std::vector<KeParticleEmitter*> downwards;
    // The slots' memory belongs to the vector, so the emitters are ended by explicit destructor
    // calls, not by delete. Declared after the slots and the list, this guard runs before either
    // is freed, also when an ASSERT leaves the test early. It holds the list by reference and so
    // sees emitters added later.
    struct Destroy
    {
        std::vector<KeParticleEmitter*>& m_emitters;
        ~Destroy()
        {
            for (KeParticleEmitter* e : m_emitters)
                e->~KeParticleEmitter();
        }
    } destroy{downwards};
    // Counts down from slot 5 to slot 0, so the first emitter made has the highest address while
    // position 0 in the list still means made first.
    for (int i = count - 1; i >= 0; --i)
    {
        KeParticleEmitter* e = new (&slots[size_t(i)]) KeParticleEmitter();
        e->IncRef();
        e->Create(def);
        downwards.push_back(e);
    }
    const std::vector<float> sizes = firstSizes(downwards);
    ASSERT_EQ(sizes.size(), expected.size());
    for (size_t i = 0; i < sizes.size(); ++i)
    {
        EXPECT_GT(sizes[i], 0.0f) << "emitter " << i << " spawned nothing";
        // Exact comparison is meant: the same draw put through the same arithmetic gives the same
        // bits.
        EXPECT_EQ(sizes[i], expected[i]) << "emitter " << i;
    }
}

TEST_F(KeParticleManagerTest, PauseKeepsEmittersStillButAppliesRemovals)
{
    KeCoreRefPtr<KeParticleEmitter> moving = SteadyDef()->Instance();
    KeCoreRefPtr<KeParticleEmitter> leaving = SteadyDef()->Instance();
    moving->SetEnabled(1, 1);
    leaving->SetEnabled(1, 1);
    Manager().SetPaused(1);
    Manager().RemoveActiveEmitter(leaving.Get());
    // Running, this update would have given the moving emitter 4 sprites, so a count of 0 shows
    // that the pause held it still.
    Manager().Update(0.35f);
    EXPECT_EQ(moving->GetSpriteCount(), 0u);
    EXPECT_EQ(Manager().IsActive(leaving.Get()), 0u);
    EXPECT_EQ(Manager().IsActive(moving.Get()), 1u);

    // A step request while running advances exactly one more frame, then pauses.
    Manager().SetPaused(0);
    Manager().RequestStep();
    Manager().Update(0.35f);
    EXPECT_EQ(moving->GetSpriteCount(), 4u);
    EXPECT_EQ(Manager().IsPaused(), 1u);
    // The step has already been used up. At 10 sprites a second another 0.35 seconds would add
    // more, and none would have expired by then, so an unchanged 4 means that no time passed.
    Manager().Update(0.35f);
    EXPECT_EQ(moving->GetSpriteCount(), 4u);
}

TEST_F(KeParticleManagerTest, EmittersRegisterAndLeaveBothSetsWhenDestroyed)
{
    KeCoreRefPtr<KeParticleEmitter> emitter = SteadyDef()->Instance();
    // An emitter is registered as soon as it is made, but joins the active set only when enabled.
    EXPECT_EQ(Manager().GetRegisteredCount(), 1u);
    emitter->SetEnabled(1, 1);
    EXPECT_EQ(Manager().GetActiveCount(), 1u);
    // Drops the last reference. Both counts fall at once, without waiting for an update to apply a
    // removal.
    emitter = nullptr;
    EXPECT_EQ(Manager().GetRegisteredCount(), 0u);
    EXPECT_EQ(Manager().GetActiveCount(), 0u);
    // Has no expectation of its own: it walks the sets once more, which would touch the dead
    // emitter if either still held it.
    Manager().Update(0.1f);
}

TEST_F(KeParticleManagerTest, VisibilityDistanceIsStrict)
{
    KeCoreRefPtr<KeParticleEmitter> emitter = SteadyDef()->Instance();
    emitter->SetEnabled(1, 1); // never updated: its sphere is zero at the origin
    KeRenderCullPlanes planes;
    planes.CalculateCullingPlanes(KeMatrix4Identity);
    KeCoreArray<KeCoreRefPtr<KeParticleEmitter>> visible;
    struct Case
    {
        float m_eyeX;
        float m_maxDistance;
        unsigned int m_visible;
    };
    // At distance 3 a limit of 3 is refused and 3.001 accepted. The eye at -3 guards against a
    // signed difference, since -3 is below the limit of 2 but the distance is 3.
    const Case cases[] = {{0.0f, 1.0f, 1}, {3.0f, 3.0f, 0}, {3.0f, 3.001f, 1}, {-3.0f, 2.0f, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_eyeX);
        // The same array is passed in for each case, so the expected counts of 1, 0, 1, 0 also
        // show that a pick replaces the previous contents.
        Manager().UpdateRenderBuffers(planes, KeVector4(c.m_eyeX, 0.0f, 0.0f, 1.0f), c.m_maxDistance, visible);
        ASSERT_EQ(visible.GetCount(), c.m_visible);
        if (c.m_visible)
        {
            EXPECT_EQ(visible[0].Get(), emitter.Get());
        }
    }
    // A disabled manager picks nothing and empties the list.
    Manager().SetEnabled(0);
    // The eye and limit are those of the first case, which did pick the emitter, so the zero comes
    // from the manager being disabled.
    Manager().UpdateRenderBuffers(planes, KeVector4(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, visible);
    EXPECT_EQ(visible.GetCount(), 0u);
}

TEST_F(KeParticleDefinitionPackTest, LoadExposesAndUnloadWithdrawsAndReleasesEmitters)
{
    KeResourceChunkWriter writer;
    ASSERT_EQ(KeParticleEmitterDef::WriteChunk(writer, "fx.particle.dust", *NamedDef(), nullptr), 1u)
        << writer.GetError();
    KeResourceTestPack pack(writer);
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    char error[256] = {};
    ASSERT_EQ(database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), nullptr, 0xFFFFFFFFu,
                                    error, sizeof(error)),
              1u)
        << error;
    KeCoreRefPtr<KeParticleEmitterDef> loaded = database.FindResourceByName<KeParticleEmitterDef>("fx.particle.dust");
    ASSERT_TRUE(loaded);
    // A loaded definition lives inside the pack's bytes and is not reference counted. Holding a
    // pointer to it therefore does not keep it alive, which is why unloading has to make the
    // emitters let go.
    EXPECT_EQ(loaded->GetRefCount(), KeParticleEmitterDef::k_notCounted);
    EXPECT_EQ(loaded->m_sheetWidth, 4u);
    EXPECT_STREQ(loaded->m_spawnRate.m_pName, "Rate");
    EXPECT_EQ(loaded->m_offsetX.m_pName, nullptr);

    // Exposed paths start with this fixed prefix followed by the resource name. A named range then
    // adds several variables, such as Rate_Min and Rate_Invert for the range named Rate.
    const std::string group = "KestaEngine.KeParticle.fx.particle.dust";
    EXPECT_TRUE(m_exposer.m_live.count(group + "/Texture Sheet W"));
    EXPECT_TRUE(m_exposer.m_live.count(group + "/Spawn/Rate_Min"));
    EXPECT_TRUE(m_exposer.m_live.count(group + "/Spawn/Rate_Invert"));
    EXPECT_TRUE(m_exposer.m_live.count(group + "/Affector/Fade_MinA"));
    // Must be an ASSERT, since the loop below indexes the first nine entries.
    ASSERT_GE(m_exposer.m_order.size(), 9u);
    const char* const head[] = {"/Texture Sheet W", "/Texture Sheet H", "/Texture Anim Sheet Speed",
                                "/Texture Death On Anim End", "/SelfLit", "/Bloom", "/Spawn/Common",
                                "/Spawn/Container Size Mul", "/Spawn/Sprite Offset Mul"};
    for (unsigned int i = 0; i < 9; ++i)
        EXPECT_EQ(m_exposer.m_order[i], group + head[i]);

    KeCoreRefPtr<KeParticleEmitter> emitter = loaded->Instance();
    emitter->SetEnabled(1, 1);
    // The emitter runs on the loaded values: 10 a second for 0.35 seconds again gives 4 sprites,
    // so rate and life survived the trip through the chunk.
    g_pKeParticleManager->Update(0.35f);
    ASSERT_EQ(emitter->GetSpriteCount(), 4u);

    loaded = nullptr;
    // Unregistering takes the same four values that registering took, so the pack's buffers must
    // stay untouched between the two calls.
    database.UnregisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize());
    EXPECT_TRUE(m_exposer.m_live.empty());
    // The emitter let go of the definition whose bytes are about to be freed.
    EXPECT_EQ(emitter->GetDefinition(), nullptr);
    EXPECT_EQ(emitter->GetSpriteCount(), 0u);
    // Empties the pack, after which the old definition must not be read. The emitter is still
    // enabled, so the updates that follow check that it idles without a definition.
    pack.Assign({}, {});
    g_pKeParticleManager->Update(0.35f);
    g_pKeParticleManager->Update(0.35f);
    EXPECT_EQ(emitter->GetSpriteCount(), 0u);
}

TEST_F(KeParticleDefinitionPackTest, UnsoundChunksAreRefusedWithNothingLoaded)
{
    struct Case
    {
        const char* m_name;
        void (*m_spoil)(KeParticleEmitterDef&);
    };
    // Each case spoils one field of a sound definition, so a refusal can be traced to that field.
    // A width of 11 is refused while 4 loads, so the limit lies between them. NaN has its own
    // cases because it compares false with everything and slips through a check written as value >
    // limit.
    const Case cases[] = {
        {"sheet width 0", [](KeParticleEmitterDef& d) { d.m_sheetWidth = 0; }},
        {"sheet height 0", [](KeParticleEmitterDef& d) { d.m_sheetHeight = 0; }},
        {"sheet width 11", [](KeParticleEmitterDef& d) { d.m_sheetWidth = 11; }},
        {"infinite spawn rate", [](KeParticleEmitterDef& d) { d.m_spawnRate.m_max = std::numeric_limits<float>::infinity(); }},
        {"NaN life", [](KeParticleEmitterDef& d) { d.m_life.m_max = std::numeric_limits<float>::quiet_NaN(); }},
        {"NaN colour", [](KeParticleEmitterDef& d) { d.m_colour.m_min.Green() = std::numeric_limits<float>::quiet_NaN(); }},
        {"infinite sheet speed", [](KeParticleEmitterDef& d) { d.m_sheetSpeed = std::numeric_limits<float>::infinity(); }},
    };
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        KeCoreRefPtr<KeParticleEmitterDef> d = NamedDef();
        c.m_spoil(*d);
        KeResourceChunkWriter writer;
        // Writing succeeds even with a bad value; it is the registering below that must refuse it.
        ASSERT_EQ(KeParticleEmitterDef::WriteChunk(writer, "fx.particle.bad", *d, nullptr), 1u);
        KeResourceTestPack pack(writer);
        char error[256] = {};
        EXPECT_EQ(database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), nullptr, 0xFFFFFFFFu,
                                        error, sizeof(error)),
                  0u);
        // A refusal must also leave a message, find no resource under the name and expose no
        // variable, so a half-finished load would show here.
        EXPECT_NE(error[0], 0);
        EXPECT_FALSE(database.FindResourceByName<KeParticleEmitterDef>("fx.particle.bad"));
        EXPECT_TRUE(m_exposer.m_live.empty());
    }
}

TEST_F(KeParticleDefinitionPackTest, StrayPointersInTheImageAreRefused)
{
    struct Case
    {
        const char* m_name;
        uint32_t m_payloadOffset;
        uint8_t m_value;
    };
    // Neither slot was relocated (no material, no name for offset X), so any
    // value there is a stray pointer.
    const Case cases[] = {{"material slot", 0x20, 0xB4}, {"offset X name slot", 0x40 + 16, 0xB4}};
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        KeResourceChunkWriter writer;
        ASSERT_EQ(KeParticleEmitterDef::WriteChunk(writer, "fx.particle.stray", *NamedDef(), nullptr), 1u);
        KeResourceTestPack pack(writer);
        // The payload starts 32 bytes into the CPU data, so the material case changes byte 64 and
        // the name case byte 112. One non-zero byte is enough to make a null pointer non-null.
        pack.Cpu()[32 + c.m_payloadOffset] = c.m_value;
        char error[256] = {};
        EXPECT_EQ(database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), nullptr, 0xFFFFFFFFu,
                                        error, sizeof(error)),
                  0u);
        EXPECT_FALSE(database.FindResourceByName<KeParticleEmitterDef>("fx.particle.stray"));
    }
}

TEST_F(KeParticleDefinitionPackTest, ChunkImageKeepsTheFieldOffsets)
{
    KeParticleEmitterDef d;
    // Gives a field's distance in bytes from the start of the definition.
    const auto at = [&d](const void* field) {
        return size_t(static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(&d));
    };
    struct Field
    {
        const char* m_name;
        size_t m_actual;
        size_t m_offset;
    };
    // A chunk holds an image of the definition, so moving a field would make already written
    // chunks load wrongly. The steps show the sizes: a float range takes 0x18 bytes, as from spawn
    // rate at 0x28 to offset X at 0x40, and the colour range takes 0x28, from 0x148 to 0x170.
    const Field fields[] = {
        {"name", at(&d.m_name), 0x008},           {"material", at(&d.m_material), 0x020},
        {"spawn rate", at(&d.m_spawnRate), 0x028}, {"offset X", at(&d.m_offsetX), 0x040},
        {"velocity X", at(&d.m_velocityX), 0x088}, {"size", at(&d.m_size), 0x0D0},
        {"emit time", at(&d.m_emitTime), 0x130},  {"colour", at(&d.m_colour), 0x148},
        {"container", at(&d.m_containerSizeMul), 0x170}, {"sprite offset", at(&d.m_spriteOffsetMul), 0x174},
        {"life", at(&d.m_life), 0x178},           {"growth", at(&d.m_growth), 0x190},
        {"colour fade", at(&d.m_colourFade), 0x1A8}, {"spin", at(&d.m_spin), 0x1D0},
        {"drag", at(&d.m_drag), 0x1E8},           {"vertical", at(&d.m_verticalAcceleration), 0x200},
        {"sheet W", at(&d.m_sheetWidth), 0x218},  {"sheet H", at(&d.m_sheetHeight), 0x21C},
        {"speed", at(&d.m_sheetSpeed), 0x220},    {"death", at(&d.m_deathOnSheetEnd), 0x224},
        {"self-lit", at(&d.m_selfLit), 0x228},    {"bloom", at(&d.m_bloom), 0x22C},
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.m_actual, f.m_offset) << f.m_name;
}

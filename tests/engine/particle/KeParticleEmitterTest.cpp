// Emitters and sprites without a render manager: reservation, spawning, the
// order of random draws, sprite ageing, drag and the texture sheet.
#include "engine/particle/KeParticleEmitter.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/particle/KeParticleManager.h"
#include "engine/particle/KeParticleSprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>
#include <limits>

namespace
{
// With equal bounds and no invert the range yields a fixed value and takes no random draw, which
// keeps the counts and the draw order in these tests predictable.
KeParticleRandomFloat Range(float minimum, float maximum, uint32_t invert = 0)
{
    return KeParticleRandomFloat{minimum, maximum, invert, 0, nullptr};
}

// A definition that spawns rate sprites a second, each living life seconds.
KeCoreRefPtr<KeParticleEmitterDef> SteadyDef(float rate, float life)
{
    // Equal bounds make every sprite alike. Size and aspect are set to 1 because a sprite without
    // size counts as shrunk to nothing and would die.
    KeCoreRefPtr<KeParticleEmitterDef> d(KeCoreAllocator::New<KeParticleEmitterDef>());
    d->m_spawnRate = Range(rate, rate);
    d->m_life = Range(life, life);
    d->m_size = Range(1.0f, 1.0f);
    d->m_aspect = Range(1.0f, 1.0f);
    return d;
}

KeParticleSprite QuietSprite()
{
    // Zeroed fields mean no age limit, fade, growth, spin or drag, so a test sees just the effect
    // it sets. Colour, width and height must be above zero, or the sprite would die in its first
    // update.
    KeParticleSprite s = {};
    s.m_colour = KeCoreColourF32T<0, 1, 2, 3>(1, 1, 1, 1);
    s.m_width = 1.0f;
    s.m_height = 1.0f;
    return s;
}

// The manager for the tests that watch the active set.
class ManagerScope
{
public:
    // Declare it before any emitter in a test: locals are destroyed in reverse order, so the
    // emitter is then released while the manager is still open.
    ManagerScope() { KeParticleManager::Open(); }
    ~ManagerScope() { KeParticleManager::Close(); }
};
} // namespace

// Ten sprites a second living one second make 10 alive at once, and twice that is reserved: 20. In
// 0.35 s the count is 4 rather than 3, which fits one sprite at time 0 and then one each 0.1 s, at
// 0.1, 0.2 and 0.3.
TEST(KeParticleEmitterTest, FirstUpdateSpawnsByTheRateAndReservesTwiceTheNeed)
{
    KeCoreRefPtr<KeParticleEmitter> emitter = SteadyDef(10.0f, 1.0f)->Instance();
    ASSERT_TRUE(emitter);
    EXPECT_EQ(emitter->GetSpriteCapacity(), 20u);
    emitter->SetEnabled(1, 1);
    EXPECT_EQ(emitter->GetEmissionLeft(), -1.0f); // emit time 0..0: endless
    emitter->Update(0.35f);
    EXPECT_EQ(emitter->GetSpriteCount(), 4u);
    EXPECT_EQ(emitter->GetSpriteCapacity(), 20u);
}

TEST(KeParticleEmitterTest, ReservationFollowsRateLifeFadeAndMultiplier)
{
    struct Case
    {
        const char* m_name;
        float m_rateMax, m_lifeMax, m_multiplier, m_colourMaxAlpha, m_fadeMinAlpha;
        unsigned int m_capacity;
    };
    // The sum is rate times the longer of life and fade time, rounded up, times the multiplier,
    // then doubled. First row: 2.5 x 1.5 = 3.75, up to 4, x 1.5 = 6, doubled 12. Second row: alpha
    // 1 fading by 0.25 a second takes 4 s, longer than the 0.5 s life, so 10 x 4 doubled is 80.
    // The last rate is still finite, but doubling it would pass the largest float, so the cap has
    // to hold there.
    const Case cases[] = {
        {"ceil(3.75) = 4, times 1.5, doubled", 2.5f, 1.5f, 1.5f, 1.0f, 0.0f, 12},
        {"a slow fade outlasts the life", 10.0f, 0.5f, 1.0f, 1.0f, 0.25f, 80},
        {"a negative multiplier reserves nothing", 10.0f, 1.0f, -1.0f, 1.0f, 0.0f, 0},
        {"no life and no fade reserve nothing", 10.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0},
        {"a huge rate is capped", 3.0e38f, 1.0f, 1.0f, 1.0f, 0.0f, KeParticleEmitter::k_maxSprites},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        KeCoreRefPtr<KeParticleEmitterDef> d = SteadyDef(0.0f, 0.0f);
        // The minimum stays 0 so that a reservation worked out from anything but the maximum would
        // come out wrong.
        d->m_spawnRate = Range(0.0f, c.m_rateMax);
        d->m_life = Range(0.0f, c.m_lifeMax);
        d->m_containerSizeMul = c.m_multiplier;
        d->m_colour.m_max.Alpha() = c.m_colourMaxAlpha;
        // Both ends of the fade get the same alpha, which makes it the slowest fade as well as the
        // fastest.
        d->m_colourFade.m_min.Alpha() = c.m_fadeMinAlpha;
        d->m_colourFade.m_max.Alpha() = c.m_fadeMinAlpha;
        KeCoreRefPtr<KeParticleEmitter> emitter = d->Instance();
        EXPECT_EQ(emitter->GetSpriteCapacity(), c.m_capacity);
    }
}

// The rate is finite, so the definition is accepted, yet one frame asks for about 1.7e28 sprites.
// Spawning must stop when the array is full instead of working through them all. The sprites live
// a second, so none has died by the second frame and the array is still full.
TEST(KeParticleEmitterTest, HugeRateSpawnsAFullArrayAndReturns)
{
    KeCoreRefPtr<KeParticleEmitterDef> d = SteadyDef(1.0e30f, 1.0f);
    KeCoreRefPtr<KeParticleEmitter> emitter = d->Instance();
    emitter->SetEnabled(1, 1);
    emitter->Update(1.0f / 60.0f);
    EXPECT_EQ(emitter->GetSpriteCount(), emitter->GetSpriteCapacity());
    emitter->Update(1.0f / 60.0f);
    EXPECT_EQ(emitter->GetSpriteCount(), KeParticleEmitter::k_maxSprites);
}

TEST(KeParticleEmitterTest, UnsoundDefinitionsAreRefused)
{
    struct Case
    {
        const char* m_name;
        void (*m_spoil)(KeParticleEmitterDef&);
    };
    // Each row spoils one field of an otherwise good definition. NaN needs a check of its own
    // kind, since every ordered comparison with it is false and a plain range test can let it
    // through.
    const Case cases[] = {
        {"sheet width 0", [](KeParticleEmitterDef& d) { d.m_sheetWidth = 0; }},
        {"sheet height 11", [](KeParticleEmitterDef& d) { d.m_sheetHeight = 11; }},
        {"infinite rate", [](KeParticleEmitterDef& d) { d.m_spawnRate.m_max = std::numeric_limits<float>::infinity(); }},
        {"NaN drag", [](KeParticleEmitterDef& d) { d.m_drag.m_min = std::numeric_limits<float>::quiet_NaN(); }},
        {"NaN fade", [](KeParticleEmitterDef& d) { d.m_colourFade.m_max.Blue() = std::numeric_limits<float>::quiet_NaN(); }},
        {"infinite multiplier", [](KeParticleEmitterDef& d) { d.m_containerSizeMul = std::numeric_limits<float>::infinity(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        KeCoreRefPtr<KeParticleEmitterDef> d = SteadyDef(10.0f, 1.0f);
        // Checked before spoiling too, so the later refusal can only come from the field the row
        // changed.
        EXPECT_EQ(d->IsSound(), 1u);
        c.m_spoil(*d);
        EXPECT_EQ(d->IsSound(), 0u);
        KeCoreRefPtr<KeParticleEmitter> emitter = d->Instance();
        // A refused definition still gives an emitter, one that holds no definition. Callers can
        // enable and update it as usual, and it spawns nothing.
        ASSERT_TRUE(emitter);
        EXPECT_EQ(emitter->GetDefinition(), nullptr);
        emitter->SetEnabled(1, 1);
        emitter->Update(0.5f);
        EXPECT_EQ(emitter->GetSpriteCount(), 0u);
    }
}

// Two generators start from the same seed and the reference is stepped by hand, once for each
// expected draw. If Draw took one number more or fewer, the two would drift apart and the later
// comparisons would fail. The low bit picks the sign: 1 gives 2, 0 gives -2.
TEST(KeParticleEmitterTest, RangesDrawOneNumberAndInvertGivesBothSigns)
{
    KeCoreRandom random;
    random.init_genrand(5489);
    KeCoreRandom reference;
    reference.init_genrand(5489);
    unsigned int seen[2] = {0, 0};
    for (unsigned int i = 0; i < 64; ++i)
    {
        const float r = Range(2.0f, 2.0f, 1).Draw(random);
        // min = max makes no draw for the value: only the sign's draw is taken.
        const unsigned int bit = reference.genrand_u32() & 1u;
        EXPECT_EQ(r, bit ? 2.0f : -2.0f);
        ++seen[bit];
    }
    EXPECT_GT(seen[0], 0u);
    EXPECT_GT(seen[1], 0u);
    // A range with min above max gives min without drawing.
    EXPECT_EQ(Range(3.0f, 1.0f).Draw(random), 3.0f);
    // Equal next numbers show that the reversed range above drew nothing.
    EXPECT_EQ(random.genrand_u32(), reference.genrand_u32());
}

// Spawns one sprite from a known seed, then replays the same seed by hand and compares every
// field. Adding, removing or moving a draw in SpawnSprite shifts all the values after it, so the
// replay below has to change in step.
TEST(KeParticleEmitterTest, FirstSpriteTakesItsDrawsInOrder)
{
    KeCoreRefPtr<KeParticleEmitterDef> d(KeCoreAllocator::New<KeParticleEmitterDef>());
    d->m_spawnRate = Range(1.0f, 1.0f); // no draw
    // Listed in draw order, but the replay fits the colour draws in between: the colour comes
    // before life, and the fade between growth and spin.
    KeParticleRandomFloat* ranges[] = {&d->m_offsetX,  &d->m_offsetY,  &d->m_offsetZ,   &d->m_rotation,
                                       &d->m_size,     &d->m_aspect,   &d->m_velocityX, &d->m_velocityY,
                                       &d->m_velocityZ, &d->m_inheritVelocity, &d->m_life, &d->m_growth,
                                       &d->m_spin,     &d->m_drag,     &d->m_verticalAcceleration};
    float base = 0.5f;
    // Each range starts where the one before it ends: 0.5 to 1.5, then 1.5 to 2.5 and so on. A
    // value drawn from the wrong range therefore lands outside the expected one.
    for (KeParticleRandomFloat* r : ranges)
    {
        *r = Range(base, base + 1.0f);
        base += 1.0f;
    }
    d->m_colour.m_min = KeCoreColourF32T<0, 1, 2, 3>(0.0f, 0.0f, 0.0f, 0.2f);
    d->m_colour.m_max = KeCoreColourF32T<0, 1, 2, 3>(1.0f, 0.5f, 0.25f, 0.9f);
    d->m_colourFade.m_min = KeCoreColourF32T<0, 1, 2, 3>(0.0f, 0.0f, 0.0f, 0.0f);
    d->m_colourFade.m_max = KeCoreColourF32T<0, 1, 2, 3>(0.1f, 0.1f, 0.1f, 0.0f); // equal alphas: one draw
    d->m_sheetWidth = 4;
    d->m_sheetHeight = 2;
    // Replaces the range the loop gave to life. The array holds pointers, so the replay reads this
    // new range as well.
    d->m_life = Range(100.0f, 101.0f);

    KeCoreRefPtr<KeParticleEmitter> emitter = d->Instance();
    // The translation is added to the drawn offsets, so the sprite is expected at 10, 20, 30 plus
    // its offset.
    emitter->m_matrix.r[3] = KeVector4(10.0f, 20.0f, 30.0f, 1.0f);
    emitter->SetEnabled(1, 0);
    emitter->m_velocityGiven = 1;
    // Only x is set, so the inherited share shows up in the sprite's x velocity and must leave y
    // and z alone.
    emitter->m_velocity = KeVector4(2.0f, 0.0f, 0.0f, 0.0f);
    // The generator is static and shared by all emitters, so it is seeded last, right before the
    // spawn; anything drawn during the set-up then has no effect.
    KeParticleEmitter::ms_Random.init_genrand(5489);
    // Called directly rather than through Update, so there is exactly one sprite and it has not
    // aged.
    emitter->SpawnSprite();
    ASSERT_EQ(emitter->GetSpriteCount(), 1u);
    const KeParticleSprite& s = emitter->GetSprite(0);

    // The same draws replayed in the documented order.
    KeCoreRandom g;
    g.init_genrand(5489);
    // The factor is about 1 / 2^32 and maps the full 32-bit range onto 0 to 1.
    auto u = [&g]() { return float(g.genrand_u32()) * 2.3283064e-10f; };
    auto draw = [&u](const KeParticleRandomFloat* r) { return r->m_min + (r->m_max - r->m_min) * u(); };
    // Declarators in one statement are initialised from left to right, so the order of draws is
    // fixed. As arguments of a single call they could be evaluated in any order.
    const float ox = draw(ranges[0]), oy = draw(ranges[1]), oz = draw(ranges[2]);
    const float rotation = draw(ranges[3]);
    const float size = draw(ranges[4]);
    const float aspect = draw(ranges[5]);
    const float vx = draw(ranges[6]), vy = draw(ranges[7]), vz = draw(ranges[8]);
    const float inherit = draw(ranges[9]);
    // One number serves red, green and blue, which keeps the colour on the line between the two
    // bounds; alpha takes its own draw next.
    const float cu = u();
    const float alpha = 0.2f + 0.7f * u();
    const float life = draw(ranges[10]);
    const float growth = draw(ranges[11]);
    const float fu = u();
    const float spin = draw(ranges[12]);
    const float drag = draw(ranges[13]);
    const float vacc = draw(ranges[14]);
    // The column is drawn before the row, each as a whole number reduced by the sheet's size
    // rather than as a fraction.
    const unsigned int column = g.genrand_u32() % 4u;
    const unsigned int row = g.genrand_u32() % 2u;

    struct Field
    {
        const char* m_name;
        float m_actual;
        float m_expected;
    };
    const Field fields[] = {
        {"local x", s.m_localPosition.x, 10.0f + ox},
        {"local y", s.m_localPosition.y, 20.0f + oy},
        {"local z", s.m_localPosition.z, 30.0f + oz},
        {"rotation", s.m_rotation, rotation},
        {"width", s.m_width, size},
        {"height", s.m_height, size * aspect},
        {"velocity x", s.m_velocity.x, vx + 2.0f * inherit},
        {"velocity y", s.m_velocity.y, vy},
        {"velocity z", s.m_velocity.z, vz},
        {"red", s.m_colour.Red(), cu},
        {"green", s.m_colour.Green(), 0.5f * cu},
        {"blue", s.m_colour.Blue(), 0.25f * cu},
        {"alpha", s.m_colour.Alpha(), alpha},
        {"life", s.m_life, life},
        {"growth", s.m_growth, growth},
        {"fade red", s.m_colourFade[0], 0.1f * fu},
        {"fade alpha", s.m_colourFade[3], 0.0f},
        {"spin", s.m_spin, spin},
        {"drag", s.m_drag, drag},
        {"vertical acceleration", s.m_verticalAcceleration, vacc},
        {"left", s.m_textureRect[0], float(column) / 4.0f},
        {"top", s.m_textureRect[1], float(row) / 2.0f},
        {"right", s.m_textureRect[2], float(column) / 4.0f + 0.25f},
        {"bottom", s.m_textureRect[3], float(row) / 2.0f + 0.5f},
    };
    for (const Field& f : fields)
        EXPECT_NEAR(f.m_actual, f.m_expected, 1e-4f) << f.m_name;
    // Nothing else was drawn.
    EXPECT_EQ(KeParticleEmitter::ms_Random.genrand_u32(), g.genrand_u32());
}

TEST(KeParticleSpriteTest, SheetAnimationFramesAndDeathOnTheEnd)
{
    KeCoreRefPtr<KeParticleEmitterDef> d(KeCoreAllocator::New<KeParticleEmitterDef>());
    d->m_sheetWidth = 4;
    d->m_sheetHeight = 2;
    struct Case
    {
        float m_speed;
        uint32_t m_death;
        float m_age;
        unsigned int m_alive;
        float m_rect[4];
    };
    // The frame is speed times age, rounded down, on a sheet of 4 x 2 = 8 frames. 8 x 0.99 = 7.92
    // gives frame 7, in column 3 and row 1, so the rectangle starts at 0.75, 0.5. 3 x 1.7 = 5.1
    // gives frame 5. Reaching frame 8 either kills the sprite or wraps to 0, depending on the
    // flag.
    const Case cases[] = {
        {8.0f, 1, 1.0f, 0, {0, 0, 0, 0}},             // frame 8 of 8: gone
        {8.0f, 1, 0.99f, 1, {0.75f, 0.5f, 1.0f, 1.0f}}, // frame 7, the last
        {8.0f, 0, 1.0f, 1, {0.0f, 0.0f, 0.25f, 0.5f}},  // wraps to frame 0
        {3.0f, 0, 1.7f, 1, {0.25f, 0.5f, 0.5f, 1.0f}},  // frame 5: column 1, row 1
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_age);
        d->m_sheetSpeed = c.m_speed;
        d->m_deathOnSheetEnd = c.m_death;
        KeParticleSprite s = QuietSprite();
        ASSERT_EQ(s.Update(c.m_age, d.Get(), KeMatrix4Identity), c.m_alive);
        // A dead sprite's rectangle has no meaning, so it is not compared.
        if (!c.m_alive)
            continue;
        for (unsigned int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(s.m_textureRect[k], c.m_rect[k]) << k;
    }
}

TEST(KeParticleSpriteTest, DragAloneBringsTheVerticalAcceleration)
{
    KeParticleSprite s = QuietSprite();
    s.m_velocity = KeVector4(3.0f, 4.0f, 0.0f, 0.0f);
    s.m_verticalAcceleration = -9.8f;
    // Without drag the vertical acceleration is ignored altogether: y stays 4 and x moves 3 x 0.5
    // = 1.5. The null definition is accepted and simply brings no sheet animation.
    ASSERT_EQ(s.Update(0.5f, nullptr, KeMatrix4Identity), 1u);
    EXPECT_EQ(s.m_velocity.x, 3.0f);
    EXPECT_EQ(s.m_velocity.y, 4.0f);
    EXPECT_FLOAT_EQ(s.m_position.x, 1.5f);

    // With drag 0.1 at speed 5 for 0.5 s the speed loses 0.1 x 25 x 0.5 = 1.25.
    KeParticleSprite dragged = QuietSprite();
    dragged.m_velocity = KeVector4(3.0f, 4.0f, 0.0f, 0.0f);
    dragged.m_drag = 0.1f;
    dragged.m_verticalAcceleration = -9.8f;
    ASSERT_EQ(dragged.Update(0.5f, nullptr, KeMatrix4Identity), 1u);
    // Speed falls from 5 to 3.75 with the direction kept, so x becomes 2.25 and y 3. The
    // acceleration then adds -9.8 x 0.5 = -4.9 to y, undiminished by the drag, leaving -1.9.
    EXPECT_NEAR(dragged.m_velocity.x, 3.0f * 3.75f / 5.0f, 1e-5f);
    EXPECT_NEAR(dragged.m_velocity.y, 4.0f * 3.75f / 5.0f - 4.9f, 1e-5f);
}

TEST(KeParticleSpriteTest, DeathByAgeFadeAndSize)
{
    struct Case
    {
        const char* m_name;
        float m_life, m_fadeAlpha, m_growth, m_dt;
        unsigned int m_alive;
    };
    // The limits are inclusive: age equal to life, alpha of exactly 0 and size of exactly 0 all
    // end the sprite. Fade and growth are per second, so from 1 they reach 0 after one second.
    // Life 0 switches off the age limit but not the other two.
    const Case cases[] = {
        {"age reaches life", 1.0f, 0.0f, 0.0f, 1.0f, 0},
        {"just short of life", 1.0f, 0.0f, 0.0f, 0.999f, 1},
        {"life 0 has no age limit", 0.0f, 0.0f, 0.0f, 1000.0f, 1},
        {"faded out with life 0", 0.0f, 1.0f, 0.0f, 1.0f, 0},
        {"shrunk to nothing with life 0", 0.0f, 0.0f, -1.0f, 1.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        KeParticleSprite s = QuietSprite();
        s.m_life = c.m_life;
        s.m_colourFade[3] = c.m_fadeAlpha;
        s.m_growth = c.m_growth;
        EXPECT_EQ(s.Update(c.m_dt, nullptr, KeMatrix4Identity), c.m_alive);
    }
}

TEST(KeParticleSpriteTest, SpaceModesPlaceThePosition)
{
    // Rows are the images of the axes and the last row is the translation. A sprite that moved to
    // (1, 0, 0) lands on (0, 0, -1) + (5, 0, 0) = (5, 0, -1) when the matrix applies, while world
    // space leaves it at (1, 0, 0).
    KeMatrix4 m = KeMatrix4Identity;
    m.r[0] = KeVector4(0.0f, 0.0f, -1.0f, 0.0f); // x along -z
    m.r[2] = KeVector4(1.0f, 0.0f, 0.0f, 0.0f);
    m.r[3] = KeVector4(5.0f, 0.0f, 0.0f, 1.0f);
    struct Case
    {
        uint32_t m_mode;
        KeVector4 m_position;
    };
    const Case cases[] = {
        {KeParticleSprite::k_spaceWorld, {1.0f, 0.0f, 0.0f, 0.0f}},
        {KeParticleSprite::k_spaceAttached, {5.0f, 0.0f, -1.0f, 1.0f}},
        {KeParticleSprite::k_spaceLocal, {5.0f, 0.0f, -1.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_mode);
        KeParticleSprite s = QuietSprite();
        s.m_spaceMode = c.m_mode;
        s.m_velocity = KeVector4(1.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_EQ(s.Update(1.0f, nullptr, m), 1u);
        // Only x and z are compared; the fourth component in the table is not checked.
        EXPECT_FLOAT_EQ(s.m_position.x, c.m_position.x);
        EXPECT_FLOAT_EQ(s.m_position.z, c.m_position.z);
    }
}

TEST(KeParticleEmitterTest, DisabledEmitterLeavesTheActiveSetAfterItsLastSprite)
{
    ManagerScope scope;
    KeCoreRefPtr<KeParticleEmitter> emitter = SteadyDef(10.0f, 1.0f)->Instance();
    emitter->SetEnabled(1, 1);
    g_pKeParticleManager->Update(0.25f);
    ASSERT_EQ(emitter->GetSpriteCount(), 3u);
    // Disabling stops new sprites, but those already out go on ageing. After the next 0.5 s the
    // oldest is at most 0.75 s old, so all three are still alive.
    emitter->SetEnabled(0, 0);
    g_pKeParticleManager->Update(0.5f);
    EXPECT_EQ(emitter->GetSpriteCount(), 3u);
    EXPECT_EQ(g_pKeParticleManager->IsActive(emitter.Get()), 1u);
    // The sprites die in this update; the removal is applied by the next one.
    g_pKeParticleManager->Update(0.5f);
    EXPECT_EQ(emitter->GetSpriteCount(), 0u);
    EXPECT_EQ(g_pKeParticleManager->IsActive(emitter.Get()), 1u);
    // A step of zero length is enough, because the pending removal does not depend on time
    // passing.
    g_pKeParticleManager->Update(0.0f);
    EXPECT_EQ(g_pKeParticleManager->IsActive(emitter.Get()), 0u);
}

TEST(KeParticleEmitterTest, UploadIsFourPlusFiftySixBytesASprite)
{
    KeCoreRefPtr<KeParticleEmitterDef> d = SteadyDef(10.0f, 1.0f);
    d->m_spriteOffsetMul = 0.5f;
    d->m_size = Range(2.0f, 2.0f);
    KeCoreRefPtr<KeParticleEmitter> emitter = d->Instance();
    emitter->SetEnabled(1, 1);
    emitter->Update(0.35f);
    const uint32_t n = emitter->GetSpriteCount();
    ASSERT_EQ(n, 4u);
    // The count takes 4 bytes, and each sprite adds 36 for its vertex, 4 for a second block and 16
    // for its texture rectangle, 56 in all. Four sprites need 228 bytes.
    ASSERT_EQ(KeParticleEmitter::GetUploadSize(n), 4u + 56u * 4u);
    std::vector<uint8_t> upload(KeParticleEmitter::GetUploadSize(n));
    emitter->BuildUpload(upload.data());
    uint32_t count = 0;
    std::memcpy(&count, upload.data(), 4);
    EXPECT_EQ(count, n);
    KeParticleVertex_PosColNormUvUv first;
    std::memcpy(&first, upload.data() + 4, sizeof(first));
    const KeParticleSprite& s = emitter->GetSprite(0);
    // The offset multiplier 0.5 times the size 2 lifts the uploaded position by 1, while the
    // sprite's own position stays as it was.
    EXPECT_FLOAT_EQ(first.m_position[1], s.m_position.y + 0.5f * 2.0f);
    EXPECT_EQ(first.m_position[3], 1.0f);
    EXPECT_EQ(first.m_offset[0], 2.0f);
    EXPECT_EQ(first.m_offset[1], 2.0f);
    EXPECT_EQ(first.m_colour, s.m_colour.GetAll());
    float rect[4];
    // The data lies in blocks by kind, not sprite by sprite. The rectangles follow all vertices
    // and all 4-byte entries, so for four sprites the first starts at 4 + 144 + 16 = 164.
    std::memcpy(rect, upload.data() + 4 + 36 * n + 4 * n, 16);
    EXPECT_EQ(rect[2], 1.0f);
}

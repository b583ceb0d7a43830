/*
 * Covers the ghost recording from its number formats up to a recorded run. Floats packed into 16
 * bits and rotations packed into 48 are checked against exact codes, then whole transforms go
 * through a frame and back within the loss the format allows. Frames with bad times or positions
 * must be refused. The last test steps a car and follows the recorder from stopped through waiting
 * and recording, across a respot, to the finish that hands the frames over and clears them.
 */
#include "game/vehicle/ServiceRecordGhost.h"

#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "game/vehicle/Vehicle.h"
#include "VehicleTestCar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Joins the rotation bytes into one number, first byte highest, so that its fields can be read
// with shifts. Bytes goes the other way.
uint64_t StoredCode(const GhostFrame& frame)
{
    uint64_t v = 0;
    for (uint8_t b : frame.m_rotation)
        v = (v << 8) | b;
    return v;
}

// Writes the low 48 bits, highest byte first: the shift runs from 40 down to 0.
void Bytes(uint64_t code, uint8_t* out)
{
    for (unsigned int i = 0; i < 6; ++i)
        out[i] = uint8_t(code >> (40 - 8 * i));
}

// The rotation matrix (rows are the axes) of a unit quaternion.
KeMatrix4 FromQuat(const float* q, const KeVector4& position)
{
    // The order is x, y, z, w. The formula gives proper axes only for unit length, which is why
    // the transform test normalises its input.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    return KeMatrix4(KeVector4(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0.0f),
                     KeVector4(2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0.0f),
                     KeVector4(2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0.0f), position);
}
}  // namespace

TEST(ServiceRecordGhostTest, HalfFloatsTruncate)
{
    // A half has a sign bit, 5 exponent bits and 10 fraction bits, and the rest is cut off, not
    // rounded: 1.0009 lies just under 1 + 1/1024 and falls back to 1.0. Beyond 65504, 70000
    // becomes infinity. Near zero the step is 2^-24, so 1e-6 is 16.8 steps and is stored as 16, or
    // 0x0010.
    const struct
    {
        float value;
        uint16_t half;
    } k_CASES[] = {
        {0.5f, 0x3800}, {1.0f, 0x3C00}, {65504.0f, 0x7BFF}, {70000.0f, 0x7C00}, {1.0009766f, 0x3C01},
        {1.0009f, 0x3C00}, {-2.0f, 0xC000}, {0.0f, 0x0000}, {1e-6f, 0x0010}, {-70000.0f, 0xFC00},
        {1535.9f, 0x65FF},   // positions step by 1 m between 1024 and 2048 m
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.half, ServiceRecordGhost::CompressFloat(c.value));
    }
    EXPECT_TRUE(std::isnan(ServiceRecordGhost::DecompressFloat(
        ServiceRecordGhost::CompressFloat(std::numeric_limits<float>::quiet_NaN()))));
    // Every half that is a number decodes exactly and encodes back to itself.
    for (uint32_t h = 0; h < 0x10000u; ++h)
    {
        // The counter is wider than a half because a 16-bit one would wrap to 0 and the loop would
        // not end.
        const float f = ServiceRecordGhost::DecompressFloat(uint16_t(h));
        // Many codes stand for not-a-number, and the round trip does not promise to keep which one
        // it was.
        if (std::isnan(f))
            continue;
        ASSERT_EQ(h, ServiceRecordGhost::CompressFloat(f)) << std::hex << h;
    }
}

TEST(ServiceRecordGhostTest, RotationCodes)
{
    const float identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float flipped[4] = {0.0f, 0.0f, 0.0f, -1.0f};
    const uint64_t code = ServiceRecordGhost::CompressQuat(identity);
    // From the top: bit 47 is clear, then come three 15-bit fields and a 2-bit index of the
    // largest component, here 3 for w. The other three are stored over ±1/√2, so a zero falls at
    // 16383.5 and is cut to 16383 in each field.
    EXPECT_EQ(0x3FFF7FFEFFFFull, code);
    // A quaternion and its negative are the same rotation. Both must give one code, since the sign
    // of the largest component is not stored.
    EXPECT_EQ(code, ServiceRecordGhost::CompressQuat(flipped));
    uint8_t bytes[6];
    Bytes(code, bytes);
    const uint8_t k_EXPECTED[6] = {0x3F, 0xFF, 0x7F, 0xFE, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(k_EXPECTED, bytes, 6));
    float q[4];
    ServiceRecordGhost::DecompressQuat(q, bytes);
    // Half a step of the stored range: 1.41421 / 32767 / 2 = 0.0000216, negative because the code
    // was cut downwards.
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_NEAR(-0.0000216f, q[i], 1e-7f);
    EXPECT_NEAR(1.0f, q[3], 1e-6f);

    // A slightly non-unit rotation whose smaller component is past 1/√2 stays
    // in its own field: the index and the neighbouring fields are untouched.
    const float wide[4] = {0.7072f, 0.0f, 0.0f, 0.7075f};
    const uint64_t w = ServiceRecordGhost::CompressQuat(wide);
    EXPECT_EQ(3u, w & 3u);
    EXPECT_EQ(0u, w >> 47);
    // Without a limit 0.7072 would come out as 32769, which needs a sixteenth bit and would spill
    // into bit 47.
    EXPECT_EQ(32767u, (w >> 32) & 0x7FFFu);
    EXPECT_EQ(16383u, (w >> 17) & 0x7FFFu);
    EXPECT_EQ(16383u, (w >> 2) & 0x7FFFu);

    // Damaged bytes whose three fields pass unit length decode to a finite
    // rotation with the largest component 0.
    const uint8_t damaged[6] = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
    // The low two bits are 2, so q[2] is the component to rebuild from the others. Their squares
    // are 0.5 each, and 1 - 1.5 is negative, which a plain square root would turn into
    // not-a-number.
    ServiceRecordGhost::DecompressQuat(q, damaged);
    for (float c : q)
        EXPECT_TRUE(std::isfinite(c));
    EXPECT_EQ(0.0f, q[2]);
}

TEST(ServiceRecordGhostTest, TransformsSurviveTheFrame)
{
    // Rotations about every axis and the four branches of the matrix
    // conversion: position within the half step, axes within 0.001.
    const float k_QUATS[][4] = {
        {0.0f, 0.0f, 0.0f, 1.0f},   {0.0f, 1.0f, 0.0f, 0.0f},  {0.7071068f, 0.0f, 0.0f, 0.7071068f},
        {0.5f, 0.5f, 0.5f, 0.5f},   {0.9f, 0.1f, -0.3f, 0.3f}, {0.1f, -0.9f, 0.3f, 0.3f},
        {-0.2f, 0.1f, 0.95f, 0.2f},
    };
    // Between 512 and 1024 a half steps by 0.5: 812.37 is stored as 812 and -640.2 as -640, both
    // within the tolerance.
    const KeVector4 position(812.37f, 31.4f, -640.2f, 1.0f);
    for (const auto& raw : k_QUATS)
    {
        float q[4];
        float n = 0.0f;
        for (float c : raw)
            n += c * c;
        for (unsigned int i = 0; i < 4; ++i)
            q[i] = raw[i] / std::sqrt(n);
        SCOPED_TRACE(::testing::Message() << q[0] << " " << q[1] << " " << q[2] << " " << q[3]);
        const KeMatrix4 m = FromQuat(q, position);
        const GhostFrame frame = ServiceRecordGhost::EncodeFrame(12.5f, m, 1);
        EXPECT_EQ(12.5f, ServiceRecordGhost::DecompressFloat(frame.m_time));
        EXPECT_EQ(1u, frame.m_recorder);
        for (unsigned int i = 0; i < 3; ++i)
            EXPECT_NEAR((&position.x)[i], ServiceRecordGhost::DecompressFloat(frame.m_position[i]), 0.5f);
        float back[4];
        ServiceRecordGhost::DecompressQuat(back, frame.m_rotation);
        // Compared as axes, because the decoded quaternion may come back with the opposite sign.
        // The dot product of two unit axes is the cosine between them, so 0.999 still allows about
        // 2.6 degrees.
        const KeMatrix4 r = FromQuat(back, position);
        for (unsigned int row = 0; row < 3; ++row)
            EXPECT_NEAR(1.0f, r.r[row].Dot3(m.r[row]), 1e-3f);
        EXPECT_EQ(0u, StoredCode(frame) >> 47);
    }
}

TEST(ServiceRecordGhostTest, FramesAreValidRefusesNonFiniteAndBackwardTimes)
{
    const KeMatrix4 at = KeMatrix4::Translation(KeVector4(1, 2, 3, 1));
    GhostFrame frames[3] = {ServiceRecordGhost::EncodeFrame(0.0f, at, 1), ServiceRecordGhost::EncodeFrame(0.5f, at, 0),
                            ServiceRecordGhost::EncodeFrame(1.0f, at, 0)};
    EXPECT_EQ(1u, ServiceRecordGhost::FramesAreValid(frames, 3));
    // An empty list counts as valid.
    EXPECT_EQ(1u, ServiceRecordGhost::FramesAreValid(frames, 0));
    struct Damage
    {
        const char* what;
        unsigned int frame;
        unsigned int field;   // 0 time, 1..3 position
        uint16_t value;
    };
    // 0x3400 is 0.25, which in the last frame lies behind the 0.5 before it. 0x7C00 and 0xFC00 are
    // the two infinities.
    const Damage k_DAMAGE[] = {{"time goes back", 2, 0, 0x3400},
                               {"infinite time", 1, 0, 0x7C00},
                               {"NaN position", 0, 2, 0x7E00},
                               {"infinite position", 2, 3, 0xFC00}};
    for (const Damage& d : k_DAMAGE)
    {
        SCOPED_TRACE(d.what);
        // A fresh copy for each case, so that one damage cannot hide behind another.
        GhostFrame copy[3];
        std::memcpy(copy, frames, sizeof(frames));
        (d.field == 0 ? copy[d.frame].m_time : copy[d.frame].m_position[d.field - 1]) = d.value;
        EXPECT_EQ(0u, ServiceRecordGhost::FramesAreValid(copy, 3));
    }
}

TEST(ServiceRecordGhostTest, RecordsOnceTheClockRunsWithResetFlags)
{
    KeCarTestScene scene;
    ASSERT_EQ(1u, scene.Create(2000.0f, 20.0f));
    VehicleDatabase::Car record = VehicleTest::MakeCar();
    record.m_uId = 0x1234ABCDu;
    Vehicle vehicle;
    ASSERT_EQ(1u, vehicle.Create(record, scene.GetWorld(), KeMatrix4::Translation(KeVector4(0, 1, 0, 1))));
    ServiceRecordGhost recorder(&vehicle);
    EXPECT_EQ(uint32_t(ServiceRecordGhost::STATE_STOPPED), recorder.GetState());
    recorder.Restart();
    EXPECT_EQ(0x1234ABCDu, recorder.GetCarHash()) << "the car id, the hash the car database finds";
    EXPECT_GE(recorder.GetFrames().capacity(), 2400u) << "room for twenty minutes at 0.5 s";
    const float dt = 1.0f / 60.0f;
    for (unsigned int i = 0; i < 30; ++i)
        recorder.OnPostIntegrate(dt);
    EXPECT_TRUE(recorder.GetFrames().empty()) << "nothing before the clock runs";
    vehicle.GetStats().m_bStatsActive = 1;
    VehicleTest::Drive(vehicle, 1.0f);
    // The first of these steps has time 0, so the 90th stands at 89/60 = 1.48 s: frames at 0, 0.5
    // and 1.0 so far.
    for (unsigned int i = 0; i < 90; ++i)
    {
        scene.Step(1);
        recorder.OnPostIntegrate(dt);
    }
    recorder.Reset();   // a respot
    // Step 91 is at 1.5 s and takes the respot's frame, step 121 takes the one at 2.0. A frame at
    // 2.5 would need step 151, and there are 150.
    for (unsigned int i = 0; i < 60; ++i)
    {
        scene.Step(1);
        recorder.OnPostIntegrate(dt);
    }
    const std::vector<GhostFrame>& frames = recorder.GetFrames();
    // Every 0.5 s from the first running step; the respot's frame at once.
    ASSERT_EQ(5u, frames.size());
    const float k_TIMES[5] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f};
    // The first frame carries the flag as well as the respot's.
    const uint16_t k_RESET[5] = {1, 0, 0, 1, 0};
    for (unsigned int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(k_TIMES[i], ServiceRecordGhost::DecompressFloat(frames[i].m_time), 0.002f);
        EXPECT_EQ(k_RESET[i], frames[i].m_recorder);
    }
    EXPECT_LT(ServiceRecordGhost::DecompressFloat(frames[0].m_position[2]),
              ServiceRecordGhost::DecompressFloat(frames[4].m_position[2]) - 1.0f);

    // The finish hands the run over once and starts waiting again.
    struct Keeper : ServiceRecordGhost::FinishHandler
    {
        // The size is read inside the call because the recorder has dropped its frames by the time
        // OnCrossedFinishLine returns; a handler that wants them has to take them here.
        void GhostFinishedRecording(ServiceRecordGhost& r) override { kept = r.GetFrames().size(); ++calls; }
        size_t kept = 0;
        unsigned int calls = 0;
    } keeper;
    recorder.SetFinishHandler(&keeper);
    recorder.OnCrossedFinishLine();
    EXPECT_EQ(1u, keeper.calls);
    EXPECT_EQ(5u, keeper.kept);
    EXPECT_TRUE(recorder.GetFrames().empty());
    EXPECT_EQ(uint32_t(ServiceRecordGhost::STATE_WAITING), recorder.GetState());
    recorder.OnCrossedFinishLine();
    EXPECT_EQ(1u, keeper.calls) << "nothing is handed over while waiting for the clock";
}

/*
 * Records the car's path as a row of compact frames, with times and positions as 16-bit floats and
 * rotations in 48 bits. Restart arms the recorder, OnPostIntegrate begins once the stats are
 * running and then samples at the set interval, and OnCrossedFinishLine hands the result to the
 * handler and arms it again. A new object is stopped and records nothing until Restart. The
 * compress and decompress functions are exact counterparts, so a change of layout has to be made
 * in both.
 */
#include "game/vehicle/ServiceRecordGhost.h"

#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"

#include <cmath>
#include <cstring>

namespace
{
KeExposedVarsF32Variable s_interval("Game/Services/Ghost/Interval", 0.5f, 0.05f, 10.0f, 0.05f);

// 16383.5 × √2: the range −1/√2..1/√2 a smaller component can take maps onto 0..32767.
const float k_QUAT_SCALE = 23169.768f;
const float k_QUAT_OFFSET = 16383.5f;
const float k_RECORD_SECONDS = 1200.0f;   // room reserved at a restart: twenty minutes

uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint64_t QuatField(float c)
{
    // Clamped so that a slightly non-unit rotation never spills into the next field.
    const float v = c * k_QUAT_SCALE + k_QUAT_OFFSET;
    if (!(v > 0.0f))
        return 0;
    if (v >= 32767.0f)
        return 32767;
    // Truncates: 0 maps to 16383.5, is stored as 16383 and decodes to about -0.00002.
    return uint64_t(v);
}
}  // namespace

ServiceRecordGhost::ServiceRecordGhost(Vehicle* vehicle)
    : m_pVehicle(vehicle), m_pFinishHandler(nullptr), m_uCarHash(0), m_fTimeToNextFrame(0.0f), m_fRecordTime(0.0f),
      m_bResetPending(1), m_uRecordState(STATE_STOPPED)
{
}

float ServiceRecordGhost::GetInterval()
{
    // Restart divides by this value, so it must stay above 0.
    return s_interval.m_value > 0.0f ? s_interval.m_value : 0.05f;
}

uint16_t ServiceRecordGhost::CompressFloat(float value)
{
    const uint32_t bits = FloatBits(value);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const float magnitude = std::fabs(value);
    if (std::isnan(value))
        return uint16_t(sign | 0x7E00u);
    // 65504 is the largest finite half; anything beyond becomes infinity, which FramesAreValid
    // rejects.
    if (magnitude > 65504.0f)
        return uint16_t(sign | 0x7C00u);
    if (magnitude < 6.1035156e-05f)   // 2^-14: a half subnormal of 2^-24 steps
        return uint16_t(sign | uint16_t(magnitude * 16777216.0f));
    // Moves the exponent from bias 127 to bias 15; the range checks above keep it between 1 and
    // 30. The lower mantissa bits are dropped, so 1000.7 is stored as 1000.5, since halves between
    // 512 and 1024 step by 0.5.
    const uint32_t exponent = ((bits >> 23) & 0xFFu) - 127u + 15u;
    return uint16_t(sign | (exponent << 10) | ((bits >> 13) & 0x3FFu));
}

float ServiceRecordGhost::DecompressFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0)
    {
        const float m = float(mantissa) * 5.9604645e-08f;   // 2^-24
        return sign ? -m : m;
    }
    // Infinity and NaN stay what they are, so a validity check after decoding can still see them.
    if (exponent == 31)
        return BitsFloat(sign | 0x7F800000u | (mantissa << 13));
    return BitsFloat(sign | ((exponent - 15u + 127u) << 23) | (mantissa << 13));
}

uint64_t ServiceRecordGhost::CompressQuat(const float* quat)
{
    unsigned int largest = 0;
    float best = std::fabs(quat[0]);
    for (unsigned int i = 1; i < 4; ++i)
    {
        if (std::fabs(quat[i]) > best)
        {
            best = std::fabs(quat[i]);
            largest = i;
        }
    }
    // q and −q are the same rotation: make the dropped component positive so
    // the decoder can restore it as a positive root.
    const float sign = quat[largest] < 0.0f ? -1.0f : 1.0f;
    uint64_t fields[3];
    for (unsigned int i = 0, f = 0; i < 4; ++i)
    {
        if (i != largest)
            fields[f++] = QuatField(quat[i] * sign);
    }
    // Three 15-bit fields start at bits 32, 17 and 2, with the index of the dropped component in
    // the lowest two: 47 bits, which fit the six bytes of a frame.
    return (fields[0] << 32) | (fields[1] << 17) | (fields[2] << 2) | uint64_t(largest);
}

void ServiceRecordGhost::DecompressQuat(float* outQuat, const uint8_t* bytes)
{
    uint64_t v = 0;
    // The highest byte comes first, matching the shifts in EncodeFrame.
    for (unsigned int i = 0; i < 6; ++i)
        v = (v << 8) | bytes[i];
    const unsigned int largest = unsigned(v & 3u);
    const uint64_t fields[3] = {(v >> 32) & 0x7FFFu, (v >> 17) & 0x7FFFu, (v >> 2) & 0x7FFFu};
    float c[3];
    for (unsigned int i = 0; i < 3; ++i)
        c[i] = (float(fields[i]) - k_QUAT_OFFSET) / k_QUAT_SCALE;
    // Damaged or foreign bytes can put the three past unit length: the largest
    // is then 0 rather than the root of a negative number.
    const float rest = 1.0f - c[0] * c[0] - c[1] * c[1] - c[2] * c[2];
    const float root = rest > 0.0f ? std::sqrt(rest) : 0.0f;
    for (unsigned int i = 0, f = 0; i < 4; ++i)
        outQuat[i] = i == largest ? root : c[f++];
}

// Expects a pure rotation without scale and writes x, y, z, w. Each branch takes the root of a
// component that is large enough, so s is at least 1 and the division stays accurate. The identity
// has trace 3, so s is 2 and the result is (0, 0, 0, 1).
void ServiceRecordGhost::QuatFromMatrix(const KeMatrix4& m, float* q)
{
    const float m00 = m.r[0].x, m01 = m.r[0].y, m02 = m.r[0].z;
    const float m10 = m.r[1].x, m11 = m.r[1].y, m12 = m.r[1].z;
    const float m20 = m.r[2].x, m21 = m.r[2].y, m22 = m.r[2].z;
    const float trace = m00 + m11 + m22;
    if (trace > 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f);
        const float h = 0.5f / s;
        q[0] = (m12 - m21) * h;
        q[1] = (m20 - m02) * h;
        q[2] = (m01 - m10) * h;
        q[3] = s * 0.5f;
    }
    else if (m00 >= m11 && m00 >= m22)
    {
        const float s = std::sqrt(1.0f + m00 - m11 - m22);
        const float h = 0.5f / s;
        q[0] = s * 0.5f;
        q[1] = (m01 + m10) * h;
        q[2] = (m02 + m20) * h;
        q[3] = (m12 - m21) * h;
    }
    else if (m11 > m22)
    {
        const float s = std::sqrt(1.0f + m11 - m00 - m22);
        const float h = 0.5f / s;
        q[0] = (m01 + m10) * h;
        q[1] = s * 0.5f;
        q[2] = (m12 + m21) * h;
        q[3] = (m20 - m02) * h;
    }
    else
    {
        const float s = std::sqrt(1.0f + m22 - m00 - m11);
        const float h = 0.5f / s;
        q[0] = (m02 + m20) * h;
        q[1] = (m12 + m21) * h;
        q[2] = s * 0.5f;
        q[3] = (m01 - m10) * h;
    }
}

GhostFrame ServiceRecordGhost::EncodeFrame(float time, const KeMatrix4& transform, uint16_t reset)
{
    GhostFrame frame;
    frame.m_time = CompressFloat(time);
    frame.m_position[0] = CompressFloat(transform.r[3].x);
    frame.m_position[1] = CompressFloat(transform.r[3].y);
    frame.m_position[2] = CompressFloat(transform.r[3].z);
    float q[4];
    QuatFromMatrix(transform, q);
    const uint64_t code = CompressQuat(q);
    for (unsigned int i = 0; i < 6; ++i)
        frame.m_rotation[i] = uint8_t(code >> (40 - 8 * i));
    frame.m_recorder = reset;
    return frame;
}

unsigned int ServiceRecordGhost::FramesAreValid(const GhostFrame* frames, uint32_t count)
{
    float last = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
    {
        const GhostFrame& f = frames[i];
        const float t = DecompressFloat(f.m_time);
        // Equal times must pass: from 1024 s on a half steps by a whole second, so frames 0.5 s
        // apart can share one value. An empty list counts as valid.
        if (!std::isfinite(t) || (i > 0 && t < last))
            return 0;
        for (uint16_t p : f.m_position)
        {
            if (!std::isfinite(DecompressFloat(p)))
                return 0;
        }
        last = t;
    }
    return 1;
}

void ServiceRecordGhost::TakeFrame()
{
    // Without a car the timer is left run out, so the next step tries again.
    if (!m_pVehicle || !m_pVehicle->GetCar())
        return;
    m_frames.push_back(EncodeFrame(m_fRecordTime, m_pVehicle->GetCar()->GetWorldTransform(), uint16_t(m_bResetPending)));
    // The mark goes into one frame only, the first after a Reset or Restart, where the position
    // may jump.
    m_bResetPending = 0;
    // The overshoot is dropped, so frames can lie further apart than the interval: with 0.5 and
    // steps of 0.2 they come every 0.6 s. Each frame therefore carries its own time.
    m_fTimeToNextFrame = GetInterval();
}

void ServiceRecordGhost::OnPostIntegrate(float dt)
{
    if (m_uRecordState == STATE_STOPPED || !m_pVehicle)
        return;
    if (m_uRecordState == STATE_WAITING)
    {
        const ServiceStats& stats = m_pVehicle->GetStats();
        if (!stats.m_bStatsActive || stats.m_uFinishState != 0)
            return;
        // Carries on in the same step. Restart left the timer at 0, so the first frame is taken
        // now, at time 0.
        m_uRecordState = STATE_RECORDING;
    }
    m_fTimeToNextFrame -= dt;
    if (!(m_fTimeToNextFrame > 0.0f))
        TakeFrame();
    // Advanced after the frame is taken, so that the first one is stamped 0.
    m_fRecordTime += dt;
}

void ServiceRecordGhost::OnCrossedFinishLine()
{
    if (m_uRecordState == STATE_WAITING)
        return;
    m_uRecordState = STATE_STOPPED;
    // The handler must take what it needs during this call, because Restart empties m_frames right
    // after it.
    if (m_pFinishHandler)
        m_pFinishHandler->GhostFinishedRecording(*this);
    Restart();
}

void ServiceRecordGhost::Reset()
{
    // Makes the next recording step take a frame at once, while the frames and the clock so far
    // are kept.
    m_fTimeToNextFrame = 0.0f;
    m_bResetPending = 1;
}

void ServiceRecordGhost::Restart()
{
    // At the default interval this is room for 2400 frames. Clearing keeps the capacity, so the
    // vector need not grow during a normal recording.
    m_frames.reserve(size_t(k_RECORD_SECONDS / GetInterval()));
    m_frames.clear();
    m_fTimeToNextFrame = 0.0f;
    m_fRecordTime = 0.0f;
    m_bResetPending = 1;
    m_uRecordState = STATE_WAITING;
    const VehicleDatabase::Car* record = m_pVehicle ? m_pVehicle->GetCarRecord() : nullptr;
    m_uCarHash = record ? record->m_uId : 0u;
}

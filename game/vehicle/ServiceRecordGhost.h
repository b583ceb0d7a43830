#pragma once

#include "engine/core/KeMatrix4.h"
#include "game/vehicle/GhostFrame.h"

#include <cstdint>
#include <vector>

class Vehicle;

// Records the player's drive as ghost frames: time, position and rotation
// every interval ("Game/Services/Ghost/Interval", 0.5 s) once the race clock
// runs, with a reset flag on the first frame after a start or respot; at the
// finish line the recording goes to the finish handler (the race), which keeps
// it when it beats the stored ghost. Also the one codec of ghost frames, used
// by the playback and the save data. Owned by its car; game thread only.
class ServiceRecordGhost
{
public:
    enum eState : uint32_t
    {
        STATE_WAITING = 0,   // for the race clock
        STATE_RECORDING = 1,
        STATE_STOPPED = 2,
    };

    // Takes a finished recording (the race mode).
    class FinishHandler
    {
    public:
        virtual void GhostFinishedRecording(ServiceRecordGhost& recorder) = 0;

    protected:
        ~FinishHandler() = default;
    };

    // vehicle may be null (nothing is recorded); it must outlive the recorder.
    explicit ServiceRecordGhost(Vehicle* vehicle);

    void SetFinishHandler(FinishHandler* handler) { m_pFinishHandler = handler; }
    // After each physics step.
    void OnPostIntegrate(float dt);
    // The car crossed the finish line: a recording in progress is handed over
    // and a new one starts from the line.
    void OnCrossedFinishLine();
    // A respot: the next step takes a frame flagged as a reset.
    void Reset();
    // Before a race: an empty recording that waits for the clock.
    void Restart();

    // Binary16 of value: the 13 low mantissa bits dropped (toward zero),
    // half subnormals below 2^-14, infinity above 65504, NaN kept.
    static uint16_t CompressFloat(float value);
    // Exact.
    static float DecompressFloat(uint16_t half);
    // The 48-bit smallest-three code of the unit quaternion (x, y, z, w).
    static uint64_t CompressQuat(const float* quat);
    // The quaternion (x, y, z, w) of six stored bytes (most significant first).
    static void DecompressQuat(float* outQuat, const uint8_t* bytes);
    // The unit quaternion of a transform's rotation (rows are the axes).
    static void QuatFromMatrix(const KeMatrix4& m, float* outQuat);
    // A frame of a time, a transform and a reset flag.
    static GhostFrame EncodeFrame(float time, const KeMatrix4& transform, uint16_t reset);
    // 1 when every frame's time and position decode to finite numbers and the
    // times never go backwards; 0 otherwise.
    static unsigned int FramesAreValid(const GhostFrame* frames, uint32_t count);

    static float GetInterval();

    const std::vector<GhostFrame>& GetFrames() const { return m_frames; }
    uint32_t GetCarHash() const { return m_uCarHash; }
    uint32_t GetState() const { return m_uRecordState; }

private:
    void TakeFrame();

    Vehicle* m_pVehicle;
    FinishHandler* m_pFinishHandler;
    uint32_t m_uCarHash;          // the car record's id: the hash the car database finds it by
    float m_fTimeToNextFrame;     // s
    float m_fRecordTime;          // s since recording began
    uint32_t m_bResetPending;
    uint32_t m_uRecordState;
    std::vector<GhostFrame> m_frames;
};

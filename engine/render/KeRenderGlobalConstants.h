#pragma once

#include "engine/core/KeVector4.h"

// One shader stage's file of global constant registers (matrices, the Y sign, the
// alpha reference, lights), held by the render context. Uniform uploads read the
// registers and skip those whose stamp has not moved since the program last saw
// them. Render thread only.
class KeRenderGlobalConstants
{
public:
    static constexpr unsigned int k_registerCount = 256;

    KeRenderGlobalConstants();

    // Copies count registers from first on. Unforced, nothing happens when every
    // register already holds the new value. Changed registers take the current
    // stamp. Returns 1 when the registers were written, 0 when skipped or when the
    // range does not lie inside the file (nothing is written then).
    unsigned int SetConstant(unsigned int first, const KeVector4* values, unsigned int count, unsigned int force);
    const KeVector4& GetConstant(unsigned int index) const { return m_registers[index & (k_registerCount - 1)]; }
    unsigned int GetStamp(unsigned int index) const { return m_stamps[index & (k_registerCount - 1)]; }

    // Marks count registers from first as owned by engine code; out-of-range parts are ignored.
    void SetRegisterUse(unsigned int first, unsigned int count);
    void SetUnRegisterUse(unsigned int first, unsigned int count);
    unsigned int IsRegisterUsed(unsigned int index) const { return m_inUse[index & (k_registerCount - 1)]; }

    // Stamp given to registers written from now on (the frame counter).
    void SetCurrentStamp(unsigned int stamp) { m_currentStamp = stamp; }
    // Gives every register the current stamp, so every program uploads them again.
    void StampAll();

private:
    KeVector4 m_registers[k_registerCount];
    unsigned int m_stamps[k_registerCount];
    unsigned int m_inUse[k_registerCount];
    unsigned int m_currentStamp;
};

/*
 * Holds the two halves of a pack in memory from the engine's allocator hooks and lets tests read
 * or alter single values in the first half. Assign can be called again, but it frees the old
 * blocks, so pointers taken from the earlier pack, and objects found in it, end there.
 */
#pragma once

#include "engine/core/KeCoreAllocator.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <cstdint>
#include <cstring>
#include <vector>

// A pack image in 16-byte aligned memory, as the resource manager holds a
// loaded file, so relocated objects can be read in place.
class KeResourceTestPack
{
public:
    KeResourceTestPack() = default;
    explicit KeResourceTestPack(const KeResourceChunkWriter& writer) { Assign(writer.GetCpu(), writer.GetGpu()); }
    KeResourceTestPack(const std::vector<uint8_t>& cpu, const std::vector<uint8_t>& gpu) { Assign(cpu, gpu); }
    ~KeResourceTestPack() { Free(); }
    // Not copyable, since each instance owns its two blocks and a copy would free them twice.
    KeResourceTestPack(const KeResourceTestPack&) = delete;
    KeResourceTestPack& operator=(const KeResourceTestPack&) = delete;

    void Assign(const std::vector<uint8_t>& cpu, const std::vector<uint8_t>& gpu)
    {
        Free();
        m_cpuSize = uint32_t(cpu.size());
        m_gpuSize = uint32_t(gpu.size());
        // The 16 extra bytes mean that an empty half still asks for a block of nonzero size.
        m_pCpu = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(m_cpuSize + 16, 16));
        m_pGpu = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(m_gpuSize + 16, 16));
        // The data pointer of an empty vector may be null, which memcpy does not allow even for
        // zero bytes.
        if (m_cpuSize)
            std::memcpy(m_pCpu, cpu.data(), m_cpuSize);
        if (m_gpuSize)
            std::memcpy(m_pGpu, gpu.data(), m_gpuSize);
    }

    uint8_t* Cpu() const { return m_pCpu; }
    uint8_t* Gpu() const { return m_pGpu; }
    uint32_t CpuSize() const { return m_cpuSize; }
    uint32_t GpuSize() const { return m_gpuSize; }
    std::vector<uint8_t> CpuBytes() const { return std::vector<uint8_t>(m_pCpu, m_pCpu + m_cpuSize); }

    // Copies bytewise, so the offset need not be aligned. It is not checked: offset + sizeof(T)
    // must stay within CpuSize(), here and in Peek.
    template <class T>
    void Poke(uint32_t offset, T value)
    {
        std::memcpy(m_pCpu + offset, &value, sizeof(T));
    }
    template <class T>
    T Peek(uint32_t offset) const
    {
        T value;
        std::memcpy(&value, m_pCpu + offset, sizeof(T));
        return value;
    }

private:
    void Free()
    {
        if (m_pCpu)
            KeCoreAllocator::ms_pFreeFunc(m_pCpu);
        if (m_pGpu)
            KeCoreAllocator::ms_pFreeFunc(m_pGpu);
        // Cleared so that a second call finds nothing to free.
        m_pCpu = m_pGpu = nullptr;
    }

    uint8_t* m_pCpu = nullptr;
    uint8_t* m_pGpu = nullptr;
    uint32_t m_cpuSize = 0;
    uint32_t m_gpuSize = 0;
};

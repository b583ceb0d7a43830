#pragma once

#include <atomic>

// A 32-bit signed integer read and changed only atomically, with sequentially
// consistent ordering (resource loaded flags, counters shared between threads).
// Any thread.
class KeCoreInterlockedS32
{
public:
    KeCoreInterlockedS32() : m_value(0) {}
    explicit KeCoreInterlockedS32(int value) : m_value(value) {}
    KeCoreInterlockedS32(const KeCoreInterlockedS32&) = delete;
    KeCoreInterlockedS32& operator=(const KeCoreInterlockedS32&) = delete;

    int Get() const { return m_value.load(); }
    void Set(int value) { m_value.store(value); }
    // Stores value; returns the previous value.
    int Exchange(int value) { return m_value.exchange(value); }
    // Stores value when the current value equals comparand; returns the previous value.
    int CompareExchange(int value, int comparand)
    {
        m_value.compare_exchange_strong(comparand, value);
        return comparand;
    }
    // Each returns the new value.
    int Increment() { return m_value.fetch_add(1) + 1; }
    int Decrement() { return m_value.fetch_sub(1) - 1; }
    int Add(int delta) { return m_value.fetch_add(delta) + delta; }

private:
    std::atomic<int> m_value;
};

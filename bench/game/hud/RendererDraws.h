#pragma once

#include "engine/ui/KeUIRenderer.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// The draws each of a frame's UI renderers was handed, read between timed
// frames. Every renderer that drew in the frame taken as the reference must
// draw again in each timed frame: a frame that drew nothing, or in which a
// screen stopped drawing, fails the benchmark instead of counting as a fast
// frame. A frame whose draws all went to renderers without a texture to
// draw with counts as drawing nothing (the renderer only counts what it
// queues).
class RendererDraws
{
public:
    explicit RendererDraws(std::vector<KeUIRenderer*> renderers) : m_renderers(std::move(renderers))
    {
        m_counts.resize(m_renderers.size());
        Read();
    }

    // Reads every renderer's count; the draws since the last read go to each
    // renderer's last frame.
    void Read()
    {
        m_last.assign(m_renderers.size(), 0);
        for (size_t i = 0; i < m_renderers.size(); ++i)
        {
            const unsigned int count = m_renderers[i] ? m_renderers[i]->GetDrawCount() : 0;
            m_last[i] = count - m_counts[i];
            m_counts[i] = count;
        }
    }

    // The last frame is the reference: its drawing renderers must draw in
    // every later frame. False when it drew nothing at all.
    bool TakeReference()
    {
        m_expected.clear();
        m_reference = m_last;
        for (size_t i = 0; i < m_renderers.size(); ++i)
            if (m_last[i] != 0)
                m_expected.push_back(i);
        m_referenceDraws = Total();
        return !m_expected.empty();
    }
    unsigned int ReferenceDraws() const { return m_referenceDraws; }

    // Reads the counts after a timed frame; when a renderer of the reference
    // drew nothing, fails the benchmark and returns false.
    bool Check(benchmark::State& state)
    {
        Read();
        for (size_t i : m_expected)
            if (m_last[i] == 0)
            {
                m_error = "a frame drew nothing on renderer " + std::to_string(i) + " (" + std::to_string(Total()) +
                          " draws, the reference frame " + std::to_string(m_referenceDraws) + ")";
                state.SkipWithError(m_error.c_str());
                return false;
            }
        return true;
    }

    // Reads the counts after a batch of frames between two hand-shakes: each
    // renderer must have drawn the reference frame's draws once a frame, or
    // a frame's draws did not fit what the renderer holds until the
    // hand-shake (it queues nothing past that) and the batch did less than
    // its frames; then fails the benchmark and returns false.
    bool CheckBatch(benchmark::State& state, unsigned int frames)
    {
        Read();
        for (size_t i = 0; i < m_renderers.size(); ++i)
            if (m_last[i] != frames * m_reference[i])
            {
                m_error = "a batch of " + std::to_string(frames) + " frames drew " + std::to_string(m_last[i]) +
                          " times on renderer " + std::to_string(i) + ", the reference frame " +
                          std::to_string(m_reference[i]) + " a frame";
                state.SkipWithError(m_error.c_str());
                return false;
            }
        return true;
    }

private:
    unsigned int Total() const
    {
        unsigned int total = 0;
        for (unsigned int draws : m_last)
            total += draws;
        return total;
    }

    std::vector<KeUIRenderer*> m_renderers;
    std::vector<unsigned int> m_counts;
    std::vector<unsigned int> m_last;
    std::vector<unsigned int> m_reference;
    std::vector<size_t> m_expected;
    unsigned int m_referenceDraws = 0;
    std::string m_error; // kept for the benchmark library, which reports it later
};

#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

// Frames timed one by one on the thread's CPU clock: a loaded host's
// preemption stays out of the figures, and the work between frames (a render
// hand-shake) runs outside the timed window without pausing the timer. The
// clock is read through a system call that costs about as much as a small
// frame, so the median cost of an empty window, measured first in the same
// run, is taken off every frame and reported as "clock_us". Each empty window
// follows the work between frames, as each timed frame does: the hand-shake
// leaves the clock's own path cold, and read back to back it costs about half
// a microsecond less, which every frame would otherwise carry as its own.
namespace ThreadClockFrames
{
inline double Seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1.0e-9;
}

// The median of many empty windows, each after between.
template <class Between>
double EmptyWindowSeconds(Between between)
{
    std::vector<double> windows(2001);
    for (double& window : windows)
    {
        between();
        const double begin = Seconds();
        const double end = Seconds();
        window = end - begin;
    }
    std::nth_element(windows.begin(), windows.begin() + windows.size() / 2, windows.end());
    return windows[windows.size() / 2];
}

// Runs frame in the timed window and between, then drew, untimed, after
// each; stops at the first frame drew finds wanting (drew fails the
// benchmark with its reason).
template <class Frame, class Between, class Drew>
void Time(benchmark::State& state, Frame frame, Between between, Drew drew)
{
    const double clock = EmptyWindowSeconds(between);
    for (auto _ : state)
    {
        const double begin = Seconds();
        frame();
        const double end = Seconds();
        between();
        state.SetIterationTime(std::max(end - begin - clock, 0.0));
        if (!drew())
            break;
    }
    state.counters["clock_us"] = clock * 1.0e6;
}

// The same for frames that may draw nothing.
template <class Frame, class Between>
void Time(benchmark::State& state, Frame frame, Between between)
{
    Time(state, frame, between, [] { return true; });
}

// For frames not much dearer than the clock: each iteration times a batch of
// frames run back to back in one window, then runs between once, untimed,
// and reports the window less the clock's cost, divided by the batch. The
// clock's cost and its jitter, taken once a batch, shrink to a share of each
// frame. The frames of a batch share one hand-shake, so what they queue for
// drawing adds up until it: drew, after each batch, must see each frame's
// full draws.
template <class Frame, class Between, class Drew>
void TimeBatches(benchmark::State& state, unsigned int frames, Frame frame, Between between, Drew drew)
{
    const double clock = EmptyWindowSeconds(between);
    for (auto _ : state)
    {
        const double begin = Seconds();
        for (unsigned int i = 0; i < frames; ++i)
            frame();
        const double end = Seconds();
        between();
        state.SetIterationTime(std::max(end - begin - clock, 0.0) / double(frames));
        if (!drew())
            break;
    }
    state.counters["clock_us"] = clock * 1.0e6;
    state.counters["frames_per_batch"] = double(frames);
}
}  // namespace ThreadClockFrames

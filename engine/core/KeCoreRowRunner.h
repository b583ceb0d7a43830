#pragma once

// How a builder shares out a pass of rows: independent pieces of work,
// numbered from 0, none reading what another writes. Run calls
// function(row) for every row below rows, on whatever threads the runner's
// owner lends it, and returns once all are done. A runner made with no run
// function does the rows in order on the calling thread; a builder that
// takes a runner gives the same results with either.
//
// A small value type, copied freely; the owner keeps whatever user points
// at alive while a Run is under way. Any thread may call Run.
class KeCoreRowRunner
{
public:
    using RowFunction = void (*)(const void* context, unsigned int row);
    using RunFunction = void (*)(void* user, unsigned int rows, RowFunction function, const void* context);

    KeCoreRowRunner() = default;
    KeCoreRowRunner(RunFunction run, void* user) : m_run(run), m_pUser(user) {}

    template <class Function>
    void Run(unsigned int rows, const Function& function) const
    {
        if (!m_run)
        {
            for (unsigned int row = 0; row < rows; ++row)
                function(row);
            return;
        }
        m_run(
            m_pUser, rows, [](const void* context, unsigned int row) { (*static_cast<const Function*>(context))(row); },
            &function);
    }

private:
    RunFunction m_run = nullptr;
    void* m_pUser = nullptr;
};

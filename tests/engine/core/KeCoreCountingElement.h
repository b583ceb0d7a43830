#pragma once

// Element type for container tests: counts every construction, copy and
// destruction, and holds a heap block so that a missed destroy or a double free
// shows up under the sanitizers.
struct KeCoreCountingElement
{
    static int ms_defaultConstructs;
    static int ms_copyConstructs;
    static int ms_copyAssigns;
    static int ms_destroys;
    static void ResetCounts() { ms_defaultConstructs = ms_copyConstructs = ms_copyAssigns = ms_destroys = 0; }
    static int Live() { return ms_defaultConstructs + ms_copyConstructs - ms_destroys; }

    KeCoreCountingElement() : m_pValue(new int(0)) { ++ms_defaultConstructs; }
    explicit KeCoreCountingElement(int value) : m_pValue(new int(value)) { ++ms_defaultConstructs; }
    KeCoreCountingElement(const KeCoreCountingElement& o) : m_pValue(new int(*o.m_pValue)) { ++ms_copyConstructs; }
    KeCoreCountingElement& operator=(const KeCoreCountingElement& o)
    {
        *m_pValue = *o.m_pValue;
        ++ms_copyAssigns;
        return *this;
    }
    ~KeCoreCountingElement()
    {
        delete m_pValue;
        ++ms_destroys;
    }

    int Value() const { return *m_pValue; }

    int* m_pValue;
};

/*
 * Exercises the registry of tunable variables through its one process-wide instance, whose state
 * carries over from test to test. Variables enter it in two ways: Expose calls make records that
 * the manager owns, while stand-alone objects register themselves when constructed and leave when
 * destroyed. Both kinds are found by full path, and additions and removals wait in a queue until
 * Update empties it. Because the instance is shared, tests compare counts with a baseline taken at
 * the start, and remove what they exposed before the locals behind it go out of scope.
 */
#include "engine/app/KeExposedVarsManager.h"

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsCurveVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsFunctionVariable.h"
#include "engine/app/KeExposedVarsGapVariable.h"
#include "engine/app/KeExposedVarsRGBAVariable.h"
#include "engine/app/KeExposedVarsRGBAfVariable.h"
#include "engine/app/KeExposedVarsRGBVariable.h"
#include "engine/app/KeExposedVarsRGBfVariable.h"
#include "engine/app/KeExposedVarsS32Variable.h"
#include "engine/app/KeExposedVarsU32Variable.h"
#include "engine/app/KeExposedVarsVector3Variable.h"
#include "engine/core/KeCoreDataCurve.h"
#include "engine/core/KeCoreXMLFileLoader.h"
#include "engine/core/KeNameHash.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace {

// Registered by the static initialiser, as the program's stand-alone tunables are.
KeExposedVarsF32Variable g_speedLookAheadMul("Game/Vehicle/AI/Speed look ahead mul", 0.8f, 0.01f, 2.0f, 0.01f);

using Type = KeExposedVarsVariable::eType;

// Serves both as a change callback and as the value of function variables, where the tests compare
// its address.
void Nothing(void*) {}

KeExposedVarsManager& Manager() { return *KeExposedVarsManager::GetInstance(); }

}  // namespace

// The lookup must give back the static object itself, not a copy, with its value pointer aimed at
// its own m_value field. Code that reads m_value directly and code that goes through the record
// therefore see the same number.
TEST(KeExposedVarsManagerTest, StaticVariableIsRegisteredWithDefault)
{
    EXPECT_EQ(g_pExposedVarsManager, KeExposedVarsManager::GetInstance());
    KeExposedVarsVariable* record = Manager().FindVariable("Game/Vehicle/AI/Speed look ahead mul");
    ASSERT_EQ(record, &g_speedLookAheadMul);
    EXPECT_EQ(record->m_type, KeExposedVarsVariable::k_F32);
    EXPECT_EQ(record->m_pValue, &g_speedLookAheadMul.m_value);
    EXPECT_EQ(record->m_nameHash, KeNameHash("Game/Vehicle/AI/Speed look ahead mul"));
    EXPECT_EQ(record->m_option0, 0u);
    EXPECT_EQ(record->m_option1, 32u);
    EXPECT_EQ(g_speedLookAheadMul.m_value, 0.8f);
    // Nothing clamps: the owner's out-of-range value stays.
    g_speedLookAheadMul.m_value = 5.0f;
    // A frame is run in between, since Update is the place where the registry could touch the
    // value.
    Manager().Update();
    EXPECT_EQ(g_speedLookAheadMul.m_value, 5.0f);
    // The variable is static, so the default is put back for whichever tests run later in this
    // process.
    g_speedLookAheadMul.m_value = 0.8f;
}

// Runs one table twice: the first pass registers an entry for each type, the second makes the same
// calls with the remove flag set. Between the passes each record is checked for type, address,
// hash and position.
TEST(KeExposedVarsManagerTest, ExposeRegistersAndRemovesEveryType)
{
    KeExposedVarsManager& m = Manager();
    bool flag = false;
    // A bool may also be kept in an unsigned int. This picks the other ExposeBool overload, but
    // the record has the same type, k_BOOL.
    unsigned int flag32 = 0;
    float f = 0.0f;
    int s = 0;
    unsigned int u = 0;
    KeVector4 v;
    float four[4] = {};
    KeCoreColourF32T<0, 1, 2, 3> rgbf, rgbaf;
    KeCoreColourU8T<0, 1, 2, 3> rgb, rgba;
    KeCoreDataCurve curve;
    // The lambdas capture nothing, so they convert to plain function pointers; manager, name,
    // address and remove flag are passed in. The flag r registers when 0 and removes when 1.
    struct Case
    {
        const char* name;
        Type type;
        void* address;
        void (*expose)(KeExposedVarsManager&, const char*, void*, unsigned int);
    };
    const Case cases[] = {
        {"Bool", KeExposedVarsVariable::k_BOOL, &flag,
         [](KeExposedVarsManager& x, const char* n, void* a, unsigned int r) {
             x.ExposeBool("Test/Expose/", n, static_cast<bool*>(a), r, nullptr, nullptr, nullptr);
         }},
        {"Bool32", KeExposedVarsVariable::k_BOOL, &flag32,
         [](KeExposedVarsManager& x, const char* n, void* a, unsigned int r) {
             x.ExposeBool("Test/Expose/", n, static_cast<unsigned int*>(a), r, nullptr, nullptr, nullptr);
         }},
        {"F32", KeExposedVarsVariable::k_F32, &f,
         [](KeExposedVarsManager& x, const char* n, void* a, unsigned int r) {
             x.ExposeF32("Test/Expose/", n, static_cast<float*>(a), 0, 1, 0.1f, r, Nothing, nullptr, nullptr);
         }},
        {"S32", KeExposedVarsVariable::k_S32, &s,
         [](KeExposedVarsManager& x, const char* n, void* a, unsigned int r) {
             // S32 has no call of its own in this table, so it goes through the general ExposeVar
             // with the type spelled out. Float4, RGB and RGBA do the same.
             x.ExposeVar("Test/Expose/", n, a, KeExposedVarsVariable::k_S32, -5, 5, 1, nullptr, r, nullptr, 0, 0, 32,
                         nullptr, nullptr, nullptr);
         }},
        {"U32", KeExposedVarsVariable::k_U32, &u,
         [](KeExposedVarsManager& x, const char* n, void* a, unsigned int r) {
             x.ExposeU32("Test/Expose/", n, static_cast<unsigned int*>(a), 1, 12, 1, r, nullptr, nullptr, nullptr);
         }},
        {"Function", KeExposedVarsVariable::k_FUNCTION, reinterpret_cast<void*>(&Nothing),
         [](KeExposedVarsManager& x, const char* n, void*, unsigned int r) {
             // The address argument is ignored: for a function variable the record's value pointer
             // is the function itself, which is what the table's address column holds.
             x.ExposeFunction("Test/Expose/", n, Nothing, nullptr, r, nullptr, nullptr);
         }},
        {"Vector3", KeExposedVarsVariable::k_VECTOR3, &v,
         [](KeExposedVarsManager& x, const char* n, void* a, unsigned int r) {
             x.ExposeVector3("Test/Expose/", n, static_cast<KeVector4*>(a), -2, 2, 0.01f, r, nullptr, nullptr,
                             nullptr);
         }},
        {"Float4", KeExposedVarsVariable::k_FLOAT4, four,
         [](KeExposedVarsManager& x, const char* n, void* a, unsigned int r) {
             x.ExposeVar("Test/Expose/", n, a, KeExposedVarsVariable::k_FLOAT4, 0, 1, 1, nullptr, r, nullptr, 0, 0, 32,
                         nullptr, nullptr, nullptr);
         }},
        {"RGBf", KeExposedVarsVariable::k_RGBF, &rgbf,
         [](KeExposedVarsManager& x, const char* n, void* a, unsigned int r) {
             x.ExposeRGBf("Test/Expose/", n, static_cast<KeCoreColourF32T<0, 1, 2, 3>*>(a), r, nullptr, nullptr,
                          nullptr);
         }},
        {"RGBAf", KeExposedVarsVariable::k_RGBAF, &rgbaf,
         [](KeExposedVarsManager& x, const char* n, void* a, unsigned int r) {
             x.ExposeRGBAf("Test/Expose/", n, static_cast<KeCoreColourF32T<0, 1, 2, 3>*>(a), r, nullptr, nullptr,
                           nullptr);
         }},
        {"Curve", KeExposedVarsVariable::k_CURVE, &curve,
         [](KeExposedVarsManager& x, const char* n, void* a, unsigned int r) {
             x.ExposeCurve("Test/Expose/", n, static_cast<KeCoreDataCurve*>(a), r, nullptr, nullptr, nullptr);
         }},
        {"Gap", KeExposedVarsVariable::k_GAP, nullptr,
         [](KeExposedVarsManager& x, const char* n, void*, unsigned int r) {
             // A gap has no value behind it, so its record is expected to hold a null address.
             x.ExposeGap("Test/Expose/", n, r, nullptr, nullptr);
         }},
        {"RGB", KeExposedVarsVariable::k_RGB, &rgb,
         [](KeExposedVarsManager& x, const char* n, void* a, unsigned int r) {
             x.ExposeVar("Test/Expose/", n, a, KeExposedVarsVariable::k_RGB, 0, 255, 1, nullptr, r, nullptr, 0, 0, 32,
                         nullptr, nullptr, nullptr);
         }},
        {"RGBA", KeExposedVarsVariable::k_RGBA, &rgba,
         [](KeExposedVarsManager& x, const char* n, void* a, unsigned int r) {
             x.ExposeVar("Test/Expose/", n, a, KeExposedVarsVariable::k_RGBA, 0, 255, 1, nullptr, r, nullptr, 0, 0, 32,
                         nullptr, nullptr, nullptr);
         }},
    };
    // The registry already holds the static variable above, and possibly others, so counts are
    // compared with these and not with zero.
    const unsigned int baseCount = m.GetVariableCount();
    const unsigned int baseOwned = m.GetOwnedCount();
    for (const Case& c : cases) c.expose(m, c.name, c.address, 0);
    ASSERT_EQ(m.GetVariableCount(), baseCount + std::size(cases));
    // Each Expose call allocates a record that belongs to the manager, so the owned count grows in
    // step with the variable count.
    EXPECT_EQ(m.GetOwnedCount(), baseOwned + std::size(cases));
    for (unsigned int i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string path = std::string("Test/Expose/") + c.name;
        KeExposedVarsVariable* record = m.FindVariable(path.c_str());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->m_type, c.type);
        EXPECT_EQ(record->m_pValue, c.address);
        EXPECT_EQ(record->m_nameHash, KeNameHash(path.c_str()));
        // Records are listed in the order they were registered, so entry i of the table sits at
        // baseCount + i.
        EXPECT_EQ(m.GetVariable(baseCount + i), record);  // registration order
        // Labels match the table's names except for Bool32, which shares its type with Bool; both
        // names start with B and are expected to read "Bool".
        EXPECT_STREQ(KeExposedVarsVariable::GetTypeLabel(c.type), c.name[0] == 'B' ? "Bool" : c.name);
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removal goes by path, and the other arguments are there just to fill the same signature.
        c.expose(m, c.name, c.address, 1);
        EXPECT_EQ(m.FindVariable((std::string("Test/Expose/") + c.name).c_str()), nullptr);
    }
    EXPECT_EQ(m.GetVariableCount(), baseCount);
    EXPECT_EQ(m.GetOwnedCount(), baseOwned);
}

// The variables live in an inner scope, so that the checks after it see what their destructors did
// to the registry.
TEST(KeExposedVarsManagerTest, StandAloneVariablesRegisterEveryTypeAndRemoveOnDestruction)
{
    KeExposedVarsManager& m = Manager();
    const unsigned int baseCount = m.GetVariableCount();
    const float samples[3] = {1, 2, 4};
    {
        KeExposedVarsF32Variable f("Test/Alone/F32", 1.5f, 0, 2, 0.1f);
        KeExposedVarsBoolVariable b("Test/Alone/Bool", true);
        KeExposedVarsS32Variable s("Test/Alone/S32", -4, -10, 10, 1);
        KeExposedVarsU32Variable u("Test/Alone/U32", 9u, 0u, 10u, 1u);
        KeExposedVarsVector3Variable v("Test/Alone/Vector3", KeVector4(1, 2, 3, 4), -5, 5, 0.5f);
        KeExposedVarsFunctionVariable fn("Test/Alone/Function", Nothing, &m);
        KeExposedVarsRGBAfVariable rgbaf("Test/Alone/RGBAf", KeCoreColourF32T<0, 1, 2, 3>(0.1f, 0.2f, 0.3f, 0.4f));
        // Three components are given here and for RGB below. The alpha left out becomes full, 1.0
        // for floats and 255 for bytes, as checked further down.
        KeExposedVarsRGBfVariable rgbf("Test/Alone/RGBf", KeCoreColourF32T<0, 1, 2, 3>(0.5f, 0.6f, 0.7f));
        KeExposedVarsRGBAVariable rgba("Test/Alone/RGBA", KeCoreColourU8T<0, 1, 2, 3>(1, 2, 3, 4));
        KeExposedVarsRGBVariable rgb("Test/Alone/RGB", KeCoreColourU8T<0, 1, 2, 3>(5, 6, 7));
        KeExposedVarsCurveVariable curve("Test/Alone/Curve", 3, samples, 0.0f, 4.0f);
        // A curve with no samples must be constructible from a null pointer.
        KeExposedVarsCurveVariable empty("Test/Alone/EmptyCurve", 0, nullptr, 0.0f, 1.0f);
        KeExposedVarsGapVariable gap("Test/Alone/Gap");

        struct Case
        {
            const KeExposedVarsVariable* record;
            const char* path;
            Type type;
            const void* address;
        };
        const Case cases[] = {
            {&f, "Test/Alone/F32", KeExposedVarsVariable::k_F32, &f.m_value},
            {&b, "Test/Alone/Bool", KeExposedVarsVariable::k_BOOL, &b.m_value},
            {&s, "Test/Alone/S32", KeExposedVarsVariable::k_S32, &s.m_value},
            {&u, "Test/Alone/U32", KeExposedVarsVariable::k_U32, &u.m_value},
            {&v, "Test/Alone/Vector3", KeExposedVarsVariable::k_VECTOR3, &v.m_value},
            {&fn, "Test/Alone/Function", KeExposedVarsVariable::k_FUNCTION, reinterpret_cast<void*>(&Nothing)},
            {&rgbaf, "Test/Alone/RGBAf", KeExposedVarsVariable::k_RGBAF, &rgbaf.m_value},
            {&rgbf, "Test/Alone/RGBf", KeExposedVarsVariable::k_RGBF, &rgbf.m_value},
            {&rgba, "Test/Alone/RGBA", KeExposedVarsVariable::k_RGBA, &rgba.m_value},
            {&rgb, "Test/Alone/RGB", KeExposedVarsVariable::k_RGB, &rgb.m_value},
            {&curve, "Test/Alone/Curve", KeExposedVarsVariable::k_CURVE, &curve.m_value},
            {&empty, "Test/Alone/EmptyCurve", KeExposedVarsVariable::k_CURVE, &empty.m_value},
            {&gap, "Test/Alone/Gap", KeExposedVarsVariable::k_GAP, nullptr},
        };
        EXPECT_EQ(m.GetVariableCount(), baseCount + std::size(cases));
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.path);
            // Compares addresses: a stand-alone variable is its own record, and the manager makes
            // no second one for it.
            EXPECT_EQ(m.FindVariable(c.path), c.record);
            EXPECT_EQ(c.record->m_type, c.type);
            EXPECT_EQ(c.record->m_pValue, c.address);
        }
        // Defaults land in the value fields.
        EXPECT_EQ(f.m_value, 1.5f);
        EXPECT_TRUE(b.m_value);
        EXPECT_EQ(s.m_value, -4);
        EXPECT_EQ(u.m_value, 9u);
        // The fourth component is kept too, although the variable is of the Vector3 type.
        EXPECT_EQ(v.m_value, KeVector4(1, 2, 3, 4));
        EXPECT_EQ(rgbaf.m_value.Alpha(), 0.4f);
        EXPECT_EQ(rgbf.m_value.Alpha(), 1.0f);
        // The first component sits in the low byte and the fourth in the high byte, so 1, 2, 3, 4
        // packs to 0x04030201.
        EXPECT_EQ(rgba.m_value.GetAll(), 0x04030201u);
        EXPECT_EQ(rgb.m_value.Alpha(), 255);
        EXPECT_EQ(curve.m_value.GetCount(), 3u);
        // Three samples spread over 0 to 4 lie at 0, 2 and 4. Looking up 3 falls halfway between
        // the values 2 and 4, which gives 3.
        EXPECT_EQ(curve.m_value.LinearLookup(3.0f), 3.0f);
        // With no samples there is nothing for the curve to own.
        EXPECT_FALSE(empty.m_value.IsOwned());
    }
    // Each destructor took its own variable out, so no path still leads to a dead object.
    EXPECT_EQ(m.GetVariableCount(), baseCount);
    EXPECT_EQ(m.FindVariable("Test/Alone/F32"), nullptr);
    EXPECT_EQ(m.FindVariable("Test/Alone/Gap"), nullptr);
}

// Pins how group and name become one path, since lookup, hash and removal all depend on building
// the same string.
TEST(KeExposedVarsManagerTest, FullPathJoinsGroupAndName)
{
    KeExposedVarsManager& m = Manager();
    struct Case
    {
        const char* group;
        const char* name;
        const char* path;
    };
    // Paths one short of, at and well past the length the manager builds
    // without the heap.
    static const std::string fits(176, 'f'), spills(177, 's'), longName(400, 'l');
    // "Test/Join/Edge/" has 15 characters, so the two edge paths are 191 and 192 characters long.
    // The long path has 415, counting the dot that gets inserted after its group.
    static const std::string fitsPath = "Test/Join/Edge/" + fits, spillsPath = "Test/Join/Edge/" + spills,
                             longPath = "Test/Join/Long." + longName;
    // A group ending in a slash or a dot is joined as it stands; otherwise a dot goes in between.
    // An empty or null group leaves the name alone as the path, and a slash that starts the name
    // is kept, so Chase gets two in a row.
    const Case cases[] = {
        {"Test/Join/Edge/", fits.c_str(), fitsPath.c_str()},
        {"Test/Join/Edge/", spills.c_str(), spillsPath.c_str()},
        {"Test/Join/Long", longName.c_str(), longPath.c_str()},
        {"Test/Join/Comp", "Grip", "Test/Join/Comp.Grip"},
        {"Test/Join/Comp/", "Grip", "Test/Join/Comp/Grip"},
        {"Test/Join/Comp.", "Mass", "Test/Join/Comp.Mass"},
        {"", "Test/Join/Bare", "Test/Join/Bare"},
        {nullptr, "Test/Join/Null", "Test/Join/Null"},
        {"Test/Join/Chase/", "/Fov", "Test/Join/Chase//Fov"},
    };
    float value = 0.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        m.ExposeF32(c.group, c.name, &value, 0, 1, 1, 0, nullptr, nullptr, nullptr);
        KeExposedVarsVariable* record = m.FindVariable(c.path);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->m_nameHash, KeNameHash(c.path));
        // Takes group and name apart, as the expose call did, so this also checks that removal
        // joins them in the same way.
        m.RemoveExposed(c.group, c.name);
        EXPECT_EQ(m.FindVariable(c.path), nullptr);
    }
    // A null path is looked up as the empty one, whatever that finds.
    EXPECT_EQ(m.FindVariable(static_cast<const char*>(nullptr)), m.FindVariable(""));
}

// Two rules for a path used twice: among Expose calls the first keeps it and the second is
// ignored, while a later stand-alone variable takes the lookup over from an earlier one.
TEST(KeExposedVarsManagerTest, FirstExposeWinsAndStandAloneTakesOverLookup)
{
    KeExposedVarsManager& m = Manager();
    float first = 1.0f, second = 2.0f;
    m.ExposeF32("Test/Twice/", "Value", &first, 0, 1, 1, 0, nullptr, nullptr, nullptr);
    const unsigned int count = m.GetVariableCount();
    m.ExposeF32("Test/Twice/", "Value", &second, 0, 1, 1, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(m.GetVariableCount(), count);
    ASSERT_NE(m.FindVariable("Test/Twice/Value"), nullptr);
    // The record still points at the first float; to move a path to another address, it has to be
    // removed and exposed again.
    EXPECT_EQ(m.FindVariable("Test/Twice/Value")->m_pValue, &first);
    m.RemoveExposed("Test/Twice/", "Value");

    // Empties the queue, so that the comparison of queued changes below starts well away from the
    // bound.
    m.Update();
    {
        KeExposedVarsF32Variable a("Test/Twice/Alone", 1.0f, 0, 1, 1);
        const unsigned int afterA = m.GetVariableCount();
        const unsigned int queuedA = m.GetQueuedChangeCount();
        KeExposedVarsF32Variable b("Test/Twice/Alone", 2.0f, 0, 1, 1);
        EXPECT_EQ(m.FindVariable("Test/Twice/Alone"), &b);
        // The takeover swaps the record behind an existing entry: the number of variables stays as
        // it was and no change is queued.
        EXPECT_EQ(m.GetVariableCount(), afterA);
        EXPECT_EQ(m.GetQueuedChangeCount(), queuedA);
        // Adding a variable that already holds its path reports 0.
        EXPECT_EQ(m.AddVariable(&b), 0u);
    }
    // b is destroyed first and a after it. The removal of a, which had lost the path, must go
    // through as well and leave nothing behind.
    EXPECT_EQ(m.FindVariable("Test/Twice/Alone"), nullptr);
}

// Indices after a removed record move down by one, and a path registered again goes to the end and
// not back to its old place.
TEST(KeExposedVarsManagerTest, RemovalKeepsOrderAndReregisterMakesNewRecord)
{
    KeExposedVarsManager& m = Manager();
    float a = 0, b = 0, c = 0;
    const unsigned int base = m.GetVariableCount();
    m.ExposeF32("Test/Order/", "A", &a, 0, 1, 1, 0, nullptr, nullptr, nullptr);
    m.ExposeF32("Test/Order/", "B", &b, 0, 1, 1, 0, nullptr, nullptr, nullptr);
    m.ExposeF32("Test/Order/", "C", &c, 0, 1, 1, 0, nullptr, nullptr, nullptr);
    KeExposedVarsVariable* recordA = m.FindVariable("Test/Order/A");
    KeExposedVarsVariable* recordC = m.FindVariable("Test/Order/C");
    // The last number before the callbacks is the remove flag; with 1 the call takes B out, and
    // the address and range play no part.
    m.ExposeF32("Test/Order/", "B", &b, 0, 1, 1, 1, nullptr, nullptr, nullptr);
    ASSERT_EQ(m.GetVariableCount(), base + 2);
    EXPECT_EQ(m.GetVariable(base), recordA);
    // C was at base + 2 and has closed the gap that B left.
    EXPECT_EQ(m.GetVariable(base + 1), recordC);
    EXPECT_EQ(m.FindVariable("Test/Order/B"), nullptr);

    m.ExposeF32("Test/Order/", "B", &c, 0, 1, 1, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(m.FindVariable("Test/Order/B"), nullptr);
    // The path was free again, so this time the new address is taken, unlike a second expose of a
    // path still in use.
    EXPECT_EQ(m.FindVariable("Test/Order/B")->m_pValue, &c);
    EXPECT_EQ(m.GetVariable(base + 2), m.FindVariable("Test/Order/B"));

    // Removing what is not registered does nothing.
    m.RemoveExposed("Test/Order/", "Missing");
    EXPECT_EQ(m.GetVariableCount(), base + 3);
    // The records point at locals of this test, so all three have to go before it returns.
    for (const char* name : {"A", "B", "C"}) m.RemoveExposed("Test/Order/", name);
    EXPECT_EQ(m.GetVariableCount(), base);
}

// Follows one record through the queue, then floods the queue. Owned records are freed at removal,
// not at the next Update, so entries that still refer to one must lose their pointer at that
// moment.
TEST(KeExposedVarsManagerTest, ChangeQueueIsBoundedAndRemovedRecordsAreFreed)
{
    KeExposedVarsManager& m = Manager();
    // Changes left by earlier tests would shift the indices used below.
    m.Update();
    EXPECT_EQ(m.GetQueuedChangeCount(), 0u);
    const unsigned int baseOwned = m.GetOwnedCount();

    float value = 0.0f;
    m.ExposeF32("Test/Queue/", "One", &value, 0, 1, 1, 0, nullptr, nullptr, nullptr);
    KeExposedVarsVariable* record = m.FindVariable("Test/Queue/One");
    ASSERT_EQ(m.GetQueuedChangeCount(), 1u);
    EXPECT_EQ(m.GetQueuedChange(0).added, 1u);
    // While the record is registered, its entry leads straight to it.
    EXPECT_EQ(m.GetQueuedChange(0).record, record);
    m.RemoveExposed("Test/Queue/", "One");
    ASSERT_EQ(m.GetQueuedChangeCount(), 2u);
    EXPECT_EQ(m.GetQueuedChange(1).added, 0u);
    // The record is gone; the queue keeps its hash, not a dangling pointer.
    EXPECT_EQ(m.GetQueuedChange(0).record, nullptr);
    EXPECT_EQ(m.GetQueuedChange(1).record, nullptr);
    // The hash is what still tells a reader of the queue which variable was removed.
    EXPECT_EQ(m.GetQueuedChange(1).nameHash, KeNameHash("Test/Queue/One"));
    // The record was freed before any Update ran.
    EXPECT_EQ(m.GetOwnedCount(), baseOwned);
    m.Update();
    EXPECT_EQ(m.GetQueuedChangeCount(), 0u);

    // A component created and destroyed over and over without anyone calling
    // Update: the queue stops at its bound and the registry asks for a reload.
    EXPECT_EQ(m.IsDirty(), 0u);
    // Each pass queues an addition and a removal, so the loop attempts twice as many changes as
    // the queue may hold.
    for (unsigned int i = 0; i < KeExposedVarsManager::k_MAX_QUEUED_CHANGES; ++i)
    {
        m.ExposeF32("Test/Queue/", "Churn", &value, 0, 1, 1, 0, nullptr, nullptr, nullptr);
        m.ExposeF32("Test/Queue/", "Churn", &value, 0, 1, 1, 1, nullptr, nullptr, nullptr);
    }
    // Just the upper limit is checked; how many entries remain after the overflow is left open.
    EXPECT_LE(m.GetQueuedChangeCount(), KeExposedVarsManager::k_MAX_QUEUED_CHANGES);
    EXPECT_EQ(m.IsDirty(), 1u);
    // Overflow must not hold up the freeing of records: each pass gives back the one it made.
    EXPECT_EQ(m.GetOwnedCount(), baseOwned);
    EXPECT_EQ(m.FindVariable("Test/Queue/Churn"), nullptr);
    // One Update both drains the queue and settles the reload request.
    m.Update();
    EXPECT_EQ(m.GetQueuedChangeCount(), 0u);
    EXPECT_EQ(m.IsDirty(), 0u);
}

TEST(KeExposedVarsManagerTest, FreeingRecordClearsOnlyItsOwnQueuedChanges)
{
    // Records whose entries interleave, one of them queued four times and one
    // queued before a drain whose old slot others have filled since: freeing
    // a record clears each of its entries and leaves every other entry, and
    // the order, as they were.
    KeExposedVarsManager& m = Manager();
    float value = 0.0f;
    const char* const names[] = {"Early", "A", "B", "C"};
    for (const char* name : names) m.ExposeF32("Test/Freed/", name, &value, 0, 1, 1, 0, nullptr, nullptr, nullptr);
    // The four additions are drained here, so the entries queued from now on start at index 0.
    m.Update();
    KeExposedVarsVariable* a = m.FindVariable("Test/Freed/A");
    KeExposedVarsVariable* b = m.FindVariable("Test/Freed/B");
    KeExposedVarsVariable* c = m.FindVariable("Test/Freed/C");
    // RemoveVariable takes a record out of the registry without freeing it, which is why the same
    // pointers can be added again below. RemoveExposed, used later, does free it.
    m.RemoveVariable(a);
    m.RemoveVariable(b);
    m.AddVariable(a);
    m.RemoveVariable(c);
    m.AddVariable(b);
    m.AddVariable(c);

    struct Expected
    {
        unsigned int added;
        KeExposedVarsVariable* record;
    };
    // Compares the whole queue, so that an entry cleared by mistake or moved shows up as well as
    // one that was missed.
    auto expectQueue = [&](std::initializer_list<Expected> expected) {
        ASSERT_EQ(m.GetQueuedChangeCount(), expected.size());
        unsigned int i = 0;
        for (const Expected& e : expected)
        {
            const KeExposedVarsManager::Change change = m.GetQueuedChange(i++);
            EXPECT_EQ(change.added, e.added) << "entry " << i - 1;
            EXPECT_EQ(change.record, e.record) << "entry " << i - 1;
        }
    };
    // The entries of A are at 0 and 2, those of B at 1 and 4, and those of C at 3 and 5.
    expectQueue({{0, a}, {0, b}, {1, a}, {0, c}, {1, b}, {1, c}});

    // Early's only entry went with the drain; its slot now holds A's removal.
    m.RemoveExposed("Test/Freed/", "Early");
    // The removal of Early is added at index 6, already without a pointer because its record has
    // been freed. The six entries before it must be untouched.
    expectQueue({{0, a}, {0, b}, {1, a}, {0, c}, {1, b}, {1, c}, {0, nullptr}});
    m.RemoveExposed("Test/Freed/", "A");
    // Freeing A clears entries 0 and 2, and its own removal follows at index 7. B and C keep their
    // pointers.
    expectQueue({{0, nullptr}, {0, b}, {1, nullptr}, {0, c}, {1, b}, {1, c}, {0, nullptr}, {0, nullptr}});
    m.RemoveExposed("Test/Freed/", "C");
    // Freeing C clears entries 3 and 5 and adds its removal at index 8, which leaves B as the one
    // record still referred to.
    expectQueue({{0, nullptr}, {0, b}, {1, nullptr}, {0, nullptr}, {1, b}, {1, nullptr}, {0, nullptr}, {0, nullptr},
                 {0, nullptr}});
    EXPECT_EQ(m.GetQueuedChange(8).nameHash, KeNameHash("Test/Freed/C"));
    m.RemoveExposed("Test/Freed/", "B");
    // The last two pointers, at 1 and 4, go when B is freed.
    EXPECT_EQ(m.GetQueuedChange(1).record, nullptr);
    EXPECT_EQ(m.GetQueuedChange(4).record, nullptr);
    // Drains the queue so that the next test does not inherit these entries.
    m.Update();
}

// Covers a record that the manager still owns but that can no longer be found by its path.
TEST(KeExposedVarsManagerTest, OwnedRecordOutlivedByStandAloneIsFreedOnReregister)
{
    // An Expose registration loses its lookup entry to a stand-alone variable
    // of the same path, which is then destroyed: the orphaned record must not
    // linger (or leak) when the path is exposed again.
    KeExposedVarsManager& m = Manager();
    const unsigned int baseCount = m.GetVariableCount();
    const unsigned int baseOwned = m.GetOwnedCount();
    float a = 0, b = 0;
    m.ExposeF32("Test/Orphan/", "X", &a, 0, 1, 1, 0, nullptr, nullptr, nullptr);
    {
        // Lives just for this block: it takes the path on construction and gives it up on
        // destruction.
        KeExposedVarsF32Variable takeover("Test/Orphan/X", 1.0f, 0, 1, 1);
    }
    // The path does not fall back to the earlier Expose record once the stand-alone variable is
    // gone.
    EXPECT_EQ(m.FindVariable("Test/Orphan/X"), nullptr);
    m.ExposeF32("Test/Orphan/", "X", &b, 0, 1, 1, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(m.FindVariable("Test/Orphan/X"), nullptr);
    EXPECT_EQ(m.FindVariable("Test/Orphan/X")->m_pValue, &b);
    // One more than the baseline and not two: registering the path again has replaced the orphan
    // instead of adding beside it. The owned count below says the same about its memory.
    EXPECT_EQ(m.GetVariableCount(), baseCount + 1);
    EXPECT_EQ(m.GetOwnedCount(), baseOwned + 1);
    m.RemoveExposed("Test/Orphan/", "X");
    EXPECT_EQ(m.GetVariableCount(), baseCount);
    EXPECT_EQ(m.GetOwnedCount(), baseOwned);
}

// Exposes one variable of each loadable kind with an XML element passed as the last argument, and
// checks that the value is there as soon as the call returns.
TEST(KeExposedVarsManagerTest, XmlElementGivesStartingValues)
{
    // Elements are matched by the variable's name, with spaces and the apostrophe turned into
    // underscores: "Driver's Tint" is read from Driver_s_Tint. The group plays no part, as
    // Test/Xml/ appears nowhere in the text, and the look-ahead element is found although it is
    // nested inside AI.
    const std::string text = "<setup><AI><Look_Ahead_At_Min_Speed>2.5</Look_Ahead_At_Min_Speed></AI>"
                             "<Enable>1</Enable><Flag32>1</Flag32><Lives>-3</Lives><Laps>16</Laps>"
                             "<Centre_of_Mass>1 2 3</Centre_of_Mass><Four>1 2 3 4</Four>"
                             "<Driver_s_Tint>0.5 0.25 1</Driver_s_Tint><Glow>0.1 0.2 0.3 0.4</Glow>"
                             "<Torque>2,0,10,1,3</Torque><Marks>10 20 30</Marks><Paint>1 2 3 4</Paint></setup>";
    KeCoreXMLFileLoader xml;
    xml.LoadFile(text.data(), static_cast<unsigned int>(text.size()));
    KeExposedVarsManager& m = Manager();

    // The variable missing has no element in the text; its 7 must survive, which shows that an
    // absent element leaves the owner's value alone.
    float lookAhead = 1.0f, missing = 7.0f;
    bool enable = false;
    unsigned int flag32 = 0, laps = 0;
    int lives = 0;
    KeVector4 centre;
    float four[4] = {};
    // tint and marks start with alpha 0, so the full alpha found later can only have come from the
    // load.
    KeCoreColourF32T<0, 1, 2, 3> tint(0, 0, 0, 0), glow;
    KeCoreDataCurve torque;
    KeCoreColourU8T<0, 1, 2, 3> marks(0, 0, 0, 0), paint;
    m.ExposeF32("Test/Xml/", "Look Ahead At Min Speed", &lookAhead, 0, 5, 0.1f, 0, nullptr, nullptr, &xml);
    m.ExposeF32("Test/Xml/", "Not In File", &missing, 0, 5, 0.1f, 0, nullptr, nullptr, &xml);
    m.ExposeBool("Test/Xml/", "Enable", &enable, 0, nullptr, nullptr, &xml);
    m.ExposeBool("Test/Xml/", "Flag32", &flag32, 0, nullptr, nullptr, &xml);
    m.ExposeVar("Test/Xml/", "Lives", &lives, KeExposedVarsVariable::k_S32, -9, 9, 1, nullptr, 0, nullptr, 0, 0, 32,
                nullptr, nullptr, &xml);
    m.ExposeU32("Test/Xml/", "Laps", &laps, 0, 99, 1, 0, nullptr, nullptr, &xml);
    m.ExposeVector3("Test/Xml/", "Centre of Mass", &centre, -5, 5, 0.1f, 0, nullptr, nullptr, &xml);
    m.ExposeVar("Test/Xml/", "Four", four, KeExposedVarsVariable::k_FLOAT4, 0, 1, 1, nullptr, 0, nullptr, 0, 0, 32,
                nullptr, nullptr, &xml);
    m.ExposeRGBf("Test/Xml/", "Driver's Tint", &tint, 0, nullptr, nullptr, &xml);
    m.ExposeRGBAf("Test/Xml/", "Glow", &glow, 0, nullptr, nullptr, &xml);
    m.ExposeCurve("Test/Xml/", "Torque", &torque, 0, nullptr, nullptr, &xml);
    m.ExposeVar("Test/Xml/", "Marks", &marks, KeExposedVarsVariable::k_RGB, 0, 255, 1, nullptr, 0, nullptr, 0, 0, 32,
                nullptr, nullptr, &xml);
    m.ExposeVar("Test/Xml/", "Paint", &paint, KeExposedVarsVariable::k_RGBA, 0, 255, 1, nullptr, 0, nullptr, 0, 0, 32,
                nullptr, nullptr, &xml);

    EXPECT_EQ(lookAhead, 2.5f);
    EXPECT_EQ(missing, 7.0f);
    EXPECT_TRUE(enable);
    EXPECT_EQ(flag32, 1u);
    EXPECT_EQ(lives, -3);
    EXPECT_EQ(laps, 16u);
    // Three numbers are given, and the fourth component is expected to be 0.
    EXPECT_EQ(centre, KeVector4(1, 2, 3, 0));
    EXPECT_EQ(four[3], 4.0f);
    // Three numbers set the colour and make it opaque; Glow, which has four, takes its alpha from
    // the text instead.
    EXPECT_TRUE((tint == KeCoreColourF32T<0, 1, 2, 3>(0.5f, 0.25f, 1.0f, 1.0f)));
    EXPECT_EQ(glow.Alpha(), 0.4f);
    EXPECT_EQ(torque.GetCount(), 2u);
    EXPECT_EQ(torque.LinearLookup(5.0f), 4.0f);
    // The byte colours follow the same rule: three numbers give alpha 255, and the four of Paint
    // are taken as they are.
    EXPECT_TRUE((marks == KeCoreColourU8T<0, 1, 2, 3>(10, 20, 30, 255)));
    EXPECT_TRUE((paint == KeCoreColourU8T<0, 1, 2, 3>(1, 2, 3, 4)));

    // The records hold addresses of locals, so each one is taken out before they disappear.
    for (const char* name : {"Look Ahead At Min Speed", "Not In File", "Enable", "Flag32", "Lives", "Laps",
                             "Centre of Mass", "Four", "Driver's Tint", "Glow", "Torque", "Marks", "Paint"})
        m.RemoveExposed("Test/Xml/", name);
}

// Opening, marking dirty, updating and closing must leave the set of registered variables as it
// was.
TEST(KeExposedVarsManagerTest, ConnectionCallsAndDirtyAreHarmless)
{
    KeExposedVarsManager& m = Manager();
    const unsigned int count = m.GetVariableCount();
    m.OpenConnection(32123);
    // The call is static and needs no variable; the mark it sets is expected to be gone after the
    // next Update.
    KeExposedVarsBaseVariable::MakeDirty();
    m.Update();
    m.CloseConnection();
    EXPECT_EQ(m.GetVariableCount(), count);
    EXPECT_EQ(m.IsDirty(), 0u);
    // Both start out as something other than the expected result, so the checks prove that the
    // call itself cleared them. An add packet is empty, with a null pointer and size 0.
    void* data = &m;
    unsigned int size = 5;
    g_speedLookAheadMul.CreateAsAddPacket(data, size);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
}

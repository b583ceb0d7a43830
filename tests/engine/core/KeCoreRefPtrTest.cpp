/*
 * Exercises a reference count stored inside the object itself: holders raise and lower it, and the
 * one that brings it to zero destroys the object. The destructors of the helper types bump global
 * counters, which the fixture clears before each test, so a test can tell when and how often
 * destruction ran. Objects come from KeCoreAllocator::New, except for one that is built by hand in
 * a local buffer.
 */
#include "engine/core/KeCoreRefPtr.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreVTable.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <thread>
#include <type_traits>

namespace {

// A plain int is enough even for the threaded test: one of the two threads runs the destructor in
// each round, and the joins put the rounds in order.
int g_plainDestroyed = 0;
int g_virtualDestroyed = 0;

struct Plain : public KeCoreRefCounted<Plain>
{
    ~Plain() { ++g_plainDestroyed; }
    int m_value = 0;
    // Lets one object own another, so destroying the outer one also releases the inner one.
    KeCoreRefPtr<Plain> m_next;
};

// The base with the vtable is listed first, which puts the vtable pointer ahead of the count.
class VirtualBase : public KeCoreVTable, public KeCoreRefCounted<VirtualBase>
{
public:
    ~VirtualBase() override { ++g_virtualDestroyed; }
};

class VirtualDerived : public VirtualBase
{
public:
    ~VirtualDerived() override { ++g_virtualDestroyed; }
    char m_payload[40] = {};
};

class KeCoreRefPtrTest : public ::testing::Test
{
protected:
    void SetUp() override { g_plainDestroyed = g_virtualDestroyed = 0; }
};

}  // namespace

TEST_F(KeCoreRefPtrTest, CountPositionInObject)
{
    Plain* pPlain = KeCoreAllocator::New<Plain>();
    unsigned int first;
    // Reads the raw bytes, because the position is under test and not just the value. A new object
    // starts at 0 and gets its first count from a holder.
    std::memcpy(&first, pPlain, sizeof(first));
    EXPECT_EQ(first, 0u);
    KeCoreRefPtr<Plain> holder(pPlain);
    std::memcpy(&first, pPlain, sizeof(first));
    EXPECT_EQ(first, 1u);

    VirtualBase* pVirtual = KeCoreAllocator::New<VirtualDerived>();
    KeCoreRefPtr<VirtualBase> virtualHolder(pVirtual);
    unsigned int afterVTable;
    std::memcpy(&afterVTable, (const char*)pVirtual + sizeof(void*), sizeof(afterVTable));
    EXPECT_EQ(afterVTable, 1u);
}

TEST_F(KeCoreRefPtrTest, HoldersCountAndLastOneDestroys)
{
    {
        KeCoreRefPtr<Plain> a(KeCoreAllocator::New<Plain>());
        EXPECT_EQ(a->GetRefCount(), 1u);
        {
            KeCoreRefPtr<Plain> b(a);
            EXPECT_EQ(a->GetRefCount(), 2u);
            b = a.Get();  // same pointer: no change
            EXPECT_EQ(a->GetRefCount(), 2u);
            b = b;
            EXPECT_EQ(a->GetRefCount(), 2u);
        }
        EXPECT_EQ(a->GetRefCount(), 1u);
        EXPECT_EQ(g_plainDestroyed, 0);
        a = nullptr;
        EXPECT_EQ(g_plainDestroyed, 1);
        EXPECT_TRUE(a == nullptr);
    }
    // a was emptied above, so leaving the scope must not release the object a second time.
    EXPECT_EQ(g_plainDestroyed, 1);
}

TEST_F(KeCoreRefPtrTest, VirtualObjectsDieThroughMostDerivedDestructor)
{
    {
        KeCoreRefPtr<VirtualDerived> derived(KeCoreAllocator::New<VirtualDerived>());
        KeCoreRefPtr<VirtualBase> holder(derived);
        KeCoreRefPtr<VirtualBase> other;
        other = derived;
        EXPECT_EQ(holder->GetRefCount(), 3u);
        derived = nullptr;
    }
    // One object adds two, one for each destructor level. The last release goes through a
    // VirtualBase holder, so a destructor call that was not virtual would give 1.
    EXPECT_EQ(g_virtualDestroyed, 2);
    // Holders convert upwards only.
    static_assert(std::is_constructible_v<KeCoreRefPtr<VirtualBase>, KeCoreRefPtr<VirtualDerived>>);
    static_assert(!std::is_constructible_v<KeCoreRefPtr<VirtualDerived>, KeCoreRefPtr<VirtualBase>>);
}

TEST_F(KeCoreRefPtrTest, ObjectsInLoadedDataAreNeverCounted)
{
    alignas(16) unsigned char resourceData[sizeof(Plain)];
    std::memset(resourceData, 0, sizeof(resourceData));
    Plain* pLoaded = new (resourceData) Plain;
    const unsigned int k_notCounted = 0xFFFFFFFFu;
    // Overwrites the count, which is the first member, with all ones. Holders must take this value
    // as a mark and neither raise nor lower it.
    std::memcpy(resourceData, &k_notCounted, sizeof(k_notCounted));
    {
        KeCoreRefPtr<Plain> a(pLoaded);
        KeCoreRefPtr<Plain> b(a);
        a = nullptr;
        EXPECT_EQ(pLoaded->GetRefCount(), k_notCounted);
    }
    EXPECT_EQ(pLoaded->GetRefCount(), k_notCounted);
    EXPECT_EQ(g_plainDestroyed, 0);
    // The object sits in a local array, so its destructor is called by hand and there is no block
    // to free.
    pLoaded->~Plain();
}

TEST_F(KeCoreRefPtrTest, AssignFromHolderInsideCurrentObject)
{
    KeCoreRefPtr<Plain> holder(KeCoreAllocator::New<Plain>());
    holder->m_next = KeCoreAllocator::New<Plain>();
    holder->m_next->m_value = 7;
    // The source lives inside the object the holder lets go of.
    holder = holder->m_next;
    // Only the outer object has died. The inner one has to gain its new reference before the old
    // object goes, since that object's destructor releases m_next and would otherwise take the
    // count from 1 to 0.
    EXPECT_EQ(g_plainDestroyed, 1);
    ASSERT_TRUE(holder != nullptr);
    EXPECT_EQ(holder->m_value, 7);
    EXPECT_EQ(holder->GetRefCount(), 1u);
}

TEST_F(KeCoreRefPtrTest, ConcurrentReleaseDestroysOnce)
{
    for (int round = 0; round < 200; ++round)
    {
        Plain* pObject = KeCoreAllocator::New<Plain>();
        // Both holders exist before either thread starts, so the count is 2 and the two releases
        // can race. They live on the heap so that each thread can end one with delete.
        KeCoreRefPtr<Plain>* pA = new KeCoreRefPtr<Plain>(pObject);
        KeCoreRefPtr<Plain>* pB = new KeCoreRefPtr<Plain>(pObject);
        std::thread t1([pA] { delete pA; });
        std::thread t2([pB] { delete pB; });
        t1.join();
        t2.join();
    }
    // One destruction per round: a lost decrement would make the total smaller, a double release
    // larger.
    EXPECT_EQ(g_plainDestroyed, 200);
}

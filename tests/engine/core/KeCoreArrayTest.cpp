/*
 * Pins down how the growable array manages its block: when it allocates, how far it grows, which
 * slots it constructs, resets or destroys, and what copying and moving cost. An element type that
 * counts its own constructions, assignments and destructions makes these steps visible, and the
 * fixture resets the counters before each test and checks for leaks after it. An allocator hook
 * that marks fresh memory shows which slots were written.
 */
#include "engine/core/KeCoreArray.h"

#include "engine/core/KeStringT.h"
#include "tests/engine/core/KeCoreCountingElement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

// The shared counters are defined here once for the test program; the fixed-size array tests use
// the same ones and need these definitions at link time.
int KeCoreCountingElement::ms_defaultConstructs = 0;
int KeCoreCountingElement::ms_copyConstructs = 0;
int KeCoreCountingElement::ms_copyAssigns = 0;
int KeCoreCountingElement::ms_destroys = 0;

namespace {

class KeCoreArrayTest : public ::testing::Test
{
protected:
    void SetUp() override { KeCoreCountingElement::ResetCounts(); }
    // Runs after the test body, when its local arrays are gone, so each constructed element must
    // have been destroyed by then.
    void TearDown() override { EXPECT_EQ(KeCoreCountingElement::Live(), 0); }

    static void Fill(KeCoreArray<KeCoreCountingElement>& ioArray, int count)
    {
        // Each call builds and destroys one temporary, which shows up in the counters: 17 adds
        // contribute 17 constructions and 17 destructions of their own.
        for (int i = 0; i < count; ++i)
            ioArray.Add(KeCoreCountingElement(i));
    }
};

}  // namespace

TEST_F(KeCoreArrayTest, NewArrayOwnsNoBlock)
{
    KeCoreArray<KeCoreCountingElement> array;
    EXPECT_EQ(array.GetData(), nullptr);
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetCapacity(), 0u);
    EXPECT_EQ(KeCoreCountingElement::ms_defaultConstructs, 0);
}

TEST_F(KeCoreArrayTest, GrowsToSixteenThenDoubles)
{
    KeCoreArray<int> array;
    // The adds are running totals, as one array grows through all the cases: the 17th element
    // takes it from 16 to 32 and the 33rd to 64.
    const struct
    {
        unsigned int adds;
        unsigned int capacity;
    } k_cases[] = {{1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 64}, {65, 128}};
    unsigned int added = 0;
    for (const auto& c : k_cases)
    {
        SCOPED_TRACE(c.adds);
        for (; added < c.adds; ++added)
            EXPECT_EQ(array.Add((int)added * 3), added);
        EXPECT_EQ(array.GetCapacity(), c.capacity);
    }
    for (unsigned int i = 0; i < added; ++i)
        ASSERT_EQ(array[i], (int)i * 3);
}

TEST_F(KeCoreArrayTest, GrowthConstructsSlotsAheadAndRelocatesByBytes)
{
    {
        KeCoreArray<KeCoreCountingElement> array;
        Fill(array, 17);
        // 16 slots built at the first add, 16 more at the 17th; relocation copies
        // bytes, so no copy constructor and no destructor ran on the old block.
        EXPECT_EQ(KeCoreCountingElement::ms_defaultConstructs, 17 + 32);
        EXPECT_EQ(KeCoreCountingElement::ms_copyConstructs, 0);
        // One assignment per add, as the value goes into a slot that was already constructed.
        EXPECT_EQ(KeCoreCountingElement::ms_copyAssigns, 17);
        // These 17 are the temporaries made by Fill, so giving up the old block destroyed nothing.
        EXPECT_EQ(KeCoreCountingElement::ms_destroys, 17);
        EXPECT_EQ(array[16].Value(), 16);
        EXPECT_EQ(array[0].Value(), 0);
    }
    // Destruction visits every slot up to the capacity.
    EXPECT_EQ(KeCoreCountingElement::ms_destroys, 17 + 32);
}

TEST_F(KeCoreArrayTest, AddOfOwnElementSurvivesGrowth)
{
    KeCoreArray<KeCoreCountingElement> array;
    Fill(array, 16);
    // The array is full at 16, so this add replaces the block its own argument refers to. The
    // value has to be read before the old memory is gone.
    array.Add(array[3]);
    ASSERT_EQ(array.GetCount(), 17u);
    EXPECT_EQ(array[16].Value(), 3);
}

TEST_F(KeCoreArrayTest, RemoveAtIndexSwapsLastInAndResetsSlot)
{
    KeCoreArray<KeStringT<char>> array;
    array.Add("A");
    array.Add("B");
    array.Add("C");
    array.RemoveAtIndex(0);
    ASSERT_EQ(array.GetCount(), 2u);
    EXPECT_TRUE(array[0] == "C");
    EXPECT_TRUE(array[1] == "B");
    // The freed slot let go of its text at once.
    EXPECT_EQ(array.GetData()[2].GetData(), nullptr);

    // Removing the last element has nothing to swap in, but must still reset its slot.
    array.RemoveAtIndex(1);
    ASSERT_EQ(array.GetCount(), 1u);
    EXPECT_EQ(array.GetData()[1].GetData(), nullptr);

    // An index beyond the count is ignored.
    array.RemoveAtIndex(5);
    EXPECT_EQ(array.GetCount(), 1u);
}

TEST_F(KeCoreArrayTest, AssignmentKeepsCapacityAndResetsUsedSlots)
{
    KeCoreArray<KeCoreCountingElement> target;
    Fill(target, 10);
    KeCoreArray<KeCoreCountingElement> source;
    Fill(source, 2);
    // The 16 slots are enough for two elements, so the block stays. Slots 2 to 9 were in use
    // before and must not hold on to their old values.
    target = source;
    EXPECT_EQ(target.GetCapacity(), 16u);
    ASSERT_EQ(target.GetCount(), 2u);
    EXPECT_EQ(target[1].Value(), 1);
    for (unsigned int i = 2; i < 10; ++i)
        EXPECT_EQ(target.GetData()[i].Value(), 0) << "slot " << i;

    KeCoreArray<KeCoreCountingElement> big;
    Fill(big, 20);
    KeCoreArray<KeCoreCountingElement> small;
    small = big;
    // The copy gets room for the 20 counted elements, not the 32 slots that adding them one by one
    // gave the source.
    EXPECT_EQ(small.GetCapacity(), 20u);
    EXPECT_EQ(small.GetCount(), 20u);
}

TEST_F(KeCoreArrayTest, CopyConstructionGrowsToExactlyTheSourceCount)
{
    KeCoreArray<KeCoreCountingElement> source;
    Fill(source, 5);
    KeCoreArray<KeCoreCountingElement> copy(source);
    EXPECT_EQ(copy.GetCapacity(), 5u);
    ASSERT_EQ(copy.GetCount(), 5u);
    EXPECT_EQ(copy[4].Value(), 4);

    KeCoreArray<KeCoreCountingElement> empty;
    KeCoreArray<KeCoreCountingElement> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetData(), nullptr);
}

TEST_F(KeCoreArrayTest, GrowToNeverShrinks)
{
    KeCoreArray<int> array;
    EXPECT_EQ(array.GrowTo(40), 1u);
    EXPECT_EQ(array.GetCapacity(), 40u);
    // Asking for less than the present capacity counts as success and changes nothing.
    EXPECT_EQ(array.GrowTo(8), 1u);
    EXPECT_EQ(array.GetCapacity(), 40u);
    EXPECT_EQ(array.GetCount(), 0u);
}

TEST_F(KeCoreArrayTest, SetCountGrowsExactlyAndResetsDroppedSlots)
{
    struct Plain
    {
        int m_a;
        float m_b;
    };
    KeCoreArray<Plain> plain;
    plain.Add(Plain{5, 1.0f});
    EXPECT_EQ(plain.SetCount(40), 1u);
    EXPECT_EQ(plain.GetCapacity(), 40u);
    ASSERT_EQ(plain.GetCount(), 40u);
    EXPECT_EQ(plain[0].m_a, 5);
    for (unsigned int i = 1; i < 40; ++i)
        ASSERT_TRUE(plain[i].m_a == 0 && plain[i].m_b == 0.0f) << "slot " << i;
    plain[39].m_a = 9;
    // Slot 39 holds 9 when it is dropped. Counting it again within the same capacity must show 0
    // and not the old value.
    plain.SetCount(1);
    plain.SetCount(40);
    EXPECT_EQ(plain[39].m_a, 0);

    KeCoreArray<KeCoreCountingElement> counted;
    counted.SetCount(3);
    counted[2] = KeCoreCountingElement(7);
    counted.SetCount(2);
    EXPECT_EQ(counted.GetData()[2].Value(), 0);
    // SetCount allocates exactly what it is asked for, 3 slots here, without the minimum of 16
    // that Add uses.
    EXPECT_EQ(counted.GetCapacity(), 3u);
}

namespace {

// Hands out blocks filled with a marker byte, so a test can tell which
// slots an array wrote; or no block at all while refusing.
struct KeMarkedBlocks
{
    // Static because the allocator hook is a plain function pointer with no object to carry state.
    // For that reason only one instance may exist at a time.
    static inline KeCoreAllocator::AllocateFunc ms_pPrevious = nullptr;
    static inline bool ms_bRefuse = false;
    static constexpr unsigned char k_marker = 0xA5;

    KeMarkedBlocks()
    {
        ms_pPrevious = KeCoreAllocator::ms_pAllocateFunc;
        ms_bRefuse = false;
        KeCoreAllocator::ms_pAllocateFunc = &Allocate;
    }
    // Puts the earlier hook back even when a failed assertion leaves the test early; otherwise
    // later tests would get marked blocks.
    ~KeMarkedBlocks() { KeCoreAllocator::ms_pAllocateFunc = ms_pPrevious; }

    static void* Allocate(unsigned int size, unsigned int alignment)
    {
        if (ms_bRefuse)
            return nullptr;
        void* pMemory = ms_pPrevious(size, alignment);
        if (pMemory != nullptr)
            std::memset(pMemory, k_marker, size);
        return pMemory;
    }
};

}  // namespace

TEST_F(KeCoreArrayTest, SetCountForOverwriteCountsSlotsWithoutWritingThem)
{
    KeMarkedBlocks marked;
    unsigned int marker = 0;
    // Builds the value an untouched slot has when read as a whole integer: the marker byte
    // repeated over its full size.
    std::memset(&marker, KeMarkedBlocks::k_marker, sizeof(marker));

    KeCoreArray<unsigned int> array;
    array.Add(7u);
    ASSERT_EQ(array.SetCountForOverwrite(40), 1u);
    EXPECT_EQ(array.GetCapacity(), 40u);
    ASSERT_EQ(array.GetCount(), 40u);
    // The element counted before keeps its value; the new ones hold the
    // block's bytes as the allocation left them.
    EXPECT_EQ(array[0], 7u);
    for (unsigned int i = 1; i < 40; ++i)
        ASSERT_EQ(array[i], marker) << "slot " << i;

    // Dropped slots are reset, as SetCount drops them, and counting them
    // again within the capacity writes nothing.
    array[30] = 9u;
    // Slots 20 to 39 are dropped and zeroed, while slot 19 stays counted and keeps its marker.
    ASSERT_EQ(array.SetCountForOverwrite(20), 1u);
    EXPECT_EQ(array.GetData()[30], 0u);
    ASSERT_EQ(array.SetCountForOverwrite(40), 1u);
    EXPECT_EQ(array[30], 0u);
    EXPECT_EQ(array[19], marker);
    EXPECT_EQ(array.GetCapacity(), 40u);

    // SetCount itself still zero-fills what it counts.
    KeCoreArray<unsigned int> filled;
    // This block comes from the marking hook as well, so the zeros can only have been written by
    // SetCount.
    ASSERT_EQ(filled.SetCount(40), 1u);
    for (unsigned int i = 0; i < 40; ++i)
        ASSERT_EQ(filled[i], 0u) << "slot " << i;

    // A block that cannot grow leaves the array as it was.
    KeMarkedBlocks::ms_bRefuse = true;
    // 41 is one more than the capacity, so a new block is needed and the hook refuses it.
    EXPECT_EQ(array.SetCountForOverwrite(41), 0u);
    EXPECT_EQ(array.GetCount(), 40u);
    EXPECT_EQ(array.GetCapacity(), 40u);
    EXPECT_EQ(array[0], 7u);
    KeMarkedBlocks::ms_bRefuse = false;
}

TEST_F(KeCoreArrayTest, MoveTakesTheBlockWithoutTouchingElements)
{
    typedef KeCoreCountingElement E;
    // Sums all four counters, so that any work done on an element during the move changes the
    // total.
    const auto touched = [] { return E::ms_defaultConstructs + E::ms_copyConstructs + E::ms_copyAssigns + E::ms_destroys; };
    KeCoreArray<E> source;
    Fill(source, 3);
    const E* block = source.GetData();
    const int before = touched();

    KeCoreArray<E> moved(std::move(source));
    EXPECT_EQ(touched(), before);
    EXPECT_EQ(moved.GetData(), block);
    EXPECT_EQ(moved.GetCount(), 3u);
    EXPECT_EQ(moved.GetCapacity(), 16u);
    EXPECT_EQ(moved[2].Value(), 2);
    EXPECT_EQ(source.GetData(), nullptr);
    EXPECT_EQ(source.GetCount(), 0u);
    EXPECT_EQ(source.GetCapacity(), 0u);

    // Assigning destroys every slot of the target's own block (constructed up to
    // its capacity), and nothing of the source's.
    KeCoreArray<E> target;
    // Five slots are constructed although none is counted, which shows below that the destructions
    // follow the capacity and not the count.
    target.GrowTo(5);
    const int destroysBefore = E::ms_destroys;
    const int copiesBefore = E::ms_copyConstructs + E::ms_copyAssigns;
    target = std::move(moved);
    EXPECT_EQ(E::ms_destroys - destroysBefore, 5);
    EXPECT_EQ(E::ms_copyConstructs + E::ms_copyAssigns, copiesBefore);
    EXPECT_EQ(target.GetData(), block);
    EXPECT_EQ(moved.GetData(), nullptr);

    // A moved-from array is an ordinary empty one.
    source.Add(E(9));
    EXPECT_EQ(source[0].Value(), 9);

    KeCoreArray<E>& alias = target;
    // Moving an array onto itself must keep its block and count; releasing the target's block
    // first would lose the elements.
    target = std::move(alias);
    EXPECT_EQ(target.GetData(), block);
    EXPECT_EQ(target.GetCount(), 3u);
}

/*
 * Checks a list that links caller-owned elements through a pointer inside each of them. Add
 * appends at the tail, Remove unlinks, and destroying the list leaves the elements alive. Both
 * calls may run on several threads at once.
 */
#include "engine/core/KeCoreLinkedList.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Registered
{
    int m_id = 0;
    Registered* m_pLinkedListNext = nullptr;
};

// Reads the links without taking a lock, so call it only when no other thread is changing the
// list.
std::vector<int> Walk(const KeCoreLinkedList<Registered>& list)
{
    std::vector<int> ids;
    for (Registered* p = list.GetHead(); p != nullptr; p = p->m_pLinkedListNext)
        ids.push_back(p->m_id);
    return ids;
}

}  // namespace

TEST(KeCoreLinkedListTest, AppendsAtTailAndUnlinks)
{
    Registered a{1}, b{2}, c{3};
    KeCoreLinkedList<Registered> list;
    list.Add(&a);
    list.Add(&b);
    list.Add(&c);
    EXPECT_EQ(Walk(list), (std::vector<int>{1, 2, 3}));
    list.Remove(&b);
    EXPECT_EQ(Walk(list), (std::vector<int>{1, 3}));
    // Removing an element that is no longer linked must change nothing.
    list.Remove(&b);
    list.Remove(&a);
    EXPECT_EQ(Walk(list), (std::vector<int>{3}));
    list.Remove(&c);
    EXPECT_EQ(list.GetHead(), nullptr);
}

TEST(KeCoreLinkedListTest, DestructionLeavesElementsAlive)
{
    Registered a{1}, b{2};
    {
        KeCoreLinkedList<Registered> list;
        list.Add(&a);
        list.Add(&b);
    }
    // This pointed to the second element, so the list's destructor has cleared it.
    EXPECT_EQ(a.m_pLinkedListNext, nullptr);
    EXPECT_EQ(a.m_id, 1);
}

TEST(KeCoreLinkedListTest, ConcurrentAddAndRemoveKeepListWhole)
{
    constexpr int k_perThread = 200;
    // Sized once up front, because the list keeps pointers into this vector and a reallocation
    // would break them.
    std::vector<Registered> items(4 * k_perThread);
    KeCoreLinkedList<Registered> list;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // The index is captured by value, since the loop changes it while threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < k_perThread; ++i)
                list.Add(&items[t * k_perThread + i]);
            for (int i = 0; i < k_perThread; i += 2)
                list.Remove(&items[t * k_perThread + i]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 800 added less 400 removed leaves 400.
    EXPECT_EQ(Walk(list).size(), 4u * k_perThread / 2);
}

/*
 * Includes the core headers together and uses their containers, pointers and locks in one
 * function, so that clashes between them show up when building. The few checks cover shared
 * ownership through a map and copying between array kinds. The rest mainly proves that the
 * templates instantiate with these element types.
 */
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreArrayFixedSize.h"
#include "engine/core/KeCoreContainerUtil.h"
#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/core/KeCoreLinkedList.h"
#include "engine/core/KeCoreMap.h"
#include "engine/core/KeCoreMultiMap.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeCoreRefCountedName.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeCoreStack.h"
#include "engine/core/KeCoreVTable.h"
#include "engine/core/KeMemorySmallBlock.h"
#include "engine/core/KeStringT.h"
#include "engine/core/linux/KeCoreSemaphore_Platform.h"
#include "engine/core/linux/KeCoreThread_Platform.h"

#include <gtest/gtest.h>

namespace {

struct Node : public KeCoreRefCountedName<Node>
{
    int m_value = 0;
};

struct Listed
{
    int m_id = 0;
    // The list links elements through this member, so an element type has to provide it under this
    // name.
    Listed* m_pLinkedListNext = nullptr;
};

}  // namespace

TEST(KeCoreHeadersTest, TypesWorkTogether)
{
    KeCoreArray<KeStringT<char>> names;
    names.Add("one");
    KeCoreMap<KeStringT<char>, KeCoreRefPtr<Node>> byName;
    KeCoreRefPtr<Node> node = KeCoreAllocator::New<Node>();
    byName.Insert(names[0], node);
    // Two owners: the local pointer and the copy held as the map's value.
    EXPECT_EQ(node->GetRefCount(), 2u);
    KeCoreMultiMap<float, unsigned int> times;
    times.Insert(1.5f, 3);
    KeCoreStack<int> stack;
    stack.Push(1);
    KeCoreArrayFixedSize<int, 4> fixed;
    fixed.Add(2);
    KeCorePtrArray<Node> ptrs;
    ptrs.Add(node.Get());
    KeCoreLinkedList<Listed> list;
    Listed a;
    list.Add(&a);
    // The element is declared after the list and is destroyed first, so it is unlinked before the
    // scope ends.
    list.Remove(&a);
    KeCoreMutex mutex;
    KeCoreMutexLock lock(mutex);
    KeCoreInterlockedS32 flag;
    flag.Exchange(1);
    KeCoreArray<int> ints;
    KeCoreContainerUtil::CopyArray(fixed, ints);
    EXPECT_EQ(ints.GetCount(), 1u);
}

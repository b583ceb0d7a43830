#include "engine/core/KeCoreArrayFixedSize.h"

#include "tests/engine/core/KeCoreCountingElement.h"

#include <gtest/gtest.h>

TEST(KeCoreArrayFixedSizeTest, FullArrayIgnoresAdds)
{
    KeCoreArrayFixedSize<int, 4> array;
    EXPECT_EQ(array.GetCapacity(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(array.Add(i * 10), (unsigned int)i);
    EXPECT_EQ(array.Add(99), 0xFFFFFFFFu);
    ASSERT_EQ(array.GetCount(), 4u);
    EXPECT_EQ(array[3], 30);
    // The data is the object's own storage.
    EXPECT_GE((const void*)array.GetData(), (const void*)&array);
    EXPECT_LT((const void*)array.GetData(), (const void*)(&array + 1));
}

TEST(KeCoreArrayFixedSizeTest, ConstructsAndDestroysAllSlots)
{
    KeCoreCountingElement::ResetCounts();
    {
        KeCoreArrayFixedSize<KeCoreCountingElement, 8> array;
        EXPECT_EQ(KeCoreCountingElement::ms_defaultConstructs, 8);
        array.Add(KeCoreCountingElement(3));
        KeCoreArrayFixedSize<KeCoreCountingElement, 8> copy(array);
        ASSERT_EQ(copy.GetCount(), 1u);
        EXPECT_EQ(copy[0].Value(), 3);
        EXPECT_NE(copy.GetData(), array.GetData());
    }
    EXPECT_EQ(KeCoreCountingElement::Live(), 0);
}

TEST(KeCoreArrayFixedSizeTest, ReadsThroughTheSharedView)
{
    KeCoreArrayFixedSize<int, 2> array;
    array.Add(4);
    const KeCoreArrayBase<int>& view = array;
    EXPECT_EQ(view.GetCount(), 1u);
    EXPECT_EQ(view[0], 4);
}

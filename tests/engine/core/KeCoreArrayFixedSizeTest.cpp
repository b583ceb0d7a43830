/*
 * Checks an array whose slots lie inside the object itself, so it neither allocates nor grows. The
 * tests cover the refusal of adds when full, the lifetime of its slots, and reading through the
 * base class shared with the growable array. The last one stores such arrays inside growable ones,
 * whose growth moves elements as raw bytes.
 */
#include "engine/core/KeCoreArrayFixedSize.h"

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreContainerUtil.h"

#include "tests/engine/core/KeCoreCountingElement.h"

#include <gtest/gtest.h>

TEST(KeCoreArrayFixedSizeTest, FullArrayIgnoresAdds)
{
    KeCoreArrayFixedSize<int, 4> array;
    EXPECT_EQ(array.GetCapacity(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(array.Add(i * 10), (unsigned int)i);
    // A full array answers with 0xFFFFFFFF in place of an index and keeps its count and contents.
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
        // All eight slots are constructed up front, before anything is added; the count only says
        // how many are in use.
        EXPECT_EQ(KeCoreCountingElement::ms_defaultConstructs, 8);
        array.Add(KeCoreCountingElement(3));
        KeCoreArrayFixedSize<KeCoreCountingElement, 8> copy(array);
        ASSERT_EQ(copy.GetCount(), 1u);
        EXPECT_EQ(copy[0].Value(), 3);
        // Copies must not share storage, or both arrays would destroy the same slots.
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

TEST(KeCoreArrayFixedSizeTest, SurvivesByteMovesInsideGrowableArrays)
{
    struct Face
    {
        KeCoreArrayFixedSize<unsigned int, 3> m_indices;
        float m_area = 0.0f;
    };
    // Growing at the 17th and 33rd add changes the address of every face, so a stored pointer to a
    // face's own slots would be left aiming at the old block.
    KeCoreArray<Face> faces;
    for (unsigned int i = 0; i < 40; ++i)
    {
        Face face;
        face.m_indices.Add(i);
        face.m_indices.Add(i + 1);
        faces.Add(face);
    }
    // Three relocations later, each face still reads and changes its own slots.
    for (unsigned int i = 0; i < 40; ++i)
    {
        ASSERT_EQ(faces[i].m_indices.GetCount(), 2u);
        EXPECT_EQ(faces[i].m_indices[1], i + 1);
    }
    // The move must keep the count too: two slots are used, so this add lands at index 2, the last
    // free one.
    EXPECT_EQ(faces[0].m_indices.Add(7), 2u);
    EXPECT_EQ(faces[0].m_indices[2], 7u);
    KeCoreArray<unsigned int> flat;
    KeCoreContainerUtil::CopyArray(faces[3].m_indices, flat);
    ASSERT_EQ(flat.GetCount(), 2u);
    EXPECT_EQ(flat[0], 3u);

    // Fixed arrays that are themselves the elements get their header put right.
    KeCoreArray<KeCoreArrayFixedSize<int, 2>> lists;
    for (int i = 0; i < 20; ++i)
    {
        KeCoreArrayFixedSize<int, 2> list;
        list.Add(i);
        lists.Add(list);
    }
    // Reading through the base class depends on the header's data pointer, which must lead to the
    // element's present slots after the move from 16 to 32.
    const KeCoreArrayBase<int>& view = lists[0];
    EXPECT_EQ(view.GetData(), lists[0].GetData());
    EXPECT_EQ(view[0], 0);
}

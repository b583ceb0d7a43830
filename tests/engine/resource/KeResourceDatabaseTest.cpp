/*
 * Exercises KeResourceDatabase from registration to removal, with packs built mostly by
 * WriteObject. RegisterData checks the whole pack, then relocates its chunks in place in pack
 * order and calls the register handler for their type; what one pass does not reach stays queued
 * for Update or the next RegisterData. The done counter stays 0 until the pack ends as
 * k_DoneLoaded or k_DoneFailed. Recording handlers append payload addresses to two global vectors,
 * which the fixture clears, and Find looks objects up by name. Objects live in the pack's own
 * bytes, so a pack must outlive the pointers taken from it.
 */
#include "engine/resource/KeResourceDatabase.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceChunkHeader.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "tests/engine/resource/KeResourceTestPack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace KeResourceChunkFormat;

namespace
{
// Test object: [0] count, [8] name, [32] payload pointer, [40] .gpu pointer,
// [48] reference to another test object, [56] value.
const uint32_t k_TestType = KeNameHash("KeResourceTestObject");

// Overlays a relocated payload, so member order and sizes must match WriteObject byte for byte: 4
// + 4 + 24 bytes put m_pLocal at 32, and with 8-byte pointers m_value lands at 56. Before
// relocation the pointer slots hold file words, not addresses.
struct TestObject
{
    uint32_t m_refCount;
    uint32_t m_pad;
    uint8_t m_name[24];
    const uint32_t* m_pLocal;
    const uint8_t* m_pGpu;
    const TestObject* m_pOther;
    uint32_t m_value;
    // Empty, so looking an object up does not change the count word, which one test expects to be
    // 0xFFFFFFFF after Find.
    void IncRef() const {}
    void DecRef() const {}
};

// Payload addresses in call order, so tests can compare sequence as well as count. The vectors
// outlive a single test, hence the clearing in SetUp.
std::vector<void*> g_registered;
std::vector<void*> g_unregistered;

void RecordRegister(void* payload, uint32_t, void*, uint32_t, void*)
{
    g_registered.push_back(payload);
}

void RecordUnregister(void* payload, uint32_t, void*, uint32_t, void*)
{
    g_unregistered.push_back(payload);
}

// Writes one test object; referenceHash 0 leaves the reference slot empty.
void WriteObject(KeResourceChunkWriter& writer, const char* name, uint32_t value, uint32_t referenceHash = 0,
                 uint32_t version = 0, uint32_t typeId = k_TestType, uint32_t referenceType = k_TestType)
{
    writer.BeginObject(typeId, version, name);
    // The count and name block take the first 32 payload bytes, so fields is 32: three 8-byte
    // pointer slots, then the value at fields + 24 = 56.
    const uint32_t fields = writer.Alloc(32, 8);
    const uint32_t local = writer.Alloc(4, 4);
    // Ten times the value tells the pointed-to word apart from the value itself: object 5 must
    // read 50 through m_pLocal.
    writer.PutU32(local, value * 10);
    writer.PutPointer(fields, local);
    const uint8_t gpuBytes[4] = {uint8_t(value), 1, 2, 3};
    // The first .gpu byte carries the value, so a test can tell whose data a .gpu pointer has
    // reached.
    writer.PutGpuPointer(fields + 8, writer.AppendGpu(gpuBytes, 4));
    if (referenceHash)
    {
        // Without this, EndChunk would refuse a target this writer has not written yet, and the
        // tests need such references: to a later object in the pack and to one in another pack.
        writer.AllowExternalReference(referenceHash);
        writer.PutReference(fields + 16, referenceType, referenceHash);
    }
    writer.PutU32(fields + 24, value);
    writer.EndChunk();
}

class KeResourceDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_registered.clear();
        g_unregistered.clear();
        m_database.AddRegisterHandler(k_TestType, &RecordRegister, 0, 1);
        m_database.AddUnRegisterHandler(k_TestType, &RecordUnregister, 1);
    }

    // The lookup does not filter by type: a later test gets a KeResourceBinary through it, so read
    // fields only from objects made by WriteObject. The raw pointer leads into the pack's bytes
    // and goes stale with the pack.
    TestObject* Find(const char* name) { return m_database.FindResourceByName<TestObject>(name).Get(); }

    KeResourceDatabase m_database;
    // 0 while part of the pack is still waiting, then k_DoneLoaded or k_DoneFailed.
    KeCoreInterlockedS32 m_done;
    char m_error[KeResourceDatabase::k_ErrorTextSize] = {};
};
}  // namespace

TEST_F(KeResourceDatabaseTest, RegistersObjectFoundByNameInAnyCase)
{
    KeResourceChunkWriter writer;
    WriteObject(writer, "Test.Object.One", 7);
    KeResourceTestPack pack(writer);

    // One chunk fits into the first pass, which runs inside RegisterData, so the pack is done
    // without an Update.
    EXPECT_EQ(1u, m_database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), &m_done, 500));
    EXPECT_EQ(KeResourceDatabase::k_DoneLoaded, m_done.Get());
    TestObject* object = Find("TEST.OBJECT.ONE");
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(object, Find("test.object.one"));
    EXPECT_EQ(0xFFFFFFFFu, object->m_refCount);
    EXPECT_EQ(7u, object->m_value);
    EXPECT_EQ(1u, g_registered.size());
}

TEST_F(KeResourceDatabaseTest, AppliesEveryRelocationKind)
{
    KeResourceChunkWriter writer;
    WriteObject(writer, "first", 1);
    WriteObject(writer, "second", 2, KeNameHash("first"));
    WriteObject(writer, "third", 3, KeNameHash("fourth"));  // later in the pack: stays null
    WriteObject(writer, "fourth", 4);
    KeResourceTestPack pack(writer);
    // Success here also shows that an unresolved reference is no reason to refuse a pack: third's
    // target is not registered yet when third is relocated.
    ASSERT_EQ(1u, m_database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), &m_done, 500));

    TestObject* first = Find("first");
    TestObject* second = Find("second");
    TestObject* third = Find("third");
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(10u, *first->m_pLocal) << "payload offset becomes an address inside the payload";
    EXPECT_EQ(20u, *second->m_pLocal);
    EXPECT_EQ(pack.Gpu(), first->m_pGpu) << "the first chunk's .gpu data starts at the .gpu start";
    EXPECT_EQ(2u, second->m_pGpu[0]);
    // An object adds 4 .gpu bytes, but the second one's start is rounded up from 4 to 16.
    EXPECT_EQ(pack.Gpu() + 16, second->m_pGpu) << ".gpu position advances by whole 16-byte steps";
    EXPECT_EQ(first, second->m_pOther) << "a reference resolves to an object registered before it";
    EXPECT_EQ(nullptr, third->m_pOther) << "a reference to a later object stays null";
    EXPECT_EQ(nullptr, first->m_pOther);
}

TEST_F(KeResourceDatabaseTest, ReferenceResolvesOnlyToAnObjectOfItsOwnType)
{
    // A hostile pack must not be able to point a slot typed for one class at
    // a same-named object of another class.
    const uint32_t otherType = KeNameHash("KeResourceOtherTestObject");
    m_database.AddRegisterHandler(otherType, &RecordRegister, 0, 1);
    KeResourceChunkWriter writer;
    WriteObject(writer, "shared", 1, 0, 0, otherType);
    // The default referenceType asks for k_TestType while shared was written as otherType, so the
    // name matches and the type does not.
    WriteObject(writer, "wrongkind", 2, KeNameHash("shared"));
    WriteObject(writer, "rightkind", 3, KeNameHash("shared"), 0, k_TestType, otherType);
    KeResourceTestPack pack(writer);
    ASSERT_EQ(1u, m_database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), &m_done, 500));

    void* shared = m_database.FindResourceByHash(KeNameHash("shared"));
    ASSERT_NE(nullptr, shared);
    // The hash alone finds the object; adding a type narrows the search, and a mismatch gives null
    // even though the name is registered.
    EXPECT_EQ(shared, m_database.FindResourceByHash(KeNameHash("shared"), otherType));
    EXPECT_EQ(nullptr, m_database.FindResourceByHash(KeNameHash("shared"), k_TestType));
    EXPECT_EQ(nullptr, Find("wrongkind")->m_pOther);
    EXPECT_EQ(shared, Find("rightkind")->m_pOther);
}

TEST_F(KeResourceDatabaseTest, WalksFiveHundredAndOneChunksPerPass)
{
    KeResourceChunkWriter writer;
    for (uint32_t i = 0; i < 1200; ++i)
    {
        WriteObject(writer, ("chunk." + std::to_string(i)).c_str(), i);
    }
    KeResourceTestPack pack(writer);

    // A budget of 500 lets a pass handle 501 chunks, so 1200 objects take 501 + 501 + 198. The
    // return value 1 says the pack was accepted, not that it is finished.
    ASSERT_EQ(1u, m_database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), &m_done, 500));
    EXPECT_EQ(501u, g_registered.size());
    EXPECT_EQ(0, m_done.Get());
    EXPECT_EQ(1u, m_database.GetQueuedCount());
    m_database.Update();
    EXPECT_EQ(1002u, g_registered.size());
    EXPECT_EQ(0, m_done.Get());
    m_database.Update();
    EXPECT_EQ(1200u, g_registered.size()) << "the third pass handles the last 198";
    EXPECT_EQ(KeResourceDatabase::k_DoneLoaded, m_done.Get());
    EXPECT_EQ(0u, m_database.GetQueuedCount());
    ASSERT_NE(nullptr, Find("chunk.1199"));
    EXPECT_EQ(1199u, Find("chunk.1199")->m_value);
}

TEST_F(KeResourceDatabaseTest, AQueuedPackFinishesBeforeTheNextPackRegisters)
{
    // b's first object refers to a's last one, which a's first pass does not
    // reach: as the materials after the shaders pack name its last shaders.
    KeResourceChunkWriter a;
    KeResourceChunkWriter b;
    for (uint32_t i = 0; i < 1200; ++i)
    {
        if (i < 600)
        {
            WriteObject(a, ("a." + std::to_string(i)).c_str(), i);
        }
        WriteObject(b, ("b." + std::to_string(i)).c_str(), i, i == 0 ? KeNameHash("a.599") : 0u);
    }
    KeResourceTestPack packA(a);
    KeResourceTestPack packB(b);
    KeCoreInterlockedS32 doneB;
    m_database.RegisterData(packA.Cpu(), packA.CpuSize(), packA.Gpu(), packA.GpuSize(), &m_done, 500);
    EXPECT_EQ(501u, g_registered.size());
    EXPECT_EQ(0, m_done.Get());
    // Handing in b first finishes a's remaining 600 - 501 = 99 objects, then runs b's own first
    // pass: 501 + 99 + 501 = 1101. In the other order a.599 would be unknown when b.0 is
    // relocated, and b.0's reference would stay null.
    m_database.RegisterData(packB.Cpu(), packB.CpuSize(), packB.Gpu(), packB.GpuSize(), &doneB, 500);
    EXPECT_EQ(KeResourceDatabase::k_DoneLoaded, m_done.Get()) << "the rest of a, then b's first pass";
    EXPECT_EQ(1101u, g_registered.size());
    ASSERT_TRUE(Find("a.599") && Find("b.0"));
    EXPECT_EQ(Find("a.599"), Find("b.0")->m_pOther);
    EXPECT_EQ(0, doneB.Get());
    // What is left is b's 1200 - 501 = 699 objects: 501 in this pass and 198 in the next.
    m_database.Update();
    EXPECT_EQ(1602u, g_registered.size()) << "a later pass keeps its budget";
    m_database.Update();
    EXPECT_EQ(KeResourceDatabase::k_DoneLoaded, doneB.Get());
    EXPECT_EQ(1800u, g_registered.size());
}

TEST_F(KeResourceDatabaseTest, NewestRegistrationOfANameWinsUntilRemoved)
{
    KeResourceChunkWriter older;
    WriteObject(older, "shared", 1);
    KeResourceChunkWriter newer;
    WriteObject(newer, "shared", 2);
    KeResourceTestPack packOld(older);
    KeResourceTestPack packNew(newer);
    // The done counter is optional; these tests pass nullptr when they look at the objects alone.
    m_database.RegisterData(packOld.Cpu(), packOld.CpuSize(), packOld.Gpu(), packOld.GpuSize(), nullptr, 500);
    m_database.RegisterData(packNew.Cpu(), packNew.CpuSize(), packNew.Gpu(), packNew.GpuSize(), nullptr, 500);
    ASSERT_NE(nullptr, Find("shared"));
    EXPECT_EQ(2u, Find("shared")->m_value);

    // Removing the newer pack uncovers the older entry, so a registration hides an earlier one of
    // the same name instead of replacing it.
    m_database.UnregisterData(packNew.Cpu(), packNew.CpuSize(), packNew.Gpu(), packNew.GpuSize());
    ASSERT_NE(nullptr, Find("shared"));
    EXPECT_EQ(1u, Find("shared")->m_value);
    EXPECT_EQ(1u, g_unregistered.size());
    m_database.UnregisterData(packOld.Cpu(), packOld.CpuSize(), packOld.Gpu(), packOld.GpuSize());
    EXPECT_EQ(nullptr, Find("shared"));
}

TEST_F(KeResourceDatabaseTest, SkipsChunkWhoseVersionDiffersButHandlesLaterOnes)
{
    KeResourceChunkWriter writer;
    // Version 3 differs from the version the type's handler accepts, so this chunk is stepped over
    // while the pack itself is still accepted.
    WriteObject(writer, "old.version", 1, 0, 3);
    WriteObject(writer, "current", 2);
    KeResourceTestPack pack(writer);
    ASSERT_EQ(1u, m_database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), &m_done, 500));
    EXPECT_EQ(nullptr, Find("old.version"));
    // Offset 26 is the 16-bit fixed-up flag in the first chunk's header; at 0 the chunk's pointer
    // slots still hold file offsets.
    EXPECT_EQ(0u, pack.Peek<uint16_t>(26)) << "a skipped chunk is not relocated";
    EXPECT_NE(nullptr, Find("current"));
    EXPECT_EQ(1u, g_registered.size());

    // The skipped chunk still holds raw file words: its unregister handler must
    // not be handed them as if they were a live object.
    m_database.UnregisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize());
    // Comparing the vectors shows that the one object that got a register call is also the one
    // that gets the unregister call.
    EXPECT_EQ(g_registered, g_unregistered);
}

TEST_F(KeResourceDatabaseTest, RegisteringSameBytesAgainDoesNotRelocateTwice)
{
    KeResourceChunkWriter writer;
    WriteObject(writer, "twice", 5);
    KeResourceTestPack pack(writer);
    m_database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), nullptr, 500);
    const uint32_t* local = Find("twice")->m_pLocal;
    EXPECT_EQ(1u, pack.Peek<uint16_t>(26));
    // The fixed-up flag is now 1, so this second pass calls the handler again but leaves the
    // pointer slots alone. Adding the payload address a second time would push m_pLocal far
    // outside the pack.
    EXPECT_EQ(1u, m_database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), nullptr, 500));
    EXPECT_EQ(2u, g_registered.size());
    EXPECT_EQ(local, Find("twice")->m_pLocal);
    EXPECT_EQ(50u, *Find("twice")->m_pLocal);
}

TEST_F(KeResourceDatabaseTest, UnnamedChunkTypesHoldTheirOwnFieldsWhereANameWouldBe)
{
    // A stream-like object: count word, then its own words at the name's offset.
    auto writeUnnamed = [](KeResourceChunkWriter& writer, uint32_t typeId) {
        // With no name given, payload offsets 8 to 19 are free for the object's own words. The
        // chunk is left open, so the caller must call EndChunk.
        writer.BeginObject(typeId, 0, nullptr);
        writer.PutU32(8, 4);    // would be the low half of a name pointer
        writer.PutU32(12, 20);  // and its high half
        writer.PutU32(16, 1);   // and its hash
    };
    for (const char* className : {"KeRenderVertexStream", "KeRenderIndexStream"})
    {
        SCOPED_TRACE(className);
        const uint32_t typeId = KeNameHash(className);
        EXPECT_TRUE(KeResourceChunkFormat::IsUnnamedType(typeId));
        m_database.AddRegisterHandler(typeId, &RecordRegister, 0, 0);
        m_database.AddUnRegisterHandler(typeId, &RecordUnregister, 0);
        // Both rounds use one database, so each starts with empty vectors and ends by removing its
        // handlers and its pack, whose bytes go away with the round.
        g_registered.clear();
        g_unregistered.clear();
        KeResourceChunkWriter writer;
        writeUnnamed(writer, typeId);
        ASSERT_EQ(1u, writer.EndChunk());
        WriteObject(writer, "named", 3);
        KeResourceTestPack pack(writer);
        ASSERT_EQ(1u, m_database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), &m_done,
                                              0xFFFFFFFFu, m_error, sizeof(m_error)))
            << m_error;
        ASSERT_EQ(2u, g_registered.size());
        // Chunks are handled in pack order, so index 0 is the stream object. words[2] to words[4]
        // are its payload offsets 8, 12 and 16.
        const uint32_t* words = static_cast<const uint32_t*>(g_registered[0]);
        // Nothing was written into the object and nothing is registered under its words.
        EXPECT_EQ(4u, words[2]);
        EXPECT_EQ(20u, words[3]);
        EXPECT_EQ(1u, words[4]);
        // 1 is the word at offset 16, where a named object keeps its hash; a hit here would mean
        // the object's own data had been taken for a name.
        EXPECT_EQ(nullptr, m_database.FindResourceByHash(1));
        EXPECT_NE(nullptr, Find("named"));
        m_database.UnregisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize());
        EXPECT_EQ(2u, g_unregistered.size());
        EXPECT_EQ(nullptr, Find("named"));
        m_database.RemoveRegisterHandler(typeId, &RecordRegister);
        m_database.RemoveUnRegisterHandler(typeId, &RecordUnregister);
    }
    // The same words in a named type are an unrelocated name pointer.
    KeResourceChunkWriter writer;
    // Read as one 8-byte name pointer, 4 and 20 form 0x0000001400000004. No relocation entry
    // covers that slot, so the pack is refused.
    writeUnnamed(writer, k_TestType);
    ASSERT_EQ(1u, writer.EndChunk());
    KeResourceTestPack pack(writer);
    EXPECT_EQ(0u, m_database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), &m_done,
                                          0xFFFFFFFFu, m_error, sizeof(m_error)));
    EXPECT_NE(nullptr, std::strstr(m_error, "name pointer without relocation")) << m_error;
}

TEST_F(KeResourceDatabaseTest, EmptyPackIsDoneAtOnce)
{
    // Null pointers are accepted along with sizes of 0. With nothing to walk, the counter is set
    // inside the call and no Update is needed.
    EXPECT_EQ(1u, m_database.RegisterData(nullptr, 0, nullptr, 0, &m_done, 500));
    EXPECT_EQ(KeResourceDatabase::k_DoneLoaded, m_done.Get());
}

TEST_F(KeResourceDatabaseTest, UnknownNamesAndHandlersAreHarmless)
{
    EXPECT_EQ(nullptr, Find("missing"));
    EXPECT_EQ(nullptr, m_database.FindResourceByHash(0x12345678));
    // The last two calls are checked just by returning: one names a type without handlers, the
    // other passes a zeroed name block that was not registered.
    m_database.RemoveRegisterHandler(0xABCDEF, &RecordRegister);
    uint8_t name[24] = {};
    m_database.UnRegisterResource(name, name);
}

namespace
{
// One way to break a sound two-object pack, and whether it must be caught.
struct Corruption
{
    const char* m_what;
    // A plain function pointer, to which the table's captureless lambdas convert. The second
    // chunk's offset is passed in ready computed, because damage to the first pair can make it
    // impossible to derive afterwards.
    void (*m_apply)(KeResourceTestPack& pack, uint32_t secondChunk);
};

// Offsets inside the first pair: data header at 0, payload at 32, relocation chunk at next.
uint32_t RelocOf(const KeResourceTestPack& pack, uint32_t chunk)
{
    // Reads the data chunk's m_next at header offset 8, so call it before that word is damaged.
    // The relocation chunk it finds has its count at + 32 and 8-byte entries from + 36.
    return chunk + pack.Peek<uint32_t>(chunk + 8);
}

// Every entry makes a single poke, so a refusal can be traced to one rule. The values are near
// misses: 131 is no multiple of 8, 136 is one (8 * 17) but not of 16, and 0x7FFFFF80 is aligned,
// so the pack size has to refuse it. 0xFFFFFF80 added to a 32-bit offset wraps to 128 bytes
// earlier, which could send a walk in circles. In a relocation chunk, + 36 + 8 is the slot word of
// the second entry. In the first payload, 32 + 32 and 32 + 40 are m_pLocal and m_pGpu.
const Corruption k_Corruptions[] = {
    {"next of 0", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(8, 0); }},
    {"next below a header", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(8, 24); }},
    {"next not a multiple of 8", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(8, 131); }},
    {"next not a multiple of 16", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(8, 136); }},
    {"next past the end", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(8, 0x7FFFFF80u); }},
    {"relocation next of 0", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(RelocOf(p, 0) + 8, 0); }},
    {"relocation next looping back", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(RelocOf(p, 0) + 8, 0xFFFFFF80u); }},
    {"payload size beyond its chunk", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(12, 4096); }},
    {"missing relocation chunk", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(RelocOf(p, 0), 0x1234u); }},
    {"relocation chunk in a data slot", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(0, k_RelocationChunkTypeId); }},
    {"relocation count too large", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(RelocOf(p, 0) + 32, 100000); }},
    {"relocation slot outside the payload",
     [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(RelocOf(p, 0) + 36 + 8, 0x100000u); }},
    {"relocation slot unaligned", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(RelocOf(p, 0) + 36 + 8, 33); }},
    {"relocation slot repeated",
     [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(RelocOf(p, 0) + 36 + 8, p.Peek<uint32_t>(RelocOf(p, 0) + 36)); }},
    {"payload pointer past the payload", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(32 + 32, 0x10000u); }},
    {".gpu pointer past the .gpu data", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(32 + 40, 0x10000u); }},
    {".gpu advance past the .gpu data", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(16, 0x10000u); }},
    {"fixed-up flag set in the file", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint16_t>(26, 1); }},
    {"name text unterminated", [](KeResourceTestPack& p, uint32_t) { p.Poke<uint32_t>(32 + 8 + 12, 4000); }},
    {"second chunk truncated header", [](KeResourceTestPack& p, uint32_t second) { p.Poke<uint32_t>(second + 8, 0); }},
};
}  // namespace

TEST_F(KeResourceDatabaseTest, RejectsMalformedPackWithoutTouchingIt)
{
    KeResourceChunkWriter writer;
    WriteObject(writer, "first", 1);
    WriteObject(writer, "second", 2);
    for (const Corruption& corruption : k_Corruptions)
    {
        SCOPED_TRACE(corruption.m_what);
        KeResourceTestPack pack(writer);
        // Taken from the sound pack, before the damage can change either of the m_next values it
        // is summed from.
        const uint32_t second = RelocOf(pack, 0) + pack.Peek<uint32_t>(RelocOf(pack, 0) + 8);
        corruption.m_apply(pack, second);
        // The snapshot follows the damage, so the comparison below shows what RegisterData did and
        // not what the poke did.
        const std::vector<uint8_t> before = pack.CpuBytes();
        KeCoreInterlockedS32 done;
        char error[KeResourceDatabase::k_ErrorTextSize] = {};
        g_registered.clear();

        EXPECT_EQ(0u, m_database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), &done, 500,
                                              error, sizeof(error)));
        EXPECT_EQ(KeResourceDatabase::k_DoneFailed, done.Get());
        EXPECT_NE('\0', error[0]);
        // The entry that damages the second chunk is the telling one: the first chunk is sound
        // there, so checking and relocating chunk by chunk would already have altered it.
        EXPECT_EQ(before, pack.CpuBytes()) << "a rejected pack is not changed";
        EXPECT_TRUE(g_registered.empty());
        EXPECT_EQ(nullptr, Find("first"));
        m_database.UnregisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize());
        // g_unregistered is not cleared between rounds, so it has to stay empty over the whole
        // table.
        EXPECT_TRUE(g_unregistered.empty()) << "nothing of a rejected pack is walked again";
    }
}

TEST_F(KeResourceDatabaseTest, EveryTruncationIsEitherAWholePackOrRejected)
{
    KeResourceChunkWriter writer;
    WriteObject(writer, "first", 1);
    WriteObject(writer, "second", 2, KeNameHash("first"));
    const std::vector<uint8_t> full = writer.GetCpu();
    KeResourceTestPack whole(writer);
    const uint32_t firstPairEnd = RelocOf(whole, 0) + whole.Peek<uint32_t>(RelocOf(whole, 0) + 8);
    for (uint32_t size = 1; size < full.size(); ++size)
    {
        std::vector<uint8_t> cut(full.begin(), full.begin() + size);
        // The .gpu data stays whole, so a refusal comes from the shortened chunk data. In the one
        // accepted cut, the second object's unused .gpu bytes are no obstacle.
        KeResourceTestPack pack(cut, writer.GetGpu());
        KeCoreInterlockedS32 done;
        const uint32_t accepted =
            m_database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), &done, 500);
        // Only a cut exactly after the first pair is a whole (shorter) pack.
        EXPECT_EQ(size == firstPairEnd ? 1u : 0u, accepted)
            << "size " << size;
        // Both end states are non-zero: a refused cut fails at once, and the accepted one holds a
        // single object that fits in the first pass.
        EXPECT_NE(0, done.Get());
        // Takes the accepted pack out before its bytes go away with the round; otherwise the
        // database would keep a name for an object that no longer exists.
        m_database.UnregisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize());
    }
}

TEST_F(KeResourceDatabaseTest, ObjectFailingItsValidatorRejectsWholePack)
{
    const uint32_t binaryType = KeNameHash(KeResourceBinary::k_TypeName);
    m_database.AddRegisterHandler(binaryType, &KeResourceBinary::RegisterResource, 0, 1);
    m_database.AddUnRegisterHandler(binaryType, &RecordUnregister, 1);
    m_database.AddValidateHandler(binaryType, &KeResourceBinary::Validate);
    KeResourceChunkWriter writer;
    WriteObject(writer, "before", 1);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    KeResourceBinary::WriteChunk(writer, "pack.binary.bad", bytes, sizeof(bytes));
    KeResourceTestPack pack(writer);
    const uint32_t second = RelocOf(pack, 0) + pack.Peek<uint32_t>(RelocOf(pack, 0) + 8);
    // This is payload offset 40 of the second chunk. The chunk layout and relocations remain
    // sound, so the structural check lets the pack through and the binary's validator is what
    // refuses it, after the first object has been registered.
    pack.Poke<uint32_t>(second + 32 + 40, 0x7FFFFFFF);  // the binary's size field

    char error[KeResourceDatabase::k_ErrorTextSize] = {};
    EXPECT_EQ(0u, m_database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), &m_done, 500,
                                          error, sizeof(error)));
    EXPECT_EQ(KeResourceDatabase::k_DoneFailed, m_done.Get());
    EXPECT_NE(nullptr, std::strstr(error, "out of bounds"));
    EXPECT_EQ(nullptr, Find("before")) << "objects registered before the bad one are taken back";
    EXPECT_EQ(nullptr, Find("pack.binary.bad"));
    // Both types report to RecordUnregister, so a count of 1 shows that the rollback called it for
    // just one of the two objects.
    EXPECT_EQ(1u, g_unregistered.size());
}

TEST_F(KeResourceDatabaseTest, ACopyOfCheckedBytesIsRelocatedInPlaceAndItsObjectsStillValidated)
{
    const uint32_t binaryType = KeNameHash(KeResourceBinary::k_TypeName);
    m_database.AddRegisterHandler(binaryType, &KeResourceBinary::RegisterResource, 0, 1);
    m_database.AddValidateHandler(binaryType, &KeResourceBinary::Validate);
    KeResourceChunkWriter writer;
    WriteObject(writer, "copied", 4);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    KeResourceBinary::WriteChunk(writer, "pack.binary.copied", bytes, sizeof(bytes));

    KeResourceTestPack copy(writer);
    // Relocation works on the bytes passed in: m_pGpu must equal this copy's own .gpu start, and
    // m_pLocal must lead to 4 * 10 = 40.
    EXPECT_EQ(1u, m_database.RegisterCheckedData(copy.Cpu(), copy.CpuSize(), copy.Gpu(), copy.GpuSize(), &m_done, 500));
    EXPECT_EQ(KeResourceDatabase::k_DoneLoaded, m_done.Get());
    ASSERT_NE(nullptr, Find("copied"));
    EXPECT_EQ(40u, *Find("copied")->m_pLocal);
    EXPECT_EQ(copy.Gpu(), Find("copied")->m_pGpu);
    EXPECT_NE(nullptr, Find("pack.binary.copied"));
    m_database.UnregisterData(copy.Cpu(), copy.CpuSize(), copy.Gpu(), copy.GpuSize());
    EXPECT_EQ(nullptr, Find("copied"));

    // The caller vouches for the structure only: an object its validator
    // refuses takes the whole pack back as it does after a full check.
    KeResourceTestPack bad(writer);
    const uint32_t second = RelocOf(bad, 0) + bad.Peek<uint32_t>(RelocOf(bad, 0) + 8);
    // The same size field as in the previous test. m_done still holds k_DoneLoaded from the first
    // pack, so the k_DoneFailed below must come from the next call.
    bad.Poke<uint32_t>(second + 32 + 40, 0x7FFFFFFF);
    char error[KeResourceDatabase::k_ErrorTextSize] = {};
    EXPECT_EQ(0u, m_database.RegisterCheckedData(bad.Cpu(), bad.CpuSize(), bad.Gpu(), bad.GpuSize(), &m_done, 500,
                                                 error, sizeof(error)));
    EXPECT_EQ(KeResourceDatabase::k_DoneFailed, m_done.Get());
    EXPECT_NE(nullptr, std::strstr(error, "out of bounds"));
    EXPECT_EQ(nullptr, Find("copied"));
    // The first copy registered this name too, so null means that both its removal and this
    // rollback took the entry out, although the binary type has no unregister handler here.
    EXPECT_EQ(nullptr, Find("pack.binary.copied"));
}

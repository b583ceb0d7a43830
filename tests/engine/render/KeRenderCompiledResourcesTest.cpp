/*
 * Covers how compiled shader containers enter and leave the resource database. The first test uses
 * the global register and unregister pair and repeats the cycle, since registration relocates
 * bytes in place and so needs a fresh copy each time. The second builds two small chunks by hand,
 * one with a broken pointer, and passes both through a KeRenderCompiledBlobSet. Both tests judge
 * the outcome by looking resources up by name in the database of a resource manager that has to be
 * open first.
 */
#include "engine/render/KeRenderCompiledResources.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderCompiledBlobSet.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceManager.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Base names only: each one stands for two resources, found under the suffixes ".shader" and
// ".def.shader".
const char* const k_containers[] = {"shadermaskzbias", "shaderposcol",     "shaderposcol2d",
                                    "shaderposcoluv",  "shaderposcoluv2d", "shaderzprepass"};

// The resource manager outlives the render manager, as in the application.
struct ResourceManagerScope
{
    ResourceManagerScope() { KeResourceManager::Open(KeResourceManagerParams()); }
    ~ResourceManagerScope() { KeResourceManager::Close(); }
};

// The address comes back untyped because callers only compare it, with null or with an earlier
// result.
const void* FindShader(const char* container)
{
    return g_pKeResourceManager->GetDatabase()
        .FindResourceByName<KeRenderShader>((std::string(container) + ".shader").c_str())
        .Get();
}

const void* FindDefinition(const char* container)
{
    return g_pKeResourceManager->GetDatabase()
        .FindResourceByName<KeRenderShaderDef>((std::string(container) + ".def.shader").c_str())
        .Get();
}
} // namespace

TEST(KeRenderCompiledResourcesTest, ContainersRegisterAtOnceAndComeAgainAfterUnregistering)
{
    // Declared before the render manager scope, because locals are destroyed in reverse order.
    ResourceManagerScope resources;
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    // The shader manager, where the render manager opens one, has registered them already.
    const bool registeredByOthers = FindShader("shaderposcol") != nullptr;
    if (!registeredByOthers)
        kerender_RegisterCompiledResources();
    const void* first = FindShader("shaderposcol");
    for (const char* container : k_containers)
    {
        SCOPED_TRACE(container);
        EXPECT_NE(FindShader(container), nullptr);
        EXPECT_NE(FindDefinition(container), nullptr);
    }
    // A second registration while registered changes nothing.
    kerender_RegisterCompiledResources();
    EXPECT_EQ(FindShader("shaderposcol"), first);
    // The cycles below run only when this test did the registering; otherwise it ends with the
    // containers still registered.
    if (registeredByOthers)
        return;

    // The second round unregisters containers that themselves came from a repeated registration.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        kerender_UnRegisterCompiledResources();
        for (const char* container : k_containers)
        {
            EXPECT_EQ(FindShader(container), nullptr) << container;
            EXPECT_EQ(FindDefinition(container), nullptr) << container;
        }
        scope.manager().Flush();
        // The bytes registered in place were relocated: a new registration works
        // from fresh copies of the read-only containers.
        kerender_RegisterCompiledResources();
        for (const char* container : k_containers)
            EXPECT_NE(FindShader(container), nullptr) << container;
    }
    kerender_UnRegisterCompiledResources();
    scope.manager().Flush();
}

namespace
{
// [0] count, [8] name, [32] pointer to a value in the payload.
struct BlobObject
{
    uint32_t m_refCount;
    uint32_t m_pad;
    uint8_t m_name[24];
    // In the serialized bytes this slot holds an offset; registration turns it into an address.
    const uint32_t* m_pValue;
    // Counting does nothing, so taking or dropping a handle neither writes to the object nor frees
    // it.
    void IncRef() const {}
    void DecRef() const {}
};

const uint32_t k_BlobObjectType = KeNameHash("KeBlobSetTestObject");

void IgnoreObject(void*, uint32_t, void*, uint32_t, void*)
{
}

std::vector<uint8_t> BlobBytes(const char* name, uint32_t value)
{
    KeResourceChunkWriter writer;
    writer.BeginObject(k_BlobObjectType, 0, name);
    const uint32_t slot = writer.Alloc(8, 8);
    const uint32_t at = writer.Alloc(4, 4);
    writer.PutU32(at, value);
    writer.PutPointer(slot, at);
    writer.EndChunk();
    return writer.GetCpu();
}

const BlobObject* FindBlobObject(const char* name)
{
    return g_pKeResourceManager->GetDatabase().FindResourceByName<BlobObject>(name).Get();
}
} // namespace

TEST(KeRenderCompiledResourcesTest, ASetChecksAContainerUntilTheDatabaseAcceptsItAndReusesThatFromFreshCopies)
{
    ResourceManagerScope resources;
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    database.AddRegisterHandler(k_BlobObjectType, &IgnoreObject, 0, 1);
    const std::vector<uint8_t> good = BlobBytes("blobset.good", 77);
    // The value pointer leads past the payload: only the structural check
    // can refuse it, the walk would register the object.
    std::vector<uint8_t> bad = BlobBytes("blobset.bad", 5);
    const uint32_t outside = 0x10000u;
    // The first 32 skips what precedes the object in the chunk, the second is the offset of
    // m_pValue within BlobObject.
    std::memcpy(bad.data() + 32 + 32, &outside, sizeof(outside));
    const uint32_t goodSize = uint32_t(good.size());
    const uint32_t badSize = uint32_t(bad.size());
    // The bad container comes first, so the good one is found only if a refusal does not stop the
    // rest of the set. Sizes are passed by address and must live as long as this array.
    const KeRenderCompiledBlob blobs[2] = {{"bad", bad.data(), &badSize}, {"good", good.data(), &goodSize}};
    KeRenderCompiledBlobSet set("test", blobs, 2);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        set.Register();
        const BlobObject* object = FindBlobObject("blobset.good");
        ASSERT_NE(object, nullptr);
        // Reading 77 through the pointer shows that it was relocated to the value inside the
        // registered copy.
        EXPECT_EQ(*object->m_pValue, 77u);
        EXPECT_EQ(FindBlobObject("blobset.bad"), nullptr);
        set.Unregister();
        EXPECT_EQ(FindBlobObject("blobset.good"), nullptr);
    }
    EXPECT_EQ(std::memcmp(good.data(), BlobBytes("blobset.good", 77).data(), good.size()), 0)
        << "registration works on copies";
    database.RemoveRegisterHandler(k_BlobObjectType, &IgnoreObject);
}

#include "engine/resource/KeAITrackResource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
// A loaded road image with no tracks and its name text placed after the
// 48-byte header; only the name's data pointer (offset 8) is set.
struct alignas(16) RoadImage
{
    uint8_t bytes[128] = {};

    void SetName(const void* text)
    {
        std::memcpy(bytes + 8, &text, sizeof(text));
    }
    uint32_t Validate(uint32_t size) const { return KeAITrackResource::Validate(bytes, size, nullptr, 0); }
};
}  // namespace

// Stages read a road's name as soon as its pack is in: a name outside the
// chunk or without its terminator inside it refuses the chunk.
TEST(KeAITrackResourceTest, NameMustBeATerminatedTextInsideTheChunk)
{
    RoadImage image;
    std::memcpy(image.bytes + 64, "stage.aitrack.road", 19);
    image.SetName(image.bytes + 64);
    EXPECT_EQ(image.Validate(sizeof(image.bytes)), 1u);
    EXPECT_EQ(image.Validate(70), 0u) << "text runs past the chunk's end";

    // An address past the image, made without pointer arithmetic outside it.
    image.SetName(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(image.bytes) + 4096));
    EXPECT_EQ(image.Validate(sizeof(image.bytes)), 0u) << "name points outside the chunk";

    image.SetName(nullptr);
    EXPECT_EQ(image.Validate(sizeof(image.bytes)), 1u) << "a road without a name is still a road";
}

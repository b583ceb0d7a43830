#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionResource.h"
#include "engine/collision/KeCollisionShape.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionWorld.h"

// Loads arbitrary bytes as a collision resource; whatever loads must make a
// shape that survives a ray cast and a sphere resting on it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    void* blob = std::aligned_alloc(16, (size + 15) / 16 * 16 + 16);
    if (!blob) return 0;
    if (size) std::memcpy(blob, data, size);
    KeCollisionResource* resource = KeCollisionResource::LoadInPlace(blob, size);
    if (resource)
    {
        // One world for the whole run: building its reserved arrays per input
        // would cost more than the test itself.
        static KeCollisionWorld* s_pWorld = new KeCollisionWorld();
        KeCollisionWorld& world = *s_pWorld;
        KeCollisionObject object;
        object.SetFlags(KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC);
        object.SetShape(KeCollisionResource::CreateShape(resource));
        KeCollisionObject ball;
        ball.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        ball.SetShape(KeCollisionShapeSphere::Create(1.0f));
        KeCollisionRay ray;
        ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        if (object.GetShape())
        {
            world.Add(&object);
            world.Add(&ball);
            world.Add(&ray);
            ray.RayCast(KeVector4(0.5f, 50, 0.5f, 0), KeVector4(0, -100, 0, 0), 0xFFFFFFFF, nullptr, 1);
            world.Update(1);
            world.Remove(&ray);
            world.Remove(&ball);
            world.Remove(&object);
        }
    }
    std::free(blob);
    return 0;
}

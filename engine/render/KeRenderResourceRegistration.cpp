/*
 * Connects the renderer's resource classes to the resource database through one table. Each row
 * pairs a class name, hashed into the type id, with the register, unregister and validate
 * functions of that class. Installing and removing walk the same constant table, so what was added
 * can be found again by the same id and function pointer.
 */
#include "engine/render/KeRenderResourceRegistration.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"
#include "engine/resource/KeResourceDatabase.h"

#include <cstdio>

namespace
{
// The two flags are passed to the database unchanged, one with each kind of handler.
struct HandlerRow
{
    const char* m_className;
    KeResourceDatabase::HandlerFunc m_register;
    KeResourceDatabase::HandlerFunc m_unregister;
    KeResourceDatabase::ValidateFunc m_validate;
    uint32_t m_registerFlag;
    uint32_t m_unregisterFlag;
};

// Taking the addresses here instantiates both handler templates for T, so a class that lacks one
// of the required functions fails to compile instead of failing at load time.
template <class T>
constexpr HandlerRow Row(const char* className, uint32_t registerFlag, uint32_t unregisterFlag)
{
    return HandlerRow{className,          &RegisterRenderResource<T>, &UnRegisterRenderResource<T>,
                      &T::ValidateResource, registerFlag,              unregisterFlag};
}

// Order: texture, index stream, vertex stream, vertex declaration, material,
// shader, shader definition. A row joins when its class is in the engine.
const HandlerRow k_handlerTable[] = {
    Row<KeRenderTexture>("KeRenderTexture", 1, 1),
    Row<KeRenderIndexStream>("KeRenderIndexStream", 0, 0),
    Row<KeRenderVertexStream>("KeRenderVertexStream", 0, 0),
    Row<KeRenderVertexDeclaration>("KeRenderVertexDeclaration", 0, 0),
    Row<KeRenderMaterial>("KeRenderMaterial", 1, 1),
    Row<KeRenderShader>("KeRenderShader", 0, 0),
    Row<KeRenderShaderDef>("KeRenderShaderDef", 0, 0),
};
} // namespace

// Only prints: the task is not kept or tried again.
void ReportRefusedRegistrationTask(const char* what, const void* payload)
{
    std::fprintf(stderr, "KeRenderResourceRegistration: no memory to queue the %s task of the object at %p\n", what,
                 payload);
}

void KeRenderResourceRegistration::InstallHandlers(KeResourceDatabase& database)
{
    // Three separate passes put every register handler in before the first unregister handler; a
    // single loop would interleave them.
    for (const HandlerRow& row : k_handlerTable)
        database.AddRegisterHandler(KeNameHash(row.m_className), row.m_register, 0, row.m_registerFlag);
    for (const HandlerRow& row : k_handlerTable)
        database.AddUnRegisterHandler(KeNameHash(row.m_className), row.m_unregister, row.m_unregisterFlag);
    for (const HandlerRow& row : k_handlerTable)
        database.AddValidateHandler(KeNameHash(row.m_className), row.m_validate);
}

void KeRenderResourceRegistration::RemoveHandlers(KeResourceDatabase& database)
{
    for (const HandlerRow& row : k_handlerTable)
    {
        // The id must come from the same name as at installation, since removal is asked for by id
        // and function together.
        const uint32_t typeId = KeNameHash(row.m_className);
        database.RemoveRegisterHandler(typeId, row.m_register);
        database.RemoveUnRegisterHandler(typeId, row.m_unregister);
        database.RemoveValidateHandler(typeId, row.m_validate);
    }
}

uint32_t KeRenderResourceRegistration::GetClassCount()
{
    // Derived from the array, so a new row is counted without a change here.
    return uint32_t(sizeof(k_handlerTable) / sizeof(k_handlerTable[0]));
}

const char* KeRenderResourceRegistration::GetClassName(uint32_t index)
{
    // With the seven rows above, indices 0 to 6 give a name and 7 gives null.
    return index < GetClassCount() ? k_handlerTable[index].m_className : nullptr;
}

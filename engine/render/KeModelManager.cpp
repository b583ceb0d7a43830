/*
 * Connects models and model lights to the resource database and claims the shader constant
 * registers that the lights write. Open makes the singleton, installs the handlers of both classes
 * and queues RenderThreadInit for the render thread. Close flushes the render manager before it
 * deletes the object, and the destructor takes the handlers out again. Whether there is anything
 * to take out depends on m_pDatabase, which Open sets just when a resource manager is open.
 */
#include "engine/render/KeModelManager.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderResourceRegistration.h"
#include "engine/resource/KeResourceChunkHeader.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"

KeModelManager* KeModelManager::ms_pInstance = nullptr;

void KeModelManager::InstallHandlers(KeResourceDatabase& database)
{
    // The key is the hash of the type name, the same value both WriteChunk functions pass to
    // BeginObject, so both sides must keep using k_TypeName.
    const uint32_t model = KeNameHash(KeModelResourceModel::k_TypeName);
    const uint32_t light = KeNameHash(KeModelResourceLight::k_TypeName);
    database.AddRegisterHandler(model, &RegisterRenderResource<KeModelResourceModel>, 0, 1);
    database.AddRegisterHandler(light, &RegisterRenderResource<KeModelResourceLight>, 0, 1);
    database.AddUnRegisterHandler(model, &UnRegisterRenderResource<KeModelResourceModel>, 1);
    database.AddUnRegisterHandler(light, &UnRegisterRenderResource<KeModelResourceLight>, 0);
    database.AddValidateHandler(model, &KeModelResourceModel::ValidateResource);
    database.AddValidateHandler(light, &KeModelResourceLight::ValidateResource);
}

void KeModelManager::RemoveHandlers(KeResourceDatabase& database)
{
    // Has to mirror InstallHandlers pair by pair: a handler added there but not named here would
    // stay in the database after Close.
    const uint32_t model = KeNameHash(KeModelResourceModel::k_TypeName);
    const uint32_t light = KeNameHash(KeModelResourceLight::k_TypeName);
    database.RemoveRegisterHandler(model, &RegisterRenderResource<KeModelResourceModel>);
    database.RemoveRegisterHandler(light, &RegisterRenderResource<KeModelResourceLight>);
    database.RemoveUnRegisterHandler(model, &UnRegisterRenderResource<KeModelResourceModel>);
    database.RemoveUnRegisterHandler(light, &UnRegisterRenderResource<KeModelResourceLight>);
    database.RemoveValidateHandler(model, &KeModelResourceModel::ValidateResource);
    database.RemoveValidateHandler(light, &KeModelResourceLight::ValidateResource);
}

unsigned int KeModelManager::Open()
{
    // A second call changes nothing, so a resource manager opened after the first call gets no
    // handlers from it.
    if (ms_pInstance)
        return 1;
    ms_pInstance = KeCoreAllocator::New<KeModelManager>();
    if (!ms_pInstance)
        return 0;
    if (g_pKeResourceManager)
    {
        ms_pInstance->m_pDatabase = &g_pKeResourceManager->GetDatabase();
        InstallHandlers(*ms_pInstance->m_pDatabase);
    }
    if (g_pRenderManager)
        g_pRenderManager->AddTask(ms_pInstance, &KeModelManager::RenderThreadInit);
    return 1;
}

void KeModelManager::Close()
{
    if (!ms_pInstance)
        return;
    // The init task holds no reference: it must have run before the memory goes.
    if (g_pRenderManager)
        g_pRenderManager->Flush();
    KeCoreAllocator::Delete(ms_pInstance);
    ms_pInstance = nullptr;
}

KeModelManager::~KeModelManager()
{
    if (m_pDatabase)
        RemoveHandlers(*m_pDatabase);
}

void KeModelManager::RenderThreadInit(KeRenderContext& context)
{
    // Four light slots of four registers each make the 16 that follow the single ambient register
    // in both stages.
    context.m_pixelConstants.SetRegisterUse(KeModelResourceLight::k_pixelAmbientRegister, 1);
    context.m_pixelConstants.SetRegisterUse(KeModelResourceLight::k_pixelFirstRegister, 16);
    context.m_vertexConstants.SetRegisterUse(KeModelResourceLight::k_vertexAmbientRegister, 1);
    context.m_vertexConstants.SetRegisterUse(KeModelResourceLight::k_vertexFirstRegister, 16);
}

/*
 * Copies the store settings into the product and hands the racing layer the same app id.
 */
#include "game/flow/linux/KestaVuvaz2App_Platform.h"

#include "game/flow/KestaVuvaz2App.h"

void KestaVuvaz2App_Platform::OnMainCreate()
{
    m_app.m_storeAppId = KestaVuvaz2App::GetSetting("KV2_STORE_APP_ID");
    m_app.m_racingPlatform.m_storeAppId = m_app.m_storeAppId;
    m_app.m_storePage = KestaVuvaz2App::GetSetting("KV2_STORE_PAGE");
}

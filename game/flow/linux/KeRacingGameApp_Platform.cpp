/*
 * Sets the desktop refresh rate and turns a rate-us request into a store page in the browser,
 * opening nothing unless a complete address could be built.
 */
#include "game/flow/linux/KeRacingGameApp_Platform.h"

#include "game/flow/KeRacingGameApp.h"

void KeRacingGameApp_Platform::OnMainCreate()
{
    m_app.m_params.m_uRefreshRate = 60;
}

KeStringT<char> KeRacingGameApp_Platform::StorePageAddress(const char* pStorePage, const char* pAppId)
{
    KeStringT<char> address;
    if (!pStorePage || !*pStorePage || !pAppId || !*pAppId)
        return address;
    // One wrong character rejects the whole id: "12a4" stops at 'a' and gives an empty address.
    for (const char* p = pAppId; *p; ++p)
    {
        if (*p < '0' || *p > '9')
            return address;
    }
    address = pStorePage;
    address += pAppId;
    return address;
}

unsigned int KeRacingGameApp_Platform::StartRateUs()
{
    KeStringT<char> address = StorePageAddress(m_app.GetStorePage(), m_app.GetiOSAppId());
    if (address.IsEmpty())
        return 0;
    return m_app.m_platform.OpenBrowserAddress(address.GetText());
}

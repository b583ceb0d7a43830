/*
 * Passes each call on to the platform half, and does nothing for a device built with a null one.
 */
#include "engine/app/KeInputDevice.h"

#include "engine/app/linux/KeInputDevice_Platform.h"

void KeInputDevice::Open(const KeInputDeviceCreation& creation)
{
    if (m_pPlatform)
        m_pPlatform->Open(creation);
}

void KeInputDevice::Update()
{
    if (m_pPlatform)
        m_pPlatform->Update();
}

void KeInputDevice::Close()
{
    if (m_pPlatform)
        m_pPlatform->Close();
}

/*
 * Creates and destroys the single manager behind g_pInputManager, hands out device records from
 * fixed arrays and updates them. Update runs the platform half first, then each record, whether or
 * not it has been handed out.
 */
#include "engine/app/KeInputManager.h"

#include "engine/app/KeApp.h"

KeInputManager* g_pInputManager = nullptr;
std::recursive_mutex KeInputManager::ms_safeMutex;

KeInputManager::KeInputManager()
    : m_fFrameTime(0.0f), m_uNumGamepads(0), m_uNumKeyboards(0), m_uNumMice(0), m_uNumWheels(0), m_uTouchAdded(0),
      m_uAccelAdded(0), m_uLightAdded(0)
{
}

KeInputManager::~KeInputManager()
{
}

void KeInputManager::Open(const KeInputManagerCreationParams&)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (g_pInputManager)
        return;
    g_pInputManager = new KeInputManager();
    // The global is set before this call, so code run by PlatformOpen can already reach the
    // manager through it.
    g_pInputManager->PlatformOpen();
}

void KeInputManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pInputManager)
        return;
    g_pInputManager->PlatformClose();
    delete g_pInputManager;
    g_pInputManager = nullptr;
}

void KeInputManager::Update(float dt)
{
    m_fFrameTime = dt;
    PlatformUpdate();
    for (KeGamepad& pad : m_gamepads)
        pad.Update();
    for (KeKeyboard& keyboard : m_keyboards)
        keyboard.Update();
    for (KeMouse& mouse : m_mice)
        mouse.Update();
    for (KeWheel& wheel : m_wheels)
        wheel.Update();
    // Time and window size go in before m_touch.Update, which ages its slots by this dt.
    m_touch.SetFrameTime(dt);
    // Touch positions arrive scaled to the application's size, which a window resize changes.
    if (g_pApp)
        m_touch.SetWindowSize((float)g_pApp->m_params.m_uWidth, (float)g_pApp->m_params.m_uHeight);
    m_touch.Update();
    m_accel.Update();
    m_light.Update();
}

KeGamepad* KeInputManager::AddGamepad()
{
    // The count doubles as the index of the next unused record: at 7 the call returns
    // m_gamepads[7] and leaves 8, after which it returns null.
    return m_uNumGamepads < k_MAX_GAMEPADS ? &m_gamepads[m_uNumGamepads++] : nullptr;
}

KeKeyboard* KeInputManager::AddKeyboard()
{
    return m_uNumKeyboards < k_MAX_KEYBOARDS ? &m_keyboards[m_uNumKeyboards++] : nullptr;
}

KeTouch* KeInputManager::AddTouch()
{
    if (m_uTouchAdded)
        return nullptr;
    m_uTouchAdded = 1;
    return &m_touch;
}

KeAccelerometer* KeInputManager::AddAccel()
{
    if (m_uAccelAdded)
        return nullptr;
    m_uAccelAdded = 1;
    return &m_accel;
}

KeLightSensor* KeInputManager::AddLight()
{
    if (m_uLightAdded)
        return nullptr;
    m_uLightAdded = 1;
    return &m_light;
}

#pragma once

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderTexture.h"

#include <string>
#include <vector>

// What the front end's 3-D views share until their own drawing comes: the
// texture a menu layout shows (made at Create with the view's size, never
// drawn into, so it shows nothing) and a log of the calls the menus made,
// which tests read. Update calls are counted, not logged, so a long run
// keeps a short log. Game thread.
class FrontEndViewRecord
{
public:
    // Makes the view's texture; a second Create replaces it.
    void Create(unsigned int width, unsigned int height)
    {
        m_uWidth = width;
        m_uHeight = height;
        m_pTexture = KeCoreAllocator::New<KeRenderTexture>();
        Log("Create " + std::to_string(width) + "x" + std::to_string(height));
    }
    void Close()
    {
        if (m_pTexture)
            Log("Close");
        m_pTexture = nullptr;
    }
    void Update(float) { ++m_uUpdates; }
    void Log(const std::string& call) { m_log.push_back(call); }

    const KeCoreRefPtr<KeRenderTexture>& GetTexture() const { return m_pTexture; }
    unsigned int GetWidth() const { return m_uWidth; }
    unsigned int GetHeight() const { return m_uHeight; }
    unsigned int GetUpdates() const { return m_uUpdates; }
    const std::vector<std::string>& GetLog() const { return m_log; }

private:
    KeCoreRefPtr<KeRenderTexture> m_pTexture;
    unsigned int m_uWidth = 0;
    unsigned int m_uHeight = 0;
    unsigned int m_uUpdates = 0;
    std::vector<std::string> m_log;
};

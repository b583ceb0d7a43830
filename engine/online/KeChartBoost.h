#pragma once

#include "engine/core/KeStringT.h"

#include <mutex>

// What KeChartBoost::Open is given; a copy is kept for the life of the service.
struct KeChartBoostParams
{
    KeStringT<char> m_applicationId;   // the advert network's application id
    KeStringT<char> m_applicationSignature;   // the advert network's signature
};

// The service singleton for the advert hook. On this platform the outside service is not
// reached: the singleton keeps the parameters it was opened with (keys included,
// never logged) so that the game can run and its calls have somewhere to go.
// Open and Close run on the game thread under ms_safeMutex.
class KeChartBoost
{
public:
    // Creates the singleton with a copy of the parameters; a second Open does nothing.
    static void Open(const KeChartBoostParams& params);
    // Destroys the singleton when it exists.
    static void Close();

    const KeChartBoostParams& GetParams() const { return m_params; }

    class Listener
    {
    public:
        // A rewarded video was watched; never raised on this platform.
        virtual void OnCompletedVideo() = 0;

    protected:
        ~Listener() = default;
    };
    Listener* m_pListener = nullptr;
    // 1 when opened; the application turns adverts off right after Open.
    unsigned int m_uAdvertsOn = 1;

    static std::recursive_mutex ms_safeMutex;

private:
    explicit KeChartBoost(const KeChartBoostParams& params) : m_params(params) {}

    KeChartBoostParams m_params;
};

extern KeChartBoost* g_pKeChartBoost;

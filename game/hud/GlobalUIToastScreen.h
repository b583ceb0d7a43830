#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeStringT.h"
#include "game/hud/HUDObjBase.h"

// The overlay's notifications (slot 3): a queue of toasts shown one after another,
// each fading in over the front end's animation time, held for its duration and
// fading out; the next starts on the update after the last has gone.
//
// Game thread. Other threads (the leaderboard manager's callbacks) hand toasts over
// with QueueFromAnyThread, which the overlay's update moves into the queue.
class GlobalUIToastScreen : public HUDObjBase
{
public:
    struct Message
    {
        unsigned int m_uIcon = 0;
        KeStringT<unsigned short> m_text;
        KeStringT<unsigned short> m_title;
        unsigned int m_uSound = 0;
        float m_fDuration = 0.0f;   // seconds fully shown; counts down while shown
        float m_fProgress = 0.0f;   // 0 hidden .. 1 shown
        unsigned int m_bFlagIcon = 0;
    };

    GlobalUIToastScreen();
    ~GlobalUIToastScreen() override;

    void OnUpdate(float dt) override;
    // No toast queued: nothing writes into the tree.
    unsigned int GetTreeAtRest() const override { return m_messages.GetCount() == 0 ? 1u : 0u; }

    // Queues a toast. Returns 0, queueing nothing and saying why on stderr, when the
    // duration is not positive and finite: such a toast would never leave the queue.
    unsigned int ToastMessage(unsigned int icon, const KeStringT<unsigned short>& title,
                              const KeStringT<unsigned short>& text, float duration, unsigned int sound,
                              unsigned int flagIcon);
    // The current-language texts of two string-table ids (no entry: empty text).
    unsigned int ToastMessage(unsigned int icon, unsigned int titleId, unsigned int textId, float duration,
                              unsigned int sound, unsigned int flagIcon);
    // Any thread: queued under a lock and taken in by TakeQueuedFromOtherThreads.
    static void QueueFromAnyThread(unsigned int icon, unsigned int titleId, unsigned int textId, float duration,
                                   unsigned int sound, unsigned int flagIcon);
    void TakeQueuedFromOtherThreads();

    unsigned int GetCount() const { return m_messages.GetCount(); }
    const Message& GetMessage(unsigned int index) const { return m_messages[index]; }

    KeCoreArray<Message> m_messages;
    KeUIControlBase* m_pNormalIcon;
    KeUIControlBase* m_pFlagIcon;
};

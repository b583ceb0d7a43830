#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeStringT.h"
#include "engine/ui/KeUIFocusHandler.h"
#include "game/hud/HUDObjBase.h"

// The overlay's queue of message boxes (slot 1). Any part of the game asks for a
// box with Show or ShowMessages; boxes show one at a time, oldest first: the front
// one fades in over the front end's animation time, shows its kind's button group,
// reports the answer to its callback once, fades out and leaves. While a box is
// queued, the menus' Back and Pause read nothing.
//
// Game thread. Other threads hand boxes over with QueueFromAnyThread (under a
// lock), which the overlay takes in at its next update.
class GlobalUIModalScreen : public HUDObjBase
{
public:
    enum eType : unsigned int
    {
        TYPE_OK = 0,
        TYPE_YES_NO = 1,
        TYPE_YES_NO_NO_CLOSE = 2,
        TYPE_3 = 3,
        TYPE_4 = 4,
        TYPE_5 = 5,
        TYPE_TIP = 6,
        TYPE_CONFIRM = 7,
        TYPE_TUNING = 8,
        TYPE_EXPERIENCE = 9,
        TYPE_DOWNLOAD = 10,
        TYPE_11 = 11,
        TYPE_COUNT = 12,
    };

    typedef void (*Callback)(void* context, int button);

    // The owner of the driving-assist level the experience box chooses.
    class ExperienceCallback
    {
    public:
        virtual ~ExperienceCallback() {}
        // Returns the new level 0 to 2 after stepping delta from current.
        virtual unsigned int OnExperienceChanged(int delta, int current) = 0;
    };

    struct Message
    {
        unsigned int m_uTitle = 0;
        unsigned int m_uText = 0;
        unsigned int m_uIcon = 0;
        float m_fAlpha = 0.0f;
        eType m_eType = TYPE_OK;
        unsigned int m_bClosing = 0;
        Callback m_pCallback = nullptr;
        void* m_pContext = nullptr;
        unsigned int m_bStarted = 0;
        KeStringT<char> m_onDemandTag;   // the download box's on-demand resource
    };

    GlobalUIModalScreen();
    ~GlobalUIModalScreen() override;

    void OnTouch(const KeUITouch& touch, KeUIControlBase* pControl, unsigned int eventHash) override;
    void OnUpdate(float dt) override;
    // No box queued and no focus: nothing writes into the tree.
    unsigned int GetTreeAtRest() const override;

    // Queues a box. Nothing is queued when the title or the text has no text in the
    // current string table, unless the type is the download box.
    void Show(unsigned int titleHash, unsigned int textHash, eType type, float startAlpha, Callback callback,
              void* context, unsigned int iconHash);
    // Queues the message inbox.
    void ShowMessages();
    // Any thread: Show, applied at the overlay's next update.
    static void QueueFromAnyThread(unsigned int titleHash, unsigned int textHash, eType type, float startAlpha,
                                   Callback callback, void* context, unsigned int iconHash);
    void TakeQueuedFromOtherThreads();
    void UpdateDownloadContent(Message& message);

    unsigned int GetCount() const { return m_messages.GetCount(); }
    const Message& GetMessage(unsigned int index) const { return m_messages[index]; }
    Message& GetMessage(unsigned int index) { return m_messages[index]; }
    KeUIFocusHandler& GetFocusHandler() { return m_focusHandler; }
    KeUIControlBase* GetTypeControl(unsigned int type) const
    {
        return type < TYPE_COUNT ? m_pTypeControls[type] : nullptr;
    }

    // Node names of the twelve groups, by type.
    static const char* const k_TYPE_NODES[TYPE_COUNT];
    // The title id that marks the inbox.
    static const unsigned int k_MESSAGES_TITLE;

    KeCoreArray<Message> m_messages;
    KeUIControlBase* m_pTypeControls[TYPE_COUNT];
    KeUIControlBase* m_pMessagesControl;
    KeUIControlBase* m_pMessageInfoControl;
    KeUIControlBase* m_pModalControl;
    // The box's icon picture: hidden for a box asked without an icon, which
    // would otherwise show the blank texture of id 0.
    KeUIControlBase* m_pIconControl;
    KeUIControlBase* m_pCloseButton;
    ExperienceCallback* m_pExperienceCallback;
    unsigned int m_uExperienceLevel;
    KeStringT<unsigned short> m_downloadText;
    KeUIControlBase* m_pRetryControl;
    KeUIControlBase* m_pProgressControl;
    KeUIFocusHandler m_focusHandler;

private:
    void Close(Message& message, int button);
    void RemoveFront();
};

#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeStringT.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFontString.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIScrollBar.h"
#include "game/savedata/ProfileId.h"

#include <cstdint>
#include <vector>

// The leaderboard panel, layout type "kestaleaderboard": the times of one stage
// (or one rally's championship) as a friends table that the owning screen
// fills and a world table the panel rebuilds from the save data's world
// rankings, which it asks the leaderboard manager for. The player's row is
// highlighted; rows offer their ghost for the next race; tabs switch the
// tables. Game thread.
class GameSaveData;
class GameSaveDataStage;

class FrontEndUILeaderboard : public KeUIControlBase
{
public:
    static constexpr unsigned int k_NONE = 0xFFFFFFFFu;
    static constexpr unsigned int k_WORLD_ROWS = 150;
    static constexpr unsigned int k_RANKINGS_ASKED = 250;
    static constexpr uint64_t k_RANKINGS_FRESH_SECONDS = 60;
    static constexpr uint64_t k_FRESH_SECONDS = 86400;
    static constexpr float k_GHOST_SPIN = 4.0f;   // radians per second

    // Resources by name (their hashes are looked up when drawn).
    static const char* const k_TEXTURE_NAMES[];
    enum eTexture : unsigned int
    {
        TEX_BACKGROUND = 0,
        TEX_TAB,
        TEX_TAB_PRESSED,
        TEX_FRESH,
        TEX_ID_GOOGLE,
        TEX_ID_IOS,
        TEX_ID_FACEBOOK,
        TEX_GHOST_DOWNLOAD,
        TEX_GHOST_DOWNLOAD_PRESSED,
        TEX_GHOST_LOCAL,
        TEX_GHOST_LOCAL_PRESSED,
        TEX_GHOST_SHOWN,
        TEX_GHOST_DOWNLOADING,
        TEX_CLASS_BADGE,
        TEX_TITLE_STRIPE,
        TEX_COMPLETED_0,
        TEX_COMPLETED_1,
        TEX_COMPLETED_2,
        TEX_COMPLETED_3,
        TEX_COUNT,
    };
    static const char* const k_TEXT_NAMES[];
    enum eText : unsigned int
    {
        TEXT_SINGLE_ROW = 0,
        TEXT_UNREADABLE_NAME,
        TEXT_SIGN_IN_TITLE,
        TEXT_SIGN_IN_GOOGLE,
        TEXT_SIGN_IN_IOS,
        TEXT_SIGN_IN_OTHER,
        TEXT_FRIENDS_TAB,
        TEXT_WORLD_TAB,
        TEXT_TITLE_HEADER,
        TEXT_COUNT,
    };
    static unsigned int TextureHash(eTexture texture);
    static unsigned int TextHash(eText text);

    // Told when the world table was rebuilt and when the player picks the friends table.
    class FriendWorldListener
    {
    public:
        virtual ~FriendWorldListener() {}
        virtual void OnSwitchBetweenWorldAndFriends() = 0;
    };

    // One row.
    struct MenuItem
    {
        KeStringT<char> m_name;            // UTF-8
        std::vector<ProfileId> m_ids;      // in preference order
        float m_time = 0.0f;
        unsigned int m_pictureHash = 0;
        unsigned int m_position = 0;
        unsigned int m_isOwn = 0;
        unsigned int m_isKnownInWorld = 0;
        unsigned int m_isOutsideList = 0;
        float m_freshness = 0.0f;
        unsigned int m_ghostSelectable = 0;
        unsigned char m_classLetter = 0;
        unsigned int m_ghostIcon = 0;
        unsigned int m_ghostPressed = 0;
        unsigned int m_ghostActive = 0;

        KeUIRect m_rowRect;
        KeUIRect m_focusRect;
        KeUIRect m_pictureRect;
        KeUIRect m_pictureUv;
        KeUIRect m_badgeAnchor;
        KeUIRect m_freshRect;
        KeUIRect m_ghostRect;
        KeUIRect m_ghostUv;
        KeUIRect m_classRect;
        unsigned int m_classTexture = 0;
        KeUIFontString m_nameString;
        KeUIFontString m_timeString;
        KeUIFontString m_positionString;
        KeUIFontString m_deltaString;
        KeUIFontString m_classString;
    };
    typedef KeCoreArray<MenuItem> Items;

    FrontEndUILeaderboard();

    void OnUpdate(float dt) override;
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;
    void OnFocusGained(unsigned int index) override;
    void OnTouch(const KeUITouch& touch) override;

    void AddItem(const ProfileId& id, float time, unsigned long long timeStamp, unsigned int ghostFlag,
                 const char* carClass);
    void AddItem(const ProfileId& id, float time, unsigned long long timeStamp, unsigned int ghostFlag, Items& items,
                 unsigned int checkLinked, const char* carClass);
    void AddItem(const KeStringT<char>& name, float time, unsigned int pictureHash, unsigned int isOwn);
    void ClearItems();
    void RefreshWorldRankingTable();
    void CenterOnHighlight();
    void UpdateRequestWorldRankingTable();
    bool GetDownloadingThisProfileGhost(const ProfileId& id) const;

    // The table on show: the world's when chosen, enabled and not empty.
    Items& GetShownItems();
    const Items& GetShownItems() const;
    unsigned int GetShowingWorld() const;
    // "1:23:456", "(+0:01:500)" with sign and brackets; a time that is 0,
    // negative, not finite or too long for its minutes reads "- : - - : - - -".
    static void InternalFormatTime(KeStringT<unsigned short>& out, float time, unsigned int withSign,
                                   unsigned int inBrackets);
    // The texts of a row as drawn: position, name and delta.
    void GetPositionText(const MenuItem& item, KeStringT<unsigned short>& out) const;
    void GetNameText(const MenuItem& item, KeStringT<unsigned short>& out) const;
    void GetDeltaText(unsigned int row, KeStringT<unsigned short>& out) const;
    // Whether rows offer ghost buttons now.
    unsigned int GetOffersGhosts() const;
    float GetRowStep() const { return m_rowStep; }
    const KeUIRect& GetListRect() const { return m_listRect; }
    const KeUIRect& GetTabRect(unsigned int world) const { return world ? m_worldTabRect : m_friendsTabRect; }
    const KeUIFontString& GetTabLabel(unsigned int world) const { return world ? m_worldLabel : m_friendsLabel; }

    // Configured by the owning screen.
    unsigned int m_isChampionship;
    unsigned int m_showWorld;
    unsigned int m_requestWorldRankings;
    unsigned int m_worldEnabled;
    unsigned int m_showUntimedRows;
    unsigned int m_tabAlign;
    unsigned int m_allowGhosts;
    unsigned int m_showTrophy;
    int m_championshipPosition;
    unsigned int m_rallyDescIds[2];
    unsigned int m_allowShare;
    FriendWorldListener* m_pListener;

    Items m_friendsItems;
    Items m_worldItems;
    unsigned int m_numGhostRows;
    unsigned int m_pressedItem;
    unsigned int m_friendsTabPressed;
    unsigned int m_worldTabPressed;
    KeUIScrollBar m_scrollBar;

    // Layout properties.
    unsigned int m_rowHeight;
    unsigned int m_posFont;
    Colour m_highlight;
    unsigned int m_hasTitle;
    unsigned int m_hasBorder;
    unsigned int m_rallyFont;
    unsigned int m_titleText;
    float m_rowAlpha;
    float m_titleAlpha;
    float m_titleSize;
    float m_descSize;
    unsigned int m_noBackground;
    unsigned int m_center;
    unsigned int m_showDelta;
    float m_tile;
    float m_backgroundAlpha;
    unsigned int m_descFlags[2];

    // Children of the social and share strips (null when missing).
    KeUIControlBase* m_pFacebook;
    KeUIControlBase* m_pGooglePlus;
    KeUIControlBase* m_pPostFacebook;
    KeUIControlBase* m_pShareKamcord;

    float m_usedHeight;

private:
    void UpdateStrips(KeUIRect& ioRect, unsigned int place);
    // What every row's ghost state reads of the save, once a frame.
    struct GhostFrame
    {
        GameSaveData* m_pSave = nullptr;
        const GameSaveDataStage* m_pStage = nullptr;
        unsigned int m_signedIn = 0;
    };
    GhostFrame GetGhostFrame() const;
    static constexpr unsigned int k_GHOST_ICONS = TEX_GHOST_DOWNLOADING - TEX_GHOST_DOWNLOAD + 1;
    struct RowLookups
    {
        const KeUIResourceFont* m_pFont = nullptr;
        const KeUIResourceFont* m_pPosFont = nullptr;
        const KeUIManager::TextureEntry* m_pDefaultPicture = nullptr;
        const KeUIManager::TextureEntry* m_pFresh = nullptr;
        const KeUIManager::TextureEntry* m_pDownload = nullptr;
        const KeUIManager::TextureEntry* m_pBadge = nullptr;
        // The ghost icons, from TEX_GHOST_DOWNLOAD on.
        unsigned int m_ghostIconHashes[k_GHOST_ICONS] = {};
        const KeUIManager::TextureEntry* m_pGhostIcons[k_GHOST_ICONS] = {};
        GhostFrame m_ghost;
    };
    void LayOutRow(unsigned int index, MenuItem& item, float P, float N, float T, unsigned int offersGhosts,
                   const RowLookups& lookups);
    void SetGhostState(MenuItem& item, const GhostFrame& frame);
    void ChooseGhost(MenuItem& item);
    void SwitchTable(unsigned int world);
    void RenderRow(const MenuItem& item, unsigned int index, unsigned int count);
    void RenderTitle();
    void InsertId(MenuItem& item, const ProfileId& id) const;

    float m_tabSize[2];
    float m_timeWidth;
    float m_rowScale;
    float m_rowStep;
    float m_ghostPhase;
    float m_tabPhase;
    KeUIRect m_contentRect;
    KeUIRect m_listRect;
    KeUIRect m_friendsTabRect;
    KeUIRect m_worldTabRect;
    KeUIRect m_socialRect;
    KeUIRect m_shareRect;
    unsigned int m_socialShown;
    unsigned int m_shareShown;
    float m_descHeights[2];
    KeUIFontString m_friendsLabel;
    KeUIFontString m_worldLabel;
    KeUIFontString m_descStrings[2];
    KeUIFontString m_headerString;
    KeUIFontString m_titleString;
};

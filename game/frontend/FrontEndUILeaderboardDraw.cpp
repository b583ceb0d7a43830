// The leaderboard panel's layout, drawing, scrolling, touch and focus; its rows
// and requests are in FrontEndUILeaderboard.cpp.
#include "game/frontend/FrontEndUILeaderboard.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIRenderer.h"
#include "engine/ui/KeUIResourceControlSetup.h"
#include "engine/ui/KeUIResourceFont.h"
#include "engine/ui/KeUITransform.h"
#include "game/frontend/FrontEndUICarClass.h"
#include "game/frontend/FrontEndUIPanelRows.h"
#include "game/online/GameLeaderboardManager.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace
{
// One full turn in radians; both spinner phases wrap at it.
constexpr float k_twoPi = 6.28318530718f;

// Gives null when the UI manager does not exist or has no such texture, so callers test the result
// before reading sizes or UVs from it.
const KeUIManager::TextureEntry* Texture(unsigned int hash)
{
    return g_pKeUIManager ? g_pKeUIManager->GetTexture(hash) : nullptr;
}

KeUIRect UvOf(const KeUIManager::TextureEntry& entry)
{
    return KeUIRect(entry.m_fLeft, entry.m_fTop, entry.m_fRight - entry.m_fLeft, entry.m_fBottom - entry.m_fTop);
}

// Halves go up, whatever the sign: 2.5 gives 3 and -2.5 gives -2.
float Round(float v)
{
    return std::floor(v + 0.5f);
}

// Rect clipped to clip (empty when wholly outside).
KeUIRect Clipped(const KeUIRect& rect, const KeUIRect& clip)
{
    // A rect at y 90, 40 high, in a clip from 0 to 100 comes back 10 high. When nothing overlaps,
    // the rect's own corner is kept with zero size, so callers test width or height rather than
    // position.
    const float x0 = std::fmax(rect.x, clip.x);
    const float y0 = std::fmax(rect.y, clip.y);
    const float x1 = std::fmin(rect.x + rect.width, clip.x + clip.width);
    const float y1 = std::fmin(rect.y + rect.height, clip.y + clip.height);
    return x1 > x0 && y1 > y0 ? KeUIRect(x0, y0, x1 - x0, y1 - y0) : KeUIRect(rect.x, rect.y, 0.0f, 0.0f);
}

// Multiplies channel by channel, alpha included, so the panel's fade carries into the tinted
// colour.
KeUIControlBase::Colour Times(const KeUIControlBase::Colour& a, const KeUIControlBase::Colour& b)
{
    return KeUIControlBase::Colour(a.c[0] * b.c[0], a.c[1] * b.c[1], a.c[2] * b.c[2], a.c[3] * b.c[3]);
}

// The matrix that turns a quad by angle about its centre under world.
KeMatrix4 Spun(const KeMatrix4& world, const KeUIRect& rect, float angle)
{
    // The pivot is the quad's centre and the position stays zero, so the quad turns in place. The
    // spin comes first in the product because the rect is given in the panel's own space, before
    // world moves it.
    KeUITransform spin;
    spin.m_fPivotX = rect.x + rect.width * 0.5f;
    spin.m_fPivotY = rect.y + rect.height * 0.5f;
    spin.m_fPositionX = 0.0f;
    spin.m_fPositionY = 0.0f;
    spin.m_fRotation = angle;
    return spin.GetMatrix() * world;
}
}  // namespace

void FrontEndUILeaderboard::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlBase::OnCreate(setup);
    // The panel's own font is the starting value, so a layout without "posfont" draws the
    // positions like the other texts.
    m_posFont = m_uFontHash;
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        const KeUIResourceControlSetup::Property& property = setup.m_pProperties[i];
        // sscanf and strcasecmp below need a real string, so a null value is replaced before any
        // parsing.
        const char* value = property.m_pValue ? property.m_pValue : "";
        int n = 0;
        float f = 0.0f;
        // %i also takes hex and octal, so "0x10" reads as 16 and "010" as 8, and trailing text is
        // ignored. %f accepts "nan" and "inf", which the isfinite test turns away before they can
        // reach the layout.
        const bool isInt = std::sscanf(value, "%i", &n) == 1;
        const bool isFloat = std::sscanf(value, "%f", &f) == 1 && std::isfinite(f);
        const KeStringT<char>& key = property.m_key;
        // A known key whose value fails its type or range test falls through the rest of the chain
        // and is dropped, so the member keeps the value it had. A row height must lie in 1 to
        // 9999.
        if (key.Compare("rowheight") && isInt && n > 0 && n < 10000)
            m_rowHeight = unsigned(n);
        else if (key.Compare("posfont"))
            m_posFont = HashValue(property.m_pValue);
        else if (key.Compare("highlight"))
            ConvertColour(m_highlight, value);
        else if (key.Compare("hasrally_title") && isInt)
            m_hasTitle = unsigned(n);
        else if (key.Compare("has_border") && isInt)
            m_hasBorder = unsigned(n);
        else if (key.Compare("rally_font"))
            m_rallyFont = HashValue(property.m_pValue);
        else if (key.Compare("title_text"))
            m_titleText = HashValue(property.m_pValue);
        else if (key.Compare("row_alpha") && isFloat)
            m_rowAlpha = f;
        else if (key.Compare("title_alpha") && isFloat)
            m_titleAlpha = f;
        else if (key.Compare("title_size") && isFloat && f >= 0.0f && f < 10000.0f)
            m_titleSize = f;
        else if (key.Compare("rally_desc_size") && isFloat && f >= 0.0f && f < 10000.0f)
            m_descSize = f;
        else if (key.Compare("no_bg") && isInt)
            m_noBackground = unsigned(n);
        else if (key.Compare("center") && isInt)
            m_center = unsigned(n);
        else if (key.Compare("show_delta") && isInt)
            m_showDelta = unsigned(n);
        else if (key.Compare("tile") && isFloat && f < 10000.0f)
            m_tile = f;
        else if (key.Compare("bga") && isInt)
            m_backgroundAlpha = float(n) / 255.0f;
        else
        {
            // The description keys carry their index in the name, so both spellings are built for
            // 0 and 1 and compared. A value other than "center", in any case, selects flag 8; the
            // flag is later ORed into the font string's flags.
            for (unsigned int d = 0; d < 2; ++d)
            {
                char name[32];
                std::snprintf(name, sizeof(name), "rally_desc_%u", d);
                if (key.Compare(name))
                    m_rallyDescIds[d] = HashValue(property.m_pValue);
                std::snprintf(name, sizeof(name), "rally_desc_align_%u", d);
                if (key.Compare(name))
                    m_descFlags[d] = strcasecmp(value, "center") == 0 ? 2u : 8u;
            }
        }
    }
    // Any of these may be null, and UpdateStrips checks them before use.
    m_pFacebook = FindFirstDecendantByName("facebook");
    m_pGooglePlus = FindFirstDecendantByName("googleplus");
    m_pPostFacebook = FindFirstDecendantByName("post_facebook");
    m_pShareKamcord = FindFirstDecendantByName("share_kamcord");
    if (!g_pKeUIManager)
        return;
    // Texture and font entries are read through pointers into the manager, so the lock is held
    // until the sizes are copied out.
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    if (const KeUIManager::TextureEntry* tab = Texture(TextureHash(TEX_TAB)))
    {
        // Tabs take the size of their texture; if it is not loaded now, the earlier size stays.
        m_tabSize[0] = float(tab->m_uWidth);
        m_tabSize[1] = float(tab->m_uHeight);
    }
    const KeUIResourceFont* font = g_pKeUIManager->GetFont(m_uFontHash);
    // The time column is 5.25 ems wide, so an em size of 20 gives 105 units; 90 is used when the
    // font is missing.
    m_timeWidth = font ? 5.25f * float(font->m_uEmSize) : 90.0f;
}

// Decides which social and share buttons show and cuts their strips off the bottom of ioRect,
// social first, so the share strip lies above it. OnUpdate calls it twice a frame: with place 0 on
// a copy, just to learn the height, then with place 1 on the list rect to move the buttons too.
void FrontEndUILeaderboard::UpdateStrips(KeUIRect& ioRect, unsigned int place)
{
    m_socialShown = 0;
    m_shareShown = 0;
    GameSaveData* save = CurrentSaveData();
    // Touch state is reset on a change of visibility alone. This runs twice in every update, so
    // resetting without the test would disturb a button while it is being pressed.
    auto show = [](KeUIControlBase* child, unsigned int shown) {
        if (!child || child->m_uVisible == shown)
            return;
        child->m_uVisible = shown;
        child->ResetTouch();
    };
    // Returns 1 when a strip was cut and 0, with ioRect untouched, when neither child is visible
    // or the reference is null. The reference supplies the button size even if it is hidden
    // itself.
    auto placeStrip = [&](KeUIControlBase* first, KeUIControlBase* second, KeUIControlBase* reference, float scale,
                          KeUIRect& outStrip) {
        const unsigned int count = (first && first->m_uVisible ? 1u : 0u) + (second && second->m_uVisible ? 1u : 0u);
        if (!count || !reference)
            return 0u;
        // Rounded up to whole units: a reference 50 high at scale 1.25 gives a strip of 63.
        const float height = std::ceil(reference->m_rect.height * scale);
        outStrip = KeUIRect(ioRect.x, ioRect.y + ioRect.height - height, ioRect.width, height);
        ioRect.height -= height;
        if (!place)
            return 1u;
        const float w = reference->m_rect.width;
        // One button is centred in the panel and two are centred in a half each, all shifted by 2.
        // With a panel 600 wide and buttons of 100, one sits at 252, two at 102 and 402.
        float x = count == 1 ? (m_rect.width - w) * 0.5f + 2.0f : (m_rect.width * 0.5f - w) * 0.5f + 2.0f;
        for (KeUIControlBase* child : {first, second})
        {
            // A hidden child is passed over without advancing x, so the visible one keeps the
            // centred place worked out for a single button.
            if (!child || !child->m_uVisible)
                continue;
            // The transform's fields are written directly, so it has to be marked dirty by hand.
            // Vertically the button is centred in the strip: 50 in 63 leaves 6.5 above it.
            child->m_localTransform.m_fPositionX = x;
            child->m_localTransform.m_fPositionY = outStrip.y + (height - reference->m_rect.height) * 0.5f;
            child->m_localTransform.m_uDirty = 1;
            x += m_rect.width * 0.5f;
        }
        return 1u;
    };
    // The social strip needs both children in the layout; with either missing it takes no height.
    if (m_pFacebook && m_pGooglePlus)
    {
        // The sign-in button shows while the save has no Facebook sign-in, and also when there is
        // no save at all.
        show(m_pFacebook, save && save->GetIsSaveSignedIn(ProfileIdType::FACEBOOK) ? 0u : 1u);
        show(m_pGooglePlus, 0);
        m_socialShown = placeStrip(m_pGooglePlus, m_pFacebook, m_pFacebook, 1.25f, m_socialRect);
    }
    // Sharing is offered by no screen, so its strip stays hidden.
    show(m_pShareKamcord, 0);
    // Posting is the reverse case: it needs the screen's permission, a save and a Facebook
    // sign-in.
    show(m_pPostFacebook, m_allowShare && save && save->GetIsSaveSignedIn(ProfileIdType::FACEBOOK) ? 1u : 0u);
    m_shareShown = placeStrip(m_pShareKamcord, m_pPostFacebook, m_pShareKamcord, 1.1f, m_shareRect);
}

// Lays the panel out from the outside in: header, strips, list, tabs, scroll bar, then rows. Later
// steps read the rects of earlier ones, and OnRender, OnTouch and OnFocusGained work from the
// rects left here, so the order matters.
void FrontEndUILeaderboard::OnUpdate(float dt)
{
    KeUIControlBase::OnUpdate(dt);
    // Focus areas are collected anew in each update; those of the last frame would point at rows
    // that have moved or gone.
    ClearFocusSubAABBs();
    m_usedHeight = 0.0f;
    if (!g_pGameSaveDataManager || !g_pKeUIManager)
        return;
    m_scrollBar.Update(dt);
    // Done before the table is picked, because GetShownItems shows the world table only while it
    // has rows, and a change made here must count in this frame.
    UpdateRequestWorldRankingTable();
    Items& items = GetShownItems();
    const unsigned int count = items.GetCount();
    // A lone row is drawn 15 percent taller: a row height of 50 becomes 57.5, rounded up to 58. An
    // empty table leaves the last scale in place.
    if (count)
        m_rowScale = count == 1 ? 1.15f : 1.0f;
    m_rowStep = std::ceil(float(m_rowHeight) * m_rowScale);
    // P is the width of the position column, one row step, or 0 for a single row, which has no
    // rank to compare. N adds a square picture and a gap of 3. With a step of 50, P is 50 and N is
    // 103.
    const float P = count > 1 ? m_rowStep : 0.0f;
    const float N = P + m_rowStep + 3.0f;
    const float T = m_timeWidth;
    // Wrapped to one turn so the float stays small and keeps its precision however long the panel
    // is open.
    m_ghostPhase = std::fmod(m_ghostPhase + k_GHOST_SPIN * dt, k_twoPi);
    // The tabs register with a null user value, which is how OnFocusGained tells them from rows.
    // Their rects are still those of the previous update, since the tabs are placed further down.
    if (m_worldEnabled)
    {
        AddFocusSubAABB(CalculateFocusAABB(m_friendsTabRect), CalculateFocusAABB(m_friendsTabRect), nullptr);
        AddFocusSubAABB(CalculateFocusAABB(m_worldTabRect), CalculateFocusAABB(m_worldTabRect), nullptr);
    }

    // Held to the end of the update, because fonts and texture entries are passed on by pointer to
    // every row.
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    const KeUIResourceFont* font = g_pKeUIManager->GetFont(m_uFontHash);
    const KeMatrix4& matrix = GetWorldMatrix();
    // The title band and description lines.
    m_contentRect = m_rect;
    // Collects the height above the list: the title band if there is one, plus the descriptions
    // that have a text.
    float header = m_hasTitle ? m_titleSize : 0.0f;
    for (unsigned int d = 0; d < 2; ++d)
    {
        m_descHeights[d] = 0.0f;
        if (!m_rallyDescIds[d])
            continue;
        // The line starts at the layout's size and grows when the text is taller. The extra 10
        // gives back the 5 that Shrink took at the top and at the bottom, so a text 60 high needs
        // 70.
        m_descHeights[d] = m_descSize;
        if (font)
        {
            KeUIRect text(0.0f, 0.0f, m_rect.width, m_descSize);
            text.Shrink(20.0f, 5.0f);
            // This pass is for the height; OnRender sets the same string again with the rect it is
            // drawn in.
            m_descStrings[d].Update(font, matrix, g_pKeUIManager->GetString(m_rallyDescIds[d]), float(font->m_uEmSize),
                                    text, 0xA0u | m_descFlags[d], 0.0f, 1, nullptr);
            m_descHeights[d] = std::fmax(m_descSize, m_descStrings[d].m_rect.height + 10.0f);
        }
        header += m_descHeights[d];
    }
    // The strips' height depends on which buttons show, so it is measured on a copy first. The
    // centring below needs the total before anything can be placed.
    KeUIRect measure = m_rect;
    UpdateStrips(measure, 0);
    const float total = header + m_rowStep * float(count) + (m_rect.height - measure.height);
    // Content that fits is shrunk to its own height and centred: 400 in a panel of 600 starts 100
    // lower. Taller content uses the whole panel and scrolls.
    if (m_center && total < m_rect.height)
    {
        m_contentRect.y += (m_rect.height - total) * 0.5f;
        m_contentRect.height = total;
    }
    m_listRect = m_contentRect;
    const float taken = header;
    m_listRect.y += taken;
    m_listRect.height -= taken;
    // m_usedHeight adds up the header, the strips and, further down, all rows including those
    // scrolled out of sight, so it can exceed the panel's height.
    m_usedHeight += taken;
    const float before = m_listRect.height;
    // The placing call comes after the centring, so the buttons follow the content's final
    // position. What remains of m_listRect is the window the rows scroll in.
    UpdateStrips(m_listRect, 1);
    m_usedHeight += before - m_listRect.height;
    // Without a font the tabs and rows are not laid out, and they keep their rects from the last
    // update that had one.
    if (!font)
        return;
    const float size = float(font->m_uEmSize);

    // Tabs at the top right of the content.
    m_worldTabRect = KeUIRect(m_contentRect.x + m_contentRect.width - 5.0f - m_tabSize[0], m_contentRect.y, m_tabSize[0],
                              m_tabSize[1]);
    m_friendsTabRect = m_worldTabRect;
    m_friendsTabRect.x -= m_tabSize[0] + 5.0f;
    // Bit 256 puts the tabs at the bottom of the title band, 128 in its middle, neither at the
    // top; 256 wins if both are set. A title of 60 and tabs of 40 give a drop of 20, 10 or 0.
    const float drop = (m_tabAlign & 256u) ? m_titleSize - m_tabSize[1]
                       : (m_tabAlign & 128u) ? (m_titleSize - m_tabSize[1]) * 0.5f
                                             : 0.0f;
    m_worldTabRect.y += drop;
    m_friendsTabRect.y += drop;
    for (unsigned int world = 0; world < 2; ++world)
    {
        KeUIRect label = GetTabRect(world);
        label.Scale(0.65f, 0.65f);
        (world ? m_worldLabel : m_friendsLabel)
            .Update(font, matrix, g_pKeUIManager->GetString(TextHash(world ? TEXT_WORLD_TAB : TEXT_FRIENDS_TAB)), size,
                    label, 0x2B2u, 0.0f, 1, nullptr);
    }
    // The tab spinner makes one turn a second.
    m_tabPhase = std::fmod(m_tabPhase + k_twoPi * dt, k_twoPi);

    // Rows and scrolling.
    m_usedHeight += m_rowStep * float(count);
    // The part of the table that does not fit: 20 rows of 50 in a list of 400 leave 600 to scroll.
    // At 0 or less the bar is reset, so a table that became short does not keep an old offset.
    const float maxScroll = m_rowStep * float(count) - m_listRect.height;
    if (maxScroll <= 0.0f)
        m_scrollBar.Reset();
    else
    {
        // The bar gets the full list rect first, then the list is narrowed to what the bar leaves.
        // This has to precede LayOutRow, which aligns times, badges and ghost buttons to the
        // list's right edge.
        m_scrollBar.SetFromRect(m_listRect);
        m_scrollBar.SetMaxScroll(maxScroll);
        m_listRect.width = m_scrollBar.GetContentRect().width;
    }
    // What every row looks up, once a frame rather than once a row.
    RowLookups lookups;
    lookups.m_pFont = font;
    lookups.m_pPosFont = g_pKeUIManager->GetFont(m_posFont);
    // Falling back to the panel font keeps m_pPosFont from being null for the rows.
    if (!lookups.m_pPosFont)
        lookups.m_pPosFont = font;
    lookups.m_pDefaultPicture = Texture(Profile::k_DEFAULT_PICTURE);
    lookups.m_pFresh = Texture(TextureHash(TEX_FRESH));
    lookups.m_pDownload = Texture(TextureHash(TEX_GHOST_DOWNLOAD));
    lookups.m_pBadge = Texture(TextureHash(TEX_CLASS_BADGE));
    const unsigned int offersGhosts = GetOffersGhosts();
    // The ghost icons and the save's ghost state are fetched only when rows offer ghosts;
    // otherwise the lookups stay null and LayOutRow does not read them.
    if (offersGhosts)
    {
        for (unsigned int t = 0; t < k_GHOST_ICONS; ++t)
        {
            lookups.m_ghostIconHashes[t] = TextureHash(eTexture(TEX_GHOST_DOWNLOAD + t));
            lookups.m_pGhostIcons[t] = Texture(lookups.m_ghostIconHashes[t]);
        }
        lookups.m_ghost = GetGhostFrame();
    }
    for (unsigned int i = 0; i < count; ++i)
        LayOutRow(i, items[i], P, N, T, offersGhosts, lookups);
    // The panel takes focus only while it has an area to offer: a tab, a row that scrolls or a
    // ghost button.
    m_uFocusable = m_focusRegions.GetCount() > 0 ? 1u : 0u;
}

// Works out one row's rects and texts for RenderRow and OnTouch. Space at the right end is handed
// out from the edge inwards through reserved: ghost button, class badge, then time and delta. The
// caller holds the resource lock and has settled the list rect and scroll offset.
void FrontEndUILeaderboard::LayOutRow(unsigned int i, MenuItem& item, float P, float N, float T,
                                      unsigned int offersGhosts, const RowLookups& lookups)
{
    const Items& items = GetShownItems();
    const unsigned int count = items.GetCount();
    const KeMatrix4& matrix = GetWorldMatrix();
    const KeUIResourceFont* font = lookups.m_pFont;
    const KeUIResourceFont* posFont = lookups.m_pPosFont;
    const float step = m_rowStep;
    // With the list at y 100, a step of 50 and a scroll offset of 120, row 3 lies at 100 + 150 -
    // 120 = 130.
    const KeUIRect row(m_listRect.x, m_listRect.y + step * float(i) - m_scrollBar.GetScrollOffset(), m_listRect.width,
                       step);
    // The focus rect is not clipped, so a row outside the list still has a position that
    // OnFocusGained can scroll to. The row rect is the visible part, and the texts are clipped to
    // it.
    item.m_focusRect = row;
    item.m_rowRect = Clipped(row, m_listRect);
    const KeUIRect* clip = &item.m_rowRect;
    // A row scrolled out of the list draws nothing and cannot be pressed, so
    // its picture, marks, ghost button and texts wait until it shows again: a
    // long table works out only the rows on screen. Its focus area stays.
    const bool shown = item.m_rowRect.height > 0.0f;
    // Emptied before any test, so a part that is not laid out this time, be it out of view or
    // without its texture, has zero width, which RenderRow reads as nothing to draw.
    item.m_pictureRect = KeUIRect();
    item.m_pictureUv = KeUIRect();
    item.m_freshRect = KeUIRect();
    item.m_classRect = KeUIRect();
    item.m_classTexture = TextureHash(TEX_CLASS_BADGE);
    KeStringT<unsigned short> text;
    const float size = float(font->m_uEmSize);
    if (shown)
    {
        // Picture, at its own aspect, one unit in.
        const KeUIManager::TextureEntry* picture = Texture(item.m_pictureHash);
        // RenderRow makes the same fallback choice again; the two must agree, because the UVs
        // stored here belong to the chosen entry.
        if (!picture)
            picture = lookups.m_pDefaultPicture;
        if (picture && picture->m_uHeight)
        {
            // The height is fixed and the width follows the texture: 128 by 64 at a step of 50
            // gives 100 by 50, then 98 by 48 after the shrink.
            item.m_pictureRect =
                KeUIRect(row.x + P, row.y, step * float(picture->m_uWidth) / float(picture->m_uHeight), step);
            item.m_pictureRect.Shrink(1.0f, 1.0f);
            item.m_pictureUv = UvOf(*picture);
            // Trims the rect and its UVs together, so a picture half scrolled out is cut off
            // rather than squashed.
            ClipAgainstRect(item.m_pictureRect, item.m_pictureUv, m_listRect);
        }
        // The id badges start at the right end of the square picture cell. With a step of 50, B is
        // 22 and the anchor begins 31 from the cell's left; the shrink then leaves it 20 wide.
        const float B = 0.44f * step;
        item.m_badgeAnchor = KeUIRect(row.x + P + step - B + 3.0f, row.y, B, step);
        item.m_badgeAnchor.Shrink(1.0f, 1.0f);

        GetPositionText(item, text);
        if (posFont)
            item.m_positionString.Update(posFont, matrix, text, float(posFont->m_uEmSize),
                                         KeUIRect(row.x, row.y, P, step), 0x92u, 0.0f, 1, clip);
        if (const KeUIManager::TextureEntry* fresh = lookups.m_pFresh)
        {
            if (fresh->m_uHeight)
            {
                // The mark starts at the middle of the position column, is scaled to 0.6 and is
                // rounded to whole units.
                KeUIRect mark(row.x + P * 0.5f, row.y, step * float(fresh->m_uWidth) / float(fresh->m_uHeight),
                              step);
                mark.Scale(0.6f, 0.6f);
                mark.y += 1.0f;
                mark.x = Round(mark.x);
                mark.y = Round(mark.y);
                item.m_freshRect = Clipped(mark, m_listRect);
            }
        }
        GetNameText(item, text);
        // The name gets what lies between its start and the time column: for a row of 600 with N
        // 103 and T 105 that is 600 - 113 - 105 - 10 = 372.
        item.m_nameString.Update(font, matrix, text, size,
                                 KeUIRect(row.x + N + 10.0f, row.y, row.width - (N + 10.0f) - T - 10.0f, step),
                                 0x2B1u, 0.0f, 1, clip);
    }

    // Cells reserved at the row's right end: the ghost button, then the class badge.
    float reserved = 0.0f;
    item.m_ghostRect = KeUIRect();
    item.m_ghostUv = KeUIRect();
    if (offersGhosts && shown)
    {
        SetGhostState(item, lookups.m_ghost);
        const KeUIManager::TextureEntry* download = lookups.m_pDownload;
        const KeUIManager::TextureEntry* icon = nullptr;
        // The row stores its icon as a hash, which is matched with the entries fetched once this
        // frame. A hash of 0 or one outside the ghost set leaves icon null, and the row gets no
        // button.
        for (unsigned int t = 0; t < k_GHOST_ICONS && item.m_ghostIcon; ++t)
            if (item.m_ghostIcon == lookups.m_ghostIconHashes[t])
                icon = lookups.m_pGhostIcons[t];
        if (download && icon)
        {
            // The button has the download texture's size whichever icon it shows, so it does not
            // jump when the state changes; just the UVs come from the icon. With the list's right
            // edge at 600, a step of 50 and a texture of 40, the cell starts at 544 and the button
            // at 549.
            const float cellX = m_listRect.x + m_listRect.width - 6.0f - step;
            KeUIRect button(Round(cellX + (step - float(download->m_uWidth)) * 0.5f),
                            Round(row.y + (step - float(download->m_uHeight)) * 0.5f), float(download->m_uWidth),
                            float(download->m_uHeight));
            item.m_ghostUv = UvOf(*icon);
            ClipAgainstRect(button, item.m_ghostUv, m_listRect);
            item.m_ghostRect = button;
            // The next cell starts left of this one: 56 units are now taken at a step of 50.
            reserved += step + 6.0f;
        }
    }
    else if (!offersGhosts)
    {
        // Cleared only when the table offers no ghosts. A row merely scrolled out keeps its icon
        // and state until it is laid out again.
        item.m_ghostIcon = 0;
        item.m_ghostActive = 0;
    }
    const KeUIManager::TextureEntry* badge = lookups.m_pBadge;
    // A class is shown just for rows with a real time. Its cell follows the reserved space, so it
    // moves to the right edge when there is no ghost button.
    if (shown && item.m_classLetter && item.m_time > 0.0f && badge)
    {
        const float cellX = m_listRect.x + m_listRect.width - reserved - step;
        item.m_classRect = KeUIRect(Round(cellX + (step - float(badge->m_uWidth)) * 0.5f + 3.0f),
                                    Round(row.y + (step - float(badge->m_uHeight)) * 0.5f), float(badge->m_uWidth),
                                    float(badge->m_uHeight));
        KeStringT<unsigned short> letter;
        letter.Sprintf("%c", char(item.m_classLetter));
        KeUIRect letterRect = item.m_classRect;
        letterRect.x -= 1.0f;
        letterRect.y -= 2.0f;
        item.m_classString.Update(font, matrix, letter, size, letterRect, 0x282u, 0.0f, 1, clip);
        reserved += step;
    }
    if (shown)
    {
        InternalFormatTime(text, item.m_time, 0, 0);
        // The time ends 10 left of the reserved cells: in a row of 600 with 106 reserved and T 105
        // it starts at 379. The delta column ends where the time starts and is one em wider, which
        // leaves room for its sign and brackets.
        const KeUIRect time(row.x + row.width - 10.0f - reserved - T, row.y, T, step);
        item.m_timeString.Update(font, matrix, text, size, time, 0x94u, 0.0f, 1, clip);
        GetDeltaText(i, text);
        item.m_deltaString.Update(font, matrix, text, size, KeUIRect(time.x - T - size, row.y, T + size, step),
                                  0x94u, 0.0f, 1, clip);
    }

    // A row takes focus if the list scrolls, even when the row is out of view, or if it has a
    // ghost button in a table of several rows. The button then stands in for the row as the second
    // area. The user value is i + 1, because 0 marks the tabs.
    const bool ghost = item.m_ghostRect.width > 0.0f && count > 1;
    const bool scrolls = m_rowStep * float(count) > m_listRect.height;
    if (scrolls || ghost)
        AddFocusSubAABB(CalculateFocusAABB(item.m_focusRect),
                        CalculateFocusAABB(ghost ? item.m_ghostRect : item.m_focusRect),
                        reinterpret_cast<void*>(uintptr_t(i + 1)));
}

// Draws what LayOutRow prepared, back to front: background, picture, id badges, mark, ghost, class
// badge, texts and edge lines. Zero-sized parts are skipped.
void FrontEndUILeaderboard::RenderRow(const MenuItem& item, unsigned int i, unsigned int count)
{
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    const Colour& colour = m_finalColour;
    if (item.m_rowRect.height <= 0.0f)
        return;
    Colour background(0.0f, 0.0f, 0.0f, 1.0f);
    // In a table of one row there is nothing to stand out from, so neither tint applies. The own
    // row's tint wins over the one for players known in the world table.
    const bool highlighted = item.m_isOwn && count > 1;
    if (highlighted)
        background = m_highlight;
    else if (item.m_isKnownInWorld && count > 1)
        background = Colour(0.75f, 0.75f, 0.75f, 1.0f);
    background = Times(background, colour);
    // The highlight keeps its own alpha; m_rowAlpha thins out the other rows only.
    if (!highlighted)
        background.c[3] *= m_rowAlpha;
    renderer.RenderQuad(matrix, item.m_rowRect, background, nullptr);
    if (item.m_pictureRect.width > 0.0f)
    {
        const unsigned int picture = Texture(item.m_pictureHash) ? item.m_pictureHash : Profile::k_DEFAULT_PICTURE;
        renderer.RenderQuad(matrix, item.m_pictureRect, colour, picture, &item.m_pictureUv, nullptr);
    }
    // One badge per kind of id, right to left from the anchor.
    const KeUIRect& anchor = item.m_badgeAnchor;
    const float w = anchor.width;
    float x = anchor.x;
    // One bit per kind: a second id of a kind already drawn is skipped. The ids are in preference
    // order, so the preferred one lands nearest the right. Every id needs a valid type pointer
    // here.
    unsigned int drawn = 0;
    const ProfileIdType* kinds[3] = {&ProfileIdType::GOOGLE, ProfileIdType::PLATFORM, &ProfileIdType::FACEBOOK};
    const eTexture badges[3] = {TEX_ID_GOOGLE, TEX_ID_IOS, TEX_ID_FACEBOOK};
    for (const ProfileId& id : item.m_ids)
    {
        for (unsigned int k = 0; k < 3; ++k)
        {
            if (id.m_pType->GetHash() != kinds[k]->GetHash() || (drawn & (1u << k)))
                continue;
            drawn |= 1u << k;
            // The square hangs a tenth of its size below the anchor: with w 20 it reaches 2 units
            // lower. Each further badge moves 14 left, so neighbours overlap by 6.
            KeUIRect square(x, anchor.y + anchor.height - 0.9f * w, w, w);
            KeUIRect uv(0.0f, 0.0f, 1.0f, 1.0f);
            ClipAgainstRect(square, uv, m_listRect);
            renderer.RenderQuad(matrix, square, colour, TextureHash(badges[k]), &uv, nullptr);
            x -= 0.7f * w;
        }
    }
    if (item.m_freshness > 0.0f && item.m_freshRect.width > 0.0f)
    {
        Colour fresh = colour;
        // Freshness scales the alpha, so the mark fades out as the value falls towards 0.
        fresh.c[3] *= item.m_freshness;
        renderer.RenderQuad(matrix, item.m_freshRect, fresh, TextureHash(TEX_FRESH), nullptr, nullptr);
    }
    if (item.m_ghostRect.width > 0.0f && item.m_ghostSelectable && item.m_ghostActive)
    {
        // An index of 0 or more means the manager is working through ghost candidates. Meanwhile
        // the ghost buttons disappear, except on the row being fetched, which spins.
        const bool walking = g_pGameLeaderboardManager && g_pGameLeaderboardManager->m_ghostCandidateIndex >= 0;
        bool downloading = false;
        for (const ProfileId& id : item.m_ids)
            downloading = downloading || (walking && GetDownloadingThisProfileGhost(id));
        if (!walking || downloading)
        {
            // Scaling is done on a copy, so the larger icon does not enlarge the rect that OnTouch
            // uses.
            KeUIRect icon = item.m_ghostRect;
            if (item.m_ghostIcon == TextureHash(TEX_GHOST_DOWNLOADING))
                icon.Scale(3.0f, 3.0f);
            else if (item.m_ghostIcon == TextureHash(TEX_GHOST_SHOWN))
                icon.Scale(2.0f, 2.0f);
            const KeMatrix4 spun = downloading ? Spun(matrix, icon, m_ghostPhase) : matrix;
            renderer.RenderQuad(spun, icon, colour, item.m_ghostIcon, &item.m_ghostUv, nullptr);
        }
    }
    if (item.m_classRect.width > 0.0f)
    {
        Colour badge = FrontEndUICarClass::GetColour(char(item.m_classLetter));
        // The class colour supplies the tint, the panel the alpha, so the badge fades together
        // with the rest.
        badge.c[3] = colour.c[3];
        renderer.RenderQuad(matrix, item.m_classRect, badge, item.m_classTexture, nullptr, nullptr);
        renderer.RenderFont(item.m_classString, colour, 0);
    }
    renderer.RenderFont(item.m_nameString, colour, 0);
    renderer.RenderFont(item.m_timeString, colour, 0);
    renderer.RenderFont(item.m_positionString, colour, 0);
    if (m_showDelta)
        renderer.RenderFont(item.m_deltaString, Colour(0.92f, 0.28f, 0.28f, colour.c[3]), 0);
    const Colour line(0.0f, 0.0f, 0.0f, 0.3f * colour.c[3]);
    const KeUIRect& r = item.m_rowRect;
    // A row clipped to less than one unit gets lines no thicker than itself, which keeps them
    // inside the visible part.
    const float h = std::fmin(1.0f, r.height);
    renderer.RenderQuad(matrix, KeUIRect(r.x, r.y, r.width, h), line, nullptr);
    renderer.RenderQuad(matrix, KeUIRect(r.x, r.y + r.height - h, r.width, h), line, nullptr);
    (void)i;
}

// Draws the band, stripe, trophy and texts at the top of the content. It lays its strings out
// while drawing, since the room for them depends on whether a trophy shows.
void FrontEndUILeaderboard::RenderTitle()
{
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    const Colour& colour = m_finalColour;
    const KeUIRect band(m_contentRect.x, m_contentRect.y, m_contentRect.width, m_titleSize);
    renderer.RenderQuad(matrix, band, Colour(0.0f, 0.0f, 0.0f, m_titleAlpha * colour.c[3]), nullptr);
    if (const KeUIManager::TextureEntry* stripe = Texture(TextureHash(TEX_TITLE_STRIPE)))
    {
        if (stripe->m_uHeight)
        {
            // One unit short of the band, leaving room for the top line; the width follows the
            // texture's aspect.
            const float h = m_titleSize - 1.0f;
            // Two corners are opaque and two clear, so the stripe fades out along its length.
            const Colour fade[4] = {Colour(1, 1, 1, colour.c[3]), Colour(1, 1, 1, 0), Colour(1, 1, 1, colour.c[3]),
                                    Colour(1, 1, 1, 0)};
            renderer.RenderQuad(matrix,
                                KeUIRect(band.x + 1.0f, band.y + 1.0f, h * float(stripe->m_uWidth) / float(stripe->m_uHeight), h),
                                fade, TextureHash(TEX_TITLE_STRIPE), nullptr, nullptr);
        }
    }
    const Colour black(0.0f, 0.0f, 0.0f, colour.c[3]);
    renderer.RenderQuad(matrix, KeUIRect(band.x, band.y, band.width, 1.0f), black, nullptr);
    renderer.RenderQuad(matrix, KeUIRect(band.x, band.y + m_titleSize, band.width, 1.0f), black, nullptr);
    // The trophy: for the championship place, or for the rally's best difficulty.
    int trophy = -1;
    GameSaveData* save = CurrentSaveData();
    // Places count from 0 and trophies run the other way: places 0, 1 and 2 give trophies 3, 2 and
    // 1, and any other place gives none.
    if (m_showTrophy && m_isChampionship)
        trophy = m_championshipPosition >= 0 && m_championshipPosition <= 2 ? 3 - m_championshipPosition : -1;
    else if (m_showTrophy && save && save->GetCurrentRallyData())
        trophy = save->GetCurrentRallyData()->GetDifficultyCompleted();
    // The value is added to TEX_COMPLETED_0 below, so anything outside 0 to 3 would pick a texture
    // that is not a trophy.
    const bool showTrophy = trophy >= 0 && trophy <= 3;
    const KeUIResourceFont* font = g_pKeUIManager ? g_pKeUIManager->GetFont(m_rallyFont) : nullptr;
    if (font)
    {
        const KeStringT<unsigned short>& title = g_pKeUIManager->GetString(m_titleText);
        // The trophy takes a square of the title's height plus a gap of 6. In a band of 600 with a
        // title of 60 the text is 514 wide beside a trophy and 580 without one.
        const float end = showTrophy ? band.x + band.width - m_titleSize - 6.0f : band.x + band.width;
        KeUIRect text(band.x + 20.0f, band.y, end - band.x - 20.0f, m_titleSize);
        KeUIRect header = text;
        // With a second line to come, the header moves up 12 and the title below moves down 12,
        // which sets them 24 apart around the band's middle.
        if (!title.IsEmpty())
            header.y -= 12.0f;
        m_headerString.Update(font, matrix, g_pKeUIManager->GetString(TextHash(TEXT_TITLE_HEADER)),
                              float(font->m_uEmSize), header, 0x81u, 0.0f, 1, nullptr);
        renderer.RenderFont(m_headerString, colour, 0);
        const SaveDataRallyDef* rally = nullptr;
        const auto& rallies = GameSaveDataServices::Get().m_tables.m_rallies;
        // The saved index is checked against the table before use; one past the end leaves rally
        // null, and no title is drawn.
        if (save && save->GetProgress()->m_uLastRally < rallies.size())
            rally = &rallies[save->GetProgress()->m_uLastRally];
        // The stage title is worth a line only in a rally of more than one stage.
        if (!title.IsEmpty() && rally && rally->m_stages.size() > 1)
        {
            text.y += 12.0f;
            m_titleString.Update(font, matrix, title, float(font->m_uEmSize), text, 0x81u, 0.0f, 1, nullptr);
            renderer.RenderFont(m_titleString, colour, 0);
        }
    }
    if (showTrophy)
    {
        KeUIRect square(band.x + band.width - m_titleSize, band.y, m_titleSize, m_titleSize);
        square.Shrink(3.0f, 3.0f);
        square.x += 1.0f;
        square.y += 2.0f;
        renderer.RenderQuad(matrix, square, colour, TextureHash(eTexture(TEX_COMPLETED_0 + trophy)), nullptr, nullptr);
    }
}

// Paints in layers: background, rows, title, tabs, descriptions, strips, scroll bar and the border
// last, so later parts cover earlier ones. Positions come from the last OnUpdate.
void FrontEndUILeaderboard::OnRender()
{
    KeUIControlBase::OnRender();
    if (!g_pGameSaveDataManager || !m_pCanvas || !g_pKeUIManager)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    const Colour& colour = m_finalColour;
    const Colour band(0.0f, 0.0f, 0.0f, m_titleAlpha * colour.c[3]);
    const Colour line(0.0f, 0.0f, 0.0f, colour.c[3]);
    if (!m_noBackground)
    {
        Colour background = colour;
        background.c[3] *= m_backgroundAlpha;
        KeUIRect rect = m_rect;
        KeUIRect uv(0.0f, 0.0f, 1.0f, 1.0f);
        const KeUIManager::TextureEntry* texture = Texture(TextureHash(TEX_BACKGROUND));
        // A tile of 0 or less stretches one copy over the panel. Otherwise the value scales the
        // repeats: tile 1 on a panel 600 wide with a texture of 256 repeats about 2.3 times
        // across.
        if (m_tile > 0.0f && texture && texture->m_uWidth && texture->m_uHeight && m_rect.width > 0.0f)
        {
            uv.width = m_tile * m_rect.width / float(texture->m_uWidth);
            uv.height = uv.width * (m_rect.height / m_rect.width) * float(texture->m_uWidth / texture->m_uHeight);
        }
        // The UVs are worked out for the whole panel and cut afterwards, so the pattern keeps its
        // scale when centred content is shorter than the panel.
        ClipAgainstRect(rect, uv, m_contentRect);
        renderer.RenderQuad(matrix, rect, background, TextureHash(TEX_BACKGROUND), &uv, nullptr);
    }
    const Items& items = GetShownItems();
    for (unsigned int i = 0; i < items.GetCount(); ++i)
        RenderRow(items[i], i, items.GetCount());
    if (m_hasTitle)
        RenderTitle();
    if (m_worldEnabled)
    {
        const unsigned int action = g_pGameLeaderboardManager ? g_pGameLeaderboardManager->GetLastAction() : 0u;
        for (unsigned int world = 0; world < 2; ++world)
        {
            const unsigned int pressed = world ? m_worldTabPressed : m_friendsTabPressed;
            // A held tab previews the switch: while the friends table shows, pressing the world
            // tab dims the friends tab at once. The world tab's press wins, and exactly one of the
            // two is dimmed.
            const bool worldDimmed = (!m_showWorld || m_friendsTabPressed) && !m_worldTabPressed;
            Colour tab = colour;
            if (world ? worldDimmed : !worldDimmed)
                tab.c[3] *= 0.5f;
            const KeUIRect& rect = GetTabRect(world);
            renderer.RenderQuad(matrix, rect, tab, TextureHash(pressed ? TEX_TAB_PRESSED : TEX_TAB), nullptr, nullptr);
            // While the manager's last action is fetching a table's data, that table's tab shows a
            // spinner in place of its label: rankings for the world, scores for friends.
            const bool busy = world ? action == GameLeaderboardManager::ACTION_GET_RANKINGS
                                    : action == GameLeaderboardManager::ACTION_GET_SCORES;
            if (!busy)
            {
                renderer.RenderFont(world ? m_worldLabel : m_friendsLabel, tab, 0);
                continue;
            }
            // The spinner is square on the tab's shorter side, so turning does not distort it: a
            // tab of 120 by 40 gives 40, enlarged to 60.
            const float side = std::fmin(rect.width, rect.height);
            KeUIRect spinner(rect.x + (rect.width - side) * 0.5f, rect.y + (rect.height - side) * 0.5f, side, side);
            if (!world)
                spinner.y += 4.0f;
            spinner.Scale(1.5f, 1.5f);
            renderer.RenderQuad(Spun(matrix, spinner, m_tabPhase), spinner, tab, TextureHash(TEX_GHOST_DOWNLOADING),
                                nullptr, nullptr);
        }
    }
    // Stacks the descriptions from the same heights OnUpdate summed into the header, so the last
    // one ends where the list begins.
    float y = m_contentRect.y + (m_hasTitle ? m_titleSize : 0.0f);
    for (unsigned int d = 0; d < 2; ++d)
    {
        // A height of 0 marks a description without a text.
        if (m_descHeights[d] <= 0.0f)
            continue;
        const KeUIRect rect(m_contentRect.x, y, m_contentRect.width, m_descHeights[d]);
        renderer.RenderQuad(matrix, rect, band, nullptr);
        renderer.RenderQuad(matrix, KeUIRect(rect.x, rect.y, rect.width, 1.0f), line, nullptr);
        renderer.RenderQuad(matrix, KeUIRect(rect.x, rect.y + rect.height - 1.0f, rect.width, 1.0f), line, nullptr);
        if (const KeUIResourceFont* font = g_pKeUIManager->GetFont(m_uFontHash))
        {
            KeUIRect text = rect;
            text.Shrink(20.0f, 5.0f);
            m_descStrings[d].Update(font, matrix, g_pKeUIManager->GetString(m_rallyDescIds[d]), float(font->m_uEmSize),
                                    text, 0x2A0u | m_descFlags[d], 0.0f, 1, nullptr);
            renderer.RenderFont(m_descStrings[d], colour, 0);
        }
        y += m_descHeights[d];
    }
    for (unsigned int s = 0; s < 2; ++s)
    {
        if (!(s ? m_shareShown : m_socialShown))
            continue;
        const KeUIRect& strip = s ? m_shareRect : m_socialRect;
        renderer.RenderQuad(matrix, strip, band, nullptr);
        renderer.RenderQuad(matrix, KeUIRect(strip.x, strip.y, strip.width, 1.0f), line, nullptr);
    }
    m_scrollBar.Render(m_pCanvas, colour, matrix);
    if (m_hasBorder)
    {
        const KeUIRect& c = m_contentRect;
        const Colour across[4] = {Colour(1, 1, 1, colour.c[3]), Colour(0, 0, 0, colour.c[3]),
                                  Colour(1, 1, 1, colour.c[3]), Colour(0, 0, 0, colour.c[3])};
        const Colour down[4] = {Colour(1, 1, 1, colour.c[3]), Colour(1, 1, 1, colour.c[3]),
                                Colour(0, 0, 0, colour.c[3]), Colour(0, 0, 0, colour.c[3])};
        renderer.RenderQuad(matrix, KeUIRect(c.x, c.y, 2.0f, c.height), across, nullptr);
        renderer.RenderQuad(matrix, KeUIRect(c.x + c.width - 2.0f, c.y, 2.0f, c.height), across, nullptr);
        renderer.RenderQuad(matrix, KeUIRect(c.x, c.y, c.width, 2.0f), down, nullptr);
        renderer.RenderQuad(matrix, KeUIRect(c.x, c.y + c.height - 2.0f, c.width, 2.0f), down, nullptr);
    }
}

// Brings the player's own row to the middle of the list. It runs a whole OnUpdate, with its
// requests and focus areas, because the row step, list rect and scroll range must fit the table
// now shown; a dt of 0 keeps the spinners still. Touch history is cleared on both sides so no
// earlier drag carries on from the new offset.
void FrontEndUILeaderboard::CenterOnHighlight()
{
    m_scrollBar.ResetTouchHistory();
    OnUpdate(0.0f);
    const Items& items = GetShownItems();
    for (unsigned int i = 0; i < items.GetCount(); ++i)
    {
        if (!items[i].m_isOwn)
            continue;
        const float maximum = m_rowStep * float(items.GetCount()) - m_listRect.height;
        // The row's centre minus half the list: row 10 at a step of 50 in a list of 400 gives 25 +
        // 500 - 200 = 325. A table that fits is left alone.
        if (maximum > 0.0f)
            m_scrollBar.SetScrollOffset(m_rowStep * 0.5f + m_rowStep * float(i) - m_listRect.height * 0.5f);
        // The first own row decides, should there be more than one.
        break;
    }
    m_scrollBar.ResetTouchHistory();
}

void FrontEndUILeaderboard::OnFocusGained(unsigned int index)
{
    if (index >= m_focusRegions.GetCount())
        return;
    const uintptr_t user = reinterpret_cast<uintptr_t>(m_focusRegions[index].m_pUser);
    const Items& items = GetShownItems();
    // 0 is a tab and needs no scrolling. The upper test covers a region registered for a longer
    // table than the one shown now.
    if (user == 0 || user > items.GetCount())
        return;
    const KeUIRect& row = items[unsigned(user - 1)].m_focusRect;
    // The focus rect was laid out with the scroll offset subtracted, so adding it back and taking
    // off the list's top gives the row's place in the whole table. The target puts the row's top
    // 45 percent down the view: row 10 at a step of 50 with a height of 400 aims at 500 - 180 =
    // 320.
    m_scrollBar.SetTargetScroll(m_scrollBar.GetScrollOffset() + row.y - 0.45f * m_scrollBar.GetContentRect().height -
                                m_listRect.y);
}

// A press arms a tab or a ghost button and starts a scroll at the same time; holding decides
// between button and scroll, and the action waits for the release. Cancel drops everything without
// acting.
void FrontEndUILeaderboard::OnTouch(const KeUITouch& touch)
{
    if (!g_pGameSaveDataManager || !m_pCanvas)
        return;
    const float y = FrontEndUIPanelRows::TouchY(*this, touch);
    Items& items = GetShownItems();
    // The target is five times the button's width and a full row high, so a button of 40 answers
    // over 200. It uses the unclipped row position; the press itself must also lie inside the
    // list.
    auto hitArea = [&](const MenuItem& item) {
        KeUIRect area = item.m_ghostRect;
        area.Scale(5.0f, 1.0f);
        area.y = item.m_focusRect.y;
        area.height = m_rowStep;
        return area;
    };
    switch (touch.m_uType)
    {
    case KeUITouch::eType_Press:
        m_scrollBar.StartTouchScroll(y);
        m_friendsTabPressed = m_worldEnabled && GetIsTouchInside(m_friendsTabRect, touch.m_fX, touch.m_fY, nullptr);
        m_worldTabPressed = m_worldEnabled && GetIsTouchInside(m_worldTabRect, touch.m_fX, touch.m_fY, nullptr);
        // A press while another row is still held does not replace it, so the first row's pressed
        // flag cannot be left set.
        if (m_pressedItem == k_NONE && GetIsTouchInside(m_listRect, touch.m_fX, touch.m_fY, nullptr))
        {
            for (unsigned int i = 0; i < items.GetCount(); ++i)
            {
                MenuItem& item = items[i];
                // Apart from the hit test, these are the conditions under which RenderRow
                // considers drawing the button, so a row without a usable ghost cannot be armed.
                if (item.m_ghostRect.width <= 0.0f || !item.m_ghostSelectable || !item.m_ghostActive ||
                    !GetIsTouchInside(hitArea(item), touch.m_fX, touch.m_fY, nullptr))
                    continue;
                m_pressedItem = i;
                item.m_ghostPressed = 1;
                break;
            }
        }
        break;
    case KeUITouch::eType_Held:
        m_scrollBar.UpdateTouchScroll(y);
        // k_NONE is the largest unsigned value, so this one test covers both no pressed row and an
        // index beyond a table that has shrunk since the press.
        if (m_pressedItem < items.GetCount())
        {
            MenuItem& item = items[m_pressedItem];
            const bool walking = g_pGameLeaderboardManager && g_pGameLeaderboardManager->m_ghostCandidateIndex >= 0;
            // A drag of a unit or more makes the press a scroll.
            item.m_ghostPressed = !walking && std::fabs(m_scrollBar.GetTouchScrollDelta()) < 1.0f &&
                                          GetIsTouchInside(hitArea(item), touch.m_fX, touch.m_fY, nullptr)
                                      ? 1u
                                      : 0u;
        }
        break;
    case KeUITouch::eType_Release:
    {
        // The row acts only if it was still armed at the last move; a press that turned into a
        // scroll ends here without a choice.
        if (m_pressedItem < items.GetCount() && items[m_pressedItem].m_ghostPressed)
        {
            items[m_pressedItem].m_ghostPressed = 0;
            ChooseGhost(items[m_pressedItem]);
        }
        m_pressedItem = k_NONE;
        // A tab counts when press and release both fall on it. The results are taken before the
        // pressed flags are cleared.
        const unsigned int friends =
            m_friendsTabPressed && GetIsTouchInside(m_friendsTabRect, touch.m_fX, touch.m_fY, nullptr);
        const unsigned int world = m_worldTabPressed && GetIsTouchInside(m_worldTabRect, touch.m_fX, touch.m_fY, nullptr);
        m_friendsTabPressed = m_worldTabPressed = 0;
        // m_worldEnabled is tested again because the owning screen may change it between press and
        // release. The switch comes after the work on items, which refers to the table shown until
        // now.
        if (m_worldEnabled && friends)
            SwitchTable(0);
        else if (m_worldEnabled && world)
            SwitchTable(1);
        m_scrollBar.StopTouchScroll();
        break;
    }
    case KeUITouch::eType_Cancel:
        if (m_pressedItem < items.GetCount())
            items[m_pressedItem].m_ghostPressed = 0;
        m_pressedItem = k_NONE;
        m_friendsTabPressed = m_worldTabPressed = 0;
        m_scrollBar.StopTouchScroll();
        break;
    default:
        break;
    }
}

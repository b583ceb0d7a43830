/*
 * Keeps a fixed array of visible message rows and a queue of those waiting for room. StackMessage
 * refreshes a row with the same id, adds a row, or queues the message when the stack is full.
 * OnUpdate takes one queued message, tints the background corners, then moves, lays out and ages
 * each row and drops the finished ones. OnRender only draws what the last update left in the rows,
 * so a row needs an update before it has a place and a text layout.
 */
#include "game/hud/HUDMessageStack.h"

#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIRenderer.h"
#include "engine/ui/KeUIResourceControlSetup.h"
#include "engine/ui/KeUIResourceFont.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Seconds a zoom lasts; UpdateRow divides by it, so it must stay above 0.
KeExposedVarsF32Variable s_zoomTime("Game/HUD/MessageStack/Zoom Time", 0.2f, 0.01f, 10.0f, 0.01f);
// Text scale at the start of a zoom, which then runs to 1.
KeExposedVarsF32Variable s_zoomSize("Game/HUD/MessageStack/Zoom Size", 3.0f, 0.01f, 10.0f, 0.01f);

constexpr unsigned int k_FIRST_QUEUE = 16;
constexpr float k_DEFAULT_TEXT_HEIGHT = 20.0f;
// Centred text is laid out in a rectangle this many times wider than its row,
// so that it never wraps or clips; the row grows to fit it instead.
constexpr float k_CENTRED_WIDEN = 1000.0f;

// Lands on the target instead of passing it: 10 toward 12 with step 5 gives 12. The step must not
// be negative.
float MoveToward(float value, float target, float step)
{
    return value < target ? std::min(value + step, target) : std::max(value - step, target);
}
}  // namespace

HUDMessageStack::HUDMessageStack()
    : m_fRowHeight(52.0f), m_fRowGap(10.0f), m_fIconSize(52.0f), m_fIconSize2(-1.0f), m_uMaxNum(k_MAX_ROWS),
      m_fBgWidth(-1.0f), m_fBgOffset(0.0f), m_uStackUp(0), m_uCount(0)
{
    // Alpha 0 means no background is drawn until the layout gives corner colours.
    for (Colour& corner : m_corners)
        corner = Colour(1.0f, 1.0f, 1.0f, 0.0f);
    for (Colour& corner : m_cornerColours)
        corner = Colour(1.0f, 1.0f, 1.0f, 0.0f);
}

HUDMessageStack::~HUDMessageStack()
{
    m_queue.IntDeleteAll();
}

void HUDMessageStack::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlBase::OnCreate(setup);
    // Set before the properties are read, so that "bgwidth" can override it.
    m_fBgWidth = m_rect.width;
    // In layout order, so a corner after "c" overrides it and one before it is overridden.
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        const KeUIResourceControlSetup::Property& property = setup.m_pProperties[i];
        const char* value = property.m_pValue;
        if (!value)
            continue;
        const KeStringT<char>& key = property.m_key;
        float f = 0.0f;
        // A number that does not parse leaves its field as it was. "max_num" is held to the row
        // array's size: -3 becomes 0 and 12 becomes 8.
        int n = 0;
        if (key.Compare("c"))
        {
            for (Colour& corner : m_corners)
                ConvertColour(corner, value);
        }
        else if (key.Compare("tl"))
            ConvertColour(m_corners[0], value);
        else if (key.Compare("tr"))
            ConvertColour(m_corners[1], value);
        else if (key.Compare("bl"))
            ConvertColour(m_corners[2], value);
        else if (key.Compare("br"))
            ConvertColour(m_corners[3], value);
        else if (key.Compare("rowheight") && std::sscanf(value, "%f", &f) == 1)
            m_fRowHeight = f;
        else if (key.Compare("row_gap") && std::sscanf(value, "%f", &f) == 1)
            m_fRowGap = f;
        else if (key.Compare("iconsize") && std::sscanf(value, "%f", &f) == 1)
            m_fIconSize = f;
        else if (key.Compare("iconsize2") && std::sscanf(value, "%f", &f) == 1)
            m_fIconSize2 = f;
        else if (key.Compare("max_num") && std::sscanf(value, "%d", &n) == 1)
            m_uMaxNum = n < 0 ? 0u : std::min(unsigned(n), k_MAX_ROWS);
        else if (key.Compare("bgwidth") && std::sscanf(value, "%f", &f) == 1)
            m_fBgWidth = f;
        else if (key.Compare("bgoffset") && std::sscanf(value, "%f", &f) == 1)
            m_fBgOffset = f;
        else if (key.Compare("stackup") && std::sscanf(value, "%i", &n) == 1)
            m_uStackUp = n != 0 ? 1u : 0u;
    }
    // The constructor's -1 marks a second icon size the layout did not give; it then equals the
    // first.
    if (m_fIconSize2 < 0.0f)
        m_fIconSize2 = m_fIconSize;
}

void HUDMessageStack::StackMessage(const MessageDef& message)
{
    if (message.m_uID != 0)
    {
        Row* last = nullptr;
        for (unsigned int i = 0; i < m_uCount; ++i)
        {
            Row& row = m_rows[i];
            if (row.m_uID != message.m_uID)
                continue;
            // The end is counted on the row's own clock, which is not restarted: a row 4 s old
            // given a duration of 2 now ends at 6. It does not fade in again, and one already
            // fading out returns to full strength.
            row.m_fEnd = message.m_fDuration == k_NO_END ? k_NO_END : message.m_fDuration + row.m_fElapsed;
            last = &row;
        }
        if (last)
        {
            last->m_uText = message.m_uText;
            last->m_colour = message.m_colour;
            last->m_uIcon = message.m_uIcon;
            last->m_uIcon2 = message.m_uIcon2;
            last->m_fIconScale = message.m_fIconScale;
            // A row without an end plays its effect from the start on each refresh; a timed row
            // keeps the effect it has.
            if (last->m_fEnd == k_NO_END)
            {
                last->m_uEffect = message.m_uEffect;
                last->m_fEffectAge = 0.0f;
                last->m_fEffectScale = 1.0f;
            }
            return;
        }
    }
    if (m_uCount >= m_uMaxNum)
    {
        // A message pushed every frame into a full stack (a persistent row, a
        // counter) must not add an entry a frame for ever: its waiting entry
        // takes the news instead.
        if (message.m_uID != 0)
        {
            for (unsigned int i = 0; i < m_queue.GetCount(); ++i)
            {
                if (m_queue[i].m_uID == message.m_uID)
                {
                    m_queue[i] = message;
                    return;
                }
            }
        }
        if (m_queue.GetCount() == 0)
            m_queue.GrowTo(k_FIRST_QUEUE);
        m_queue.Add(message);
        return;
    }
    AddRow(message);
}

// The caller must have checked that there is room, since the row is written at index m_uCount.
void HUDMessageStack::AddRow(const MessageDef& message)
{
    const float step = GetStep();
    Row& row = m_rows[m_uCount];
    if (m_uCount == 0)
    {
        row.m_fSlide = 0.0f;
        row.m_fIconSize = m_fIconSize;
    }
    else
    {
        // A new row enters one step behind the last row's present place, but no lower than the
        // last slot. With the default step of 52 + 10 = 62, a last row still sliding at 100 puts
        // the new one at 162; with 8 rows the limit is 434.
        const float lowest = step * float(m_uMaxNum > 0 ? m_uMaxNum - 1 : 0);
        row.m_fSlide = std::min(m_rows[m_uCount - 1].m_fSlide + step, lowest);
        row.m_fIconSize = m_fIconSize2;
    }
    // Zero elapsed time also means zero strength, which hides the rectangle and text layout left
    // in this slot by an earlier row until UpdateRow replaces them.
    row.m_fElapsed = 0.0f;
    row.m_fEnd = message.m_fDuration;
    row.m_uID = message.m_uID;
    row.m_uText = message.m_uText;
    row.m_colour = message.m_colour;
    row.m_uIcon = message.m_uIcon;
    row.m_uIcon2 = message.m_uIcon2;
    row.m_fIconScale = message.m_fIconScale;
    row.m_uEffect = message.m_uEffect;
    row.m_fEffectAge = 0.0f;
    row.m_fEffectScale = 1.0f;
    ++m_uCount;
}

// Copies field by field, so a field added to Row needs a line here, or a row that moves up would
// take the value of the row it replaces.
void HUDMessageStack::CopyRow(Row& to, const Row& from)
{
    to.m_rect = from.m_rect;
    to.m_fSlide = from.m_fSlide;
    to.m_fIconSize = from.m_fIconSize;
    to.m_uText = from.m_uText;
    to.m_fElapsed = from.m_fElapsed;
    to.m_fEnd = from.m_fEnd;
    to.m_colour = from.m_colour;
    to.m_uID = from.m_uID;
    to.m_uIcon = from.m_uIcon;
    to.m_uIcon2 = from.m_uIcon2;
    to.m_fIconScale = from.m_fIconScale;
    to.m_uEffect = from.m_uEffect;
    to.m_fEffectAge = from.m_fEffectAge;
    to.m_fEffectScale = from.m_fEffectScale;
    // The laid-out text moves with its row; the next update lays it out again
    // only when what shapes it differs.
    to.m_string = from.m_string;
}

void HUDMessageStack::RemoveMessage(unsigned int row)
{
    if (m_uCount == 0 || row >= m_uCount)
        return;
    // Closes the gap in order, because a row's index decides its slot; the slide is copied too, so
    // the rows glide there instead of jumping.
    for (unsigned int i = row; i + 1 < m_uCount; ++i)
        CopyRow(m_rows[i], m_rows[i + 1]);
    --m_uCount;
}

void HUDMessageStack::RemoveMessageID(unsigned int id)
{
    for (unsigned int i = 0; i < m_uCount; ++i)
    {
        if (m_rows[i].m_uID == id)
        {
            RemoveMessage(i);
            return;
        }
    }
}

void HUDMessageStack::Reset()
{
    m_queue.RemoveAll();
    m_uCount = 0;
}

void HUDMessageStack::OnUpdate(float dt)
{
    KeUIControlBase::OnUpdate(dt);
    if (m_queue.GetCount() > 0 && m_uCount < m_uMaxNum)
    {
        // Copied and taken off the queue before it is stacked: the shift overwrites entry 0, and
        // StackMessage may itself use the queue. Going through StackMessage also lets the message
        // refresh a row that has gained its id meanwhile.
        const MessageDef first = m_queue[0];
        for (unsigned int i = 0; i + 1 < m_queue.GetCount(); ++i)
            m_queue[i] = m_queue[i + 1];
        m_queue.SetCount(m_queue.GetCount() - 1);
        StackMessage(first);
    }
    // Rebuilt from the layout colours on each update, so the tint does not build up. A corner
    // alpha of 0.5 under a parent at 0.5 and a control at 1 gives 0.25.
    for (unsigned int c = 0; c < 4; ++c)
    {
        Colour colour = m_corners[c];
        if (m_pParent)
        {
            for (unsigned int k = 0; k < 4; ++k)
                colour.c[k] *= m_pParent->m_finalColour.c[k] * m_finalColour.c[k];
        }
        m_cornerColours[c] = colour;
    }
    float textHeight = k_DEFAULT_TEXT_HEIGHT;
    if (g_pKeUIManager)
    {
        // Held only for this block; UpdateRow takes the same mutex itself.
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        if (const KeUIResourceFont* font = g_pKeUIManager->GetFont(m_uFontHash))
            textHeight = float(font->m_uEmSize);
    }
    for (unsigned int i = 0; i < m_uCount;)
    {
        Row& row = m_rows[i];
        UpdateRow(row, i, dt, textHeight);
        row.m_fElapsed += dt;
        // The duration excludes both fades, so a row of 2 s goes once it is older than 2.6 s. The
        // index stays put after a removal, because the next row has moved into it.
        if (row.m_fEnd != k_NO_END && row.m_fElapsed > row.m_fEnd + 2.0f * k_FADE_TIME)
            RemoveMessage(i);
        else
            ++i;
    }
}

void HUDMessageStack::UpdateRow(Row& row, unsigned int index, float dt, float textHeight)
{
    const float step = GetStep();
    // Moves four slots a second, so closing a gap of one slot takes a quarter of a second.
    row.m_fSlide = MoveToward(row.m_fSlide, float(index) * step, 4.0f * step * dt);
    // Blends the icon size across the first slot: halfway in, sizes of 52 and 30 give 41. A step
    // of 0 or less is not divided by.
    const float t = step > 0.0f ? std::clamp(row.m_fSlide / step, 0.0f, 1.0f) : 0.0f;
    row.m_fIconSize = (1.0f - t) * m_fIconSize + t * m_fIconSize2;
    if (row.m_uEffect == 1)
    {
        // Halfway through the zoom u is 0.5, and a start size of 3 gives a scale of 0.5 + 0.5 * 3
        // = 2.
        const float u = std::clamp(row.m_fEffectAge / s_zoomTime.m_value, 0.0f, 1.0f);
        row.m_fEffectScale = u + (1.0f - u) * s_zoomSize.m_value;
    }
    else
        row.m_fEffectScale = 1.0f;
    row.m_fEffectAge += dt;

    row.m_rect = KeUIRect(m_rect.x, m_rect.y + (m_uStackUp ? -row.m_fSlide : row.m_fSlide), m_rect.width, m_fRowHeight);
    KeUIRect text = row.m_rect;
    // Keeps the text clear of the icon: 52 + 5 + 15 = 72 with the default size. The space is kept
    // even when the row has no icon.
    const float inset = row.m_fIconSize + k_ICON_GAP + k_EDGE;
    const unsigned int align = m_uTextAlign & (eAlign_Left | eAlign_CentreH | eAlign_Right | eAlign_Justify);
    if (align == eAlign_Left)
    {
        text.x += inset;
        text.width -= inset;
    }
    else if (align == eAlign_CentreH)
    {
        text.Shrink(inset, 0.0f);
        text.Scale(k_CENTRED_WIDEN, 1.0f);
    }
    else if (align == eAlign_Right)
        text.width -= inset;
    text.Scale(row.m_fEffectScale, row.m_fEffectScale);

    if (!g_pKeUIManager)
        return;
    // Held until the layout is done, since the font pointer is used throughout.
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    const KeUIResourceFont* font = g_pKeUIManager->GetFont(m_uFontHash);
    if (!font)
        return;
    row.m_string.Update(font, GetWorldMatrix(), g_pKeUIManager->GetString(row.m_uText),
                        textHeight * row.m_fEffectScale, text, m_uTextAlign, 0.0f, 1, nullptr);
    // Leaves room for an icon and edge on both sides: a 300 wide line with 52 icons needs 300 + 2
    // * 67 = 434. The rectangle is set afresh above on each update, so the growth does not add up.
    const float needed = row.m_string.m_fMaxLineWidth + 2.0f * (k_EDGE + row.m_fIconSize);
    if (row.m_rect.width < needed)
        row.m_rect.Scale(needed / std::max(row.m_rect.width, 1e-6f), 1.0f);
}

// For a duration of 2 s the strength is 0.5 at 0.15 s, 1 from 0.3 to 2.3 s, 0.5 again at 2.45 s
// and 0 at 2.6 s.
float HUDMessageStack::GetRowStrength(unsigned int index) const
{
    if (index >= m_uCount)
        return 0.0f;
    const Row& row = m_rows[index];
    if (row.m_fElapsed < k_FADE_TIME)
        return row.m_fElapsed / k_FADE_TIME;
    if (row.m_fEnd == k_NO_END || row.m_fElapsed <= row.m_fEnd + k_FADE_TIME)
        return 1.0f;
    return std::max(0.0f, 1.0f - (row.m_fElapsed - row.m_fEnd - k_FADE_TIME) / k_FADE_TIME);
}

void HUDMessageStack::OnRender()
{
    KeUIControlBase::OnRender();
    if (!m_pCanvas)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    // Runs from the last row to the first, so earlier rows are drawn over later ones that overlap
    // them while sliding.
    for (unsigned int i = m_uCount; i-- > 0;)
    {
        const Row& row = m_rows[i];
        const float a = GetRowStrength(i);
        Colour corners[4];
        for (unsigned int c = 0; c < 4; ++c)
        {
            corners[c] = m_cornerColours[c];
            corners[c].c[3] *= a;
        }
        if (corners[0].c[3] > 0.0f || corners[1].c[3] > 0.0f || corners[2].c[3] > 0.0f || corners[3].c[3] > 0.0f)
            renderer.RenderQuad(matrix, KeUIRect(row.m_rect.x + m_fBgOffset, row.m_rect.y, m_fBgWidth, row.m_rect.height),
                                corners, nullptr);
        RenderIcons(row, a);
        if (row.m_uText != 0 && row.m_string.GetIsDrawable())
        {
            // The message gives red, green and blue; alpha comes from the row's strength and the
            // control.
            const Colour colour(row.m_colour.c[0] * m_finalColour.c[0], row.m_colour.c[1] * m_finalColour.c[1],
                                row.m_colour.c[2] * m_finalColour.c[2], a * m_finalColour.c[3]);
            renderer.RenderFont(row.m_string, colour, 0);
        }
    }
}

// Uses m_pCanvas without a test; OnRender has already returned if it is null.
void HUDMessageStack::RenderIcons(const Row& row, float strength) const
{
    if (row.m_uIcon == 0)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    Colour colour = m_finalColour;
    colour.c[3] *= strength;
    const float size = row.m_fIconSize;
    // An icon without text sits in the middle of the row, at its plain size and without the second
    // icon.
    if (row.m_uText == 0)
    {
        const KeUIRect quad(row.m_rect.x + (row.m_rect.width - size) * 0.5f, row.m_rect.y, size, size);
        renderer.RenderQuad(matrix, quad, colour, row.m_uIcon, nullptr, nullptr);
        return;
    }
    const unsigned int align = m_uTextAlign & (eAlign_Left | eAlign_CentreH | eAlign_Right | eAlign_Justify);
    // Centred text gets an icon on both sides, left or right text one on its own side, and
    // justified text none.
    const bool left = align == eAlign_Left || align == eAlign_CentreH;
    const bool right = align == eAlign_Right || align == eAlign_CentreH;
    const float xs[2] = {row.m_rect.x + k_EDGE, row.m_rect.x + row.m_rect.width - size - k_EDGE};
    for (unsigned int side = 0; side < 2; ++side)
    {
        if ((side == 0 && !left) || (side == 1 && !right))
            continue;
        KeUIRect quad(xs[side], row.m_rect.y, size, size);
        quad.Scale(row.m_fIconScale, row.m_fIconScale);
        renderer.RenderQuad(matrix, quad, colour, row.m_uIcon, nullptr, nullptr);
        // Drawn over the first icon in the same rectangle.
        if (row.m_uIcon2 != 0)
            renderer.RenderQuad(matrix, quad, colour, row.m_uIcon2, nullptr, nullptr);
    }
}

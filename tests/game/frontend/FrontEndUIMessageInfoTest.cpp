/*
 * Runs the inbox panel at a fixed present: AddItem feeds in messages, Frame lays out and draws the
 * rows, and touches or focus calls then act on them. The tests read both the item list and the
 * recorded draws, because a date row may be stored under one text and drawn under another. Item
 * positions count date rows too, so item 1 is the first message. Icon rects are read after a Frame
 * and read again once a deletion has shifted the rows.
 */
#include "game/frontend/FrontEndUIMessageInfo.h"

#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "tests/game/frontend/FrontEndPanelTestSupport.h"

#include <limits>

namespace
{
// 14 November 2023, 22:13:20 UTC.
constexpr uint64_t k_now = 1700000000u;
// One hour past midnight UTC, so adding 60 seconds stays within the same day.
constexpr uint64_t k_fifthMarch2015 = 1425513600u + 3600u;

class FrontEndUIMessageInfoTest : public FrontEndPanelTest
{
protected:
    FrontEndUIMessageInfoTest() : m_save(k_now)
    {
        AddText(FrontEndUIMessageInfo::k_todayText, "Today");
        AddText(FrontEndUIMessageInfo::k_emptyListText, "No messages");
        AddTexture(FrontEndUIMessageInfo::k_deleteIcon, 40, 40);
        AddTexture(FrontEndUIMessageInfo::k_defaultPicture, 64, 64);
        AddTexture("friend_pic", 64, 32);
    }
    FrontEndUIMessageInfo* BuildInbox(float height = 400)
    {
        Node node = Panel("kestafriendinfo", 100, 100, 800, height);
        return Build<FrontEndUIMessageInfo>(node);
    }
    static KeStringT<unsigned short> Text(const char* ascii)
    {
        KeStringT<unsigned short> text;
        KeStringtoKeString16(ascii, text);
        return text;
    }
    // Flattens the item list to strings in row order. Brackets mark the date rows, so an empty
    // date reads "[]" and cannot pass for a message. The text is the stored date, not the "Today"
    // drawn in its place.
    static std::vector<std::string> Rows(const FrontEndUIMessageInfo& inbox)
    {
        std::vector<std::string> rows;
        for (unsigned int i = 0; i < inbox.m_items.GetCount(); ++i)
        {
            const FrontEndUIMessageInfo::MenuItem& item = inbox.m_items[i];
            rows.push_back(item.m_isDate ? "[" + KeUITestNarrow(item.m_dateText) + "]" : KeUITestNarrow(item.m_text));
        }
        return rows;
    }
    // A press and a release at a point of the canvas, optionally dragged between.
    void Tap(FrontEndUIMessageInfo& inbox, float x, float y, float dragY = 0.0f)
    {
        // Touches are fractions of the 1280 by 720 canvas. The held touch is sent even when dragY
        // is 0, and all three then land on one point.
        KeUITouch touch;
        touch.m_fX = x / 1280.0f;
        touch.m_fY = y / 720.0f;
        inbox.OnTouch(touch);
        touch.m_uType = KeUITouch::eType_Held;
        touch.m_fY = (y + dragY) / 720.0f;
        inbox.OnTouch(touch);
        touch.m_uType = KeUITouch::eType_Release;
        inbox.OnTouch(touch);
    }

    PanelSaveScope m_save;
};

TEST_F(FrontEndUIMessageInfoTest, MessagesOfOneDayShareADateRowAndTodayIsNamed)
{
    FrontEndUIMessageInfo* inbox = BuildInbox();
    ASSERT_NE(nullptr, inbox);
    Frame();
    ASSERT_EQ(1u, m_draws.m_texts.size());
    EXPECT_EQ("No messages", m_draws.m_texts[0].text);

    inbox->AddItem(1, KeNameHash("friend_pic"), Text("first"), k_now - 100);
    inbox->AddItem(2, KeNameHash("no_such_picture"), Text("second"), k_now - 200);
    // A message without text adds no row, so the expected list goes straight from "second" to
    // "third".
    inbox->AddItem(3, 0, KeStringT<unsigned short>(), k_now - 250);
    inbox->AddItem(4, 0, Text("third"), k_now - 300);
    inbox->AddItem(5, 0, Text("old"), k_fifthMarch2015);
    // A time with no printable date still gets its own date row, with empty text, and the message
    // is kept.
    inbox->AddItem(6, 0, Text("lost"), std::numeric_limits<uint64_t>::max());
    const std::vector<std::string> expected = {"[--- 14/11/2023 ---]", "first", "second", "third",
                                               "[--- 05/03/2015 ---]", "old", "[]", "lost"};
    EXPECT_EQ(expected, Rows(*inbox));
    EXPECT_EQ(KeNameHash("friend_pic"), inbox->m_items[1].m_pictureHash);
    EXPECT_EQ(FrontEndUIMessageInfo::k_defaultPicture, inbox->m_items[2].m_pictureHash);

    Frame();
    std::vector<std::string> shown;
    for (const PanelDrawRecorder::Text& text : m_draws.m_texts)
        shown.push_back(text.text);
    const std::vector<std::string> drawn = {"Today", "first", "second", "third", "--- 05/03/2015 ---", "old", "",
                                            "lost"};
    EXPECT_EQ(drawn, shown);
    // The picture keeps its aspect inside the 60-unit square.
    EXPECT_NEAR(30.0f, inbox->m_items[1].m_pictureRect.height, 1e-3f);
    // Rows stack: a date row is the date font's size + 20 high.
    EXPECT_FLOAT_EQ(inbox->m_items[0].m_rowRect.y + 32.0f, inbox->m_items[1].m_rowRect.y);
}

TEST_F(FrontEndUIMessageInfoTest, DeleteIconRemovesTheMessageFromInboxAndListWithItsDate)
{
    GameSaveDataMessages& messages = m_save.Save().GetProgress()->GetMessages();
    // A copy, so the size check below compares with the inbox as it was before the deletion, while
    // messages refers to the live save.
    const std::vector<GameSaveDataMessages::Message> before = messages.GetMessages();
    ASSERT_FALSE(before.empty());
    const uint32_t storedId = before[0].m_uId;

    // Short enough to scroll, so that a drag moves the list.
    FrontEndUIMessageInfo* inbox = BuildInbox(150);
    ASSERT_NE(nullptr, inbox);
    inbox->AddItem(storedId, 0, Text("welcome"), k_now - 10);
    inbox->AddItem(77, 0, Text("older"), k_fifthMarch2015);
    inbox->AddItem(78, 0, Text("older too"), k_fifthMarch2015 + 60);
    Frame();

    // The icon of the first message, in canvas space (the panel sits at 100, 100).
    const KeUIRect icon = inbox->m_items[1].m_iconRect;
    const float cx = 100 + icon.x + icon.width * 0.5f;
    const float cy = 100 + icon.y + icon.height * 0.5f;
    Tap(*inbox, cx, cy, -5.0f);
    EXPECT_EQ(5u, inbox->m_items.GetCount()) << "a release after a drag deletes nothing";
    // The drag may have scrolled the list, so it goes back to the top for the icon rect read
    // earlier to match again.
    inbox->m_scrollBar.SetScrollOffset(0.0f);
    Frame();
    // Just outside the icon, within the square grown by half.
    Tap(*inbox, 100 + icon.x + icon.width * 1.2f, cy);
    const std::vector<std::string> left = {"[--- 05/03/2015 ---]", "older", "older too"};
    EXPECT_EQ(left, Rows(*inbox));
    EXPECT_EQ(before.size() - 1, messages.GetMessages().size());

    Frame();
    // The lower message goes first, so the date row must survive one deletion and go with the
    // second.
    const KeUIRect last = inbox->m_items[2].m_iconRect;
    Tap(*inbox, 100 + last.x + 1, 100 + last.y + 1);
    Frame();
    const KeUIRect first = inbox->m_items[1].m_iconRect;
    Tap(*inbox, 100 + first.x + 1, 100 + first.y + 1);
    EXPECT_TRUE(Rows(*inbox).empty()) << "the day's date row goes with its last message";
    Frame();
    ASSERT_EQ(1u, m_draws.m_texts.size());
    EXPECT_EQ("No messages", m_draws.m_texts[0].text);
}

TEST_F(FrontEndUIMessageInfoTest, FocusCountsMessageRowsOnly)
{
    FrontEndUIMessageInfo* inbox = BuildInbox();
    ASSERT_NE(nullptr, inbox);
    // Two messages a day over six days give 12 message rows and 6 date rows. Message i sits at
    // item i + i / 2 + 1, so message 2 is item 4.
    for (unsigned int i = 0; i < 12; ++i)
        inbox->AddItem(i + 1, 0, Text("message"), k_now - 86400u * (i / 2));
    Frame();
    EXPECT_EQ(12u, inbox->m_focusRegions.GetCount());
    // Message 2 is the third message row, behind two date rows.
    ASSERT_EQ(1u, inbox->m_items[3].m_isDate);
    ASSERT_EQ(0u, inbox->m_items[4].m_isDate);
    inbox->OnFocusGained(2);
    const float top = inbox->m_items[4].m_rowRect.y;
    const float visible = inbox->m_scrollBar.GetContentRect().height;
    const float expected = top - 0.45f * visible;
    EXPECT_FLOAT_EQ(expected > 0.0f ? expected : 0.0f, inbox->m_scrollBar.GetTargetScroll());
    inbox->OnFocusGained(11);
    EXPECT_GT(inbox->m_scrollBar.GetTargetScroll(), 0.0f);
}
}  // namespace

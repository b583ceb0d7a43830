/*
 * Feeds a table of step texts to KeTrackEditor::ParseStep and checks the row name and count of the
 * accepted ones and the message for the refused ones.
 */
#include "tools/ketrack/KeTrackEditor.h"

#include <gtest/gtest.h>

TEST(KeTrackEditorTest, StepsNameARowAndANonZeroCount)
{
    struct Case
    {
        const char* m_text;
        bool m_ok;
        const char* m_row;
        int m_count;
    };
    // "a=b=2" gives row "a=b" and count 2, so the last equals sign divides the text. A zero count,
    // an empty side, trailing characters and numbers too large are refused.
    const Case cases[] = {
        {"Width=+10", true, "Width", 10},
        {"CP Min Gap=-3", true, "CP Min Gap", -3},
        {"Seed=1", true, "Seed", 1},
        {"a=b=2", true, "a=b", 2},
        {"Width=0", false, "", 0},
        {"Width=", false, "", 0},
        {"=4", false, "", 0},
        {"Width", false, "", 0},
        {"Width=4x", false, "", 0},
        {"Width=100001", false, "", 0},
        {"Width=-99999999999999999999", false, "", 0},
    };
    for (const Case& c : cases)
    {
        KeTrackEditor::Step step;
        std::string error;
        EXPECT_EQ(KeTrackEditor::ParseStep(c.m_text, step, error), c.m_ok) << c.m_text;
        if (c.m_ok)
        {
            EXPECT_EQ(step.m_row, c.m_row) << c.m_text;
            EXPECT_EQ(step.m_count, c.m_count) << c.m_text;
        }
        else
            EXPECT_NE(error.find("--step"), std::string::npos) << c.m_text;
    }
    KeTrackEditor::Step step;
    std::string error;
    // Null text is refused like any other bad step.
    EXPECT_FALSE(KeTrackEditor::ParseStep(nullptr, step, error));
}

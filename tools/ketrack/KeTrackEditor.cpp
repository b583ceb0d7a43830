/*
 * Parses ROW=COUNT texts into steps, applies them to a stage menu and prints the resulting rows.
 * Steps take effect in list order, each starting from the values the earlier ones left in the
 * menu. Print opens closed groups first, so it changes the menu it is given.
 */
#include "tools/ketrack/KeTrackEditor.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{
// Steps past this many are refused: a count wraps or stops long before.
const long k_MAX_STEPS = 100000;
}  // namespace

bool KeTrackEditor::ParseStep(const char* text, Step& outStep, std::string& outError)
{
    // Splits at the last '=', so a row name may itself hold one: "A=B=-3" gives the row "A=B" and
    // the count -3. An '=' in first place leaves no row name and is refused.
    const char* equals = text ? std::strrchr(text, '=') : nullptr;
    if (!equals || equals == text)
    {
        outError = std::string("--step wants ROW=COUNT, not '") + (text ? text : "") + "'";
        return false;
    }
    // strtol sets errno on overflow but never clears it, so an old error would otherwise refuse a
    // good count.
    errno = 0;
    char* end = nullptr;
    const long count = std::strtol(equals + 1, &end, 10);
    if (errno != 0 || !end || end == equals + 1 || *end != '\0' || count == 0 || count > k_MAX_STEPS ||
        count < -k_MAX_STEPS)
    {
        outError = std::string("--step wants a count from -100000 to 100000 other than 0, not '") + (equals + 1) +
                   "'";
        return false;
    }
    outStep.m_row.assign(text, size_t(equals - text));
    outStep.m_count = int(count);
    return true;
}

bool KeTrackEditor::ApplySteps(DebugStageMenu& menu, const std::vector<Step>& steps, std::string& outError)
{
    for (const Step& step : steps)
    {
        const unsigned int row = menu.FindItem(step.m_row.c_str());
        // Rows from the closing title on are treated as not found.
        if (row == DebugStageMenu::k_NONE || row >= menu.GetClosingTitle())
        {
            outError = "the editor has no row '" + step.m_row + "'";
            return false;
        }
        if (menu.GetItem(row).m_role == DebugStageMenu::ROLE_TITLE)
        {
            outError = "'" + step.m_row + "' is a title, which does not step";
            return false;
        }
        menu.SetSelected(row);
        const int dir = step.m_count < 0 ? -1 : 1;
        const int count = step.m_count < 0 ? -step.m_count : step.m_count;
        for (int i = 0; i < count; ++i)
            menu.ChangeItem(row, dir);
    }
    return true;
}

void KeTrackEditor::Print(DebugStageMenu& menu, FILE* out)
{
    for (unsigned int i = 0; i < menu.GetCount(); ++i)
    {
        if (menu.GetItem(i).m_role == DebugStageMenu::ROLE_GROUP && menu.GetItem(i).m_value == 0)
        {
            // Expanding a group writes nothing into the stage but tells the card.
            const unsigned int selected = menu.GetSelected();
            menu.ChangeItem(i, +1);
            // Puts the selection back, so "> " still marks the row the last step chose.
            menu.SetSelected(selected);
        }
    }
    KeCoreArray<DebugStageMenu::Line> lines;
    menu.GetLines(1, lines);
    for (const DebugStageMenu::Line& line : lines)
        std::fprintf(out, "%s%s\n", line.m_selected ? "> " : "  ", line.m_text.GetText());
}

#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeStringT.h"
#include "game/track/TrackDatabase.h"

#include <cstdint>

class LightingDatabase;
class StyleDatabase;
class VehicleDatabase;

// The developer front end's menu of text rows: the choice of rally, stage and
// car, the two online test modes and, in edit mode, the stage editor, which
// shows every generator input of the chosen stage and writes each change
// straight back into the stage record the track database holds, so that the
// stage card drawn from it shows the new road at once.
//
// A row is a title, a group (collapsed while its value is 0; Left and Right
// switch it) or a value of 32 bits read as unsigned, signed or float. An
// unsigned row counts from 0 to its limit - 1 and wraps; signed and float rows
// step by their step and stop at their minimum and maximum. Rows before the
// "-Edit Stage-" title show outside edit mode, rows before the closing title
// in it; a row whose group is collapsed takes no line and is never selected.
//
// After a row that feeds the stage changes, UpdateSpline writes every edit row
// into the stage record (a stage following an authored spline keeps its own
// length and loop), sums the rally's length and tells the listener with the
// stage card's flags. A rally without stages, a style or set the databases do
// not hold, and a length that is not positive are all tolerated: nothing is
// read past an end and nothing loops.
//
// Game thread; the stage records are written in place, so no track may load
// from them meanwhile.
class DebugStageMenu
{
public:
    enum eRole : unsigned int
    {
        ROLE_VALUE = 0,
        ROLE_TITLE = 1,
        ROLE_GROUP = 2,
    };
    enum eType : unsigned int
    {
        TYPE_U32 = 0,
        TYPE_INT = 1,
        TYPE_FLOAT = 2,
    };

    struct MenuItem
    {
        KeStringT<char> m_name;
        uint32_t m_value = 0;
        // Read as the value is; an unsigned row keeps its limit in m_max.
        uint32_t m_min = 0;
        uint32_t m_max = 0;
        uint32_t m_step = 0;
        unsigned int m_role = ROLE_VALUE;
        unsigned int m_type = TYPE_U32;
        unsigned int m_group = k_NONE;

        float GetFloat() const;
        void SetFloat(float value);
        int32_t GetInt() const { return static_cast<int32_t>(m_value); }
    };

    // One drawn line of the menu.
    struct Line
    {
        KeStringT<char> m_text;
        KeCoreColourU8T<0, 1, 2, 3> m_colour;
        unsigned int m_row = 0;
        unsigned int m_selected = 0;
    };

    // Told after a stage was written back, with the stage card's flags: 0x40,
    // plus 0x04 when "Light Direction" is selected, plus 0x19 while a row from
    // the "Spline" group to the "Visual Look" group is.
    class Listener
    {
    public:
        virtual void OnStageEdited(const TrackDatabase::Stage& stage, unsigned int cardFlags) = 0;

    protected:
        ~Listener() = default;
    };

    static constexpr unsigned int k_NONE = 0xFFFFFFFFu;
    static constexpr unsigned int k_CARD_ALWAYS = 0x40;
    static constexpr unsigned int k_CARD_LIGHT = 0x04;
    static constexpr unsigned int k_CARD_ROAD = 0x19;

    // perDifficulty non-zero gives the eight per-difficulty goal and AI rows in
    // place of "GoalTime" and "AIDifficulty". Any database but the tracks may be
    // null (its rows then count nothing).
    DebugStageMenu(TrackDatabase& tracks, const StyleDatabase* styles, const LightingDatabase* lighting,
                   const VehicleDatabase* vehicles, unsigned int perDifficulty);

    void SetListener(Listener* listener) { m_pListener = listener; }

    // Builds every row afresh with the given rally (0 when not below the
    // rally count), stage and car, selects "Stage", then reads the stage into
    // the rows and writes them back.
    void Build(unsigned int rally, unsigned int stage, unsigned int car);

    unsigned int AddTitle(const KeStringT<char>& name, unsigned int group);
    unsigned int AddGroup(const KeStringT<char>& name, unsigned int group);
    unsigned int AddMenuItemU32(const KeStringT<char>& name, unsigned int value, unsigned int limit,
                                unsigned int group);
    unsigned int AddMenuItemInt(const KeStringT<char>& name, int value, int minimum, int maximum, int step,
                                unsigned int group);
    unsigned int AddMenuItemF(const KeStringT<char>& name, float value, float minimum, float maximum, float step,
                              unsigned int group);

    // Steps row i left (dir < 0) or right; see the class comment. Rows out of range do nothing.
    void ChangeItem(unsigned int i, int dir);
    // The value text shown after a row's number (empty for most rows).
    void GetItemText(unsigned int i, KeStringT<char>& text) const;
    // The chosen stage into the edit rows ("Stage" back to 0 when it is not
    // below the rally's stage count).
    void UpdateTrackGenParams();
    // The edit rows into the chosen stage, then the rally's length and the listener.
    void UpdateSpline();
    // The stage card's flags for the row selected now (see Listener).
    unsigned int GetCardFlags() const;

    // Selection: the next (dir >= 0) or previous selectable row among those
    // shown, wrapping; stays when there is none; then UpdateSpline.
    void MoveSelection(int dir, unsigned int editMode);
    void SetSelected(unsigned int i) { m_selected = i < m_items.GetCount() ? i : m_selected; }
    unsigned int GetSelected() const { return m_selected; }
    // Rows shown: up to the "-Edit Stage-" title, or up to the closing title in edit mode.
    unsigned int GetShownCount(unsigned int editMode) const { return editMode ? m_closingTitle : m_editTitle; }
    // Whether row i takes a line (its own group row is not collapsed).
    unsigned int IsRowVisible(unsigned int i) const;
    // The lines drawn for the rows shown, in order.
    void GetLines(unsigned int editMode, KeCoreArray<Line>& lines) const;

    unsigned int GetCount() const { return m_items.GetCount(); }
    const MenuItem& GetItem(unsigned int i) const { return m_items[i]; }
    // The first row of that name, or k_NONE.
    unsigned int FindItem(const char* name) const;

    unsigned int GetZoravItem() const { return m_zorav; }
    unsigned int GetStageItem() const { return m_stage; }
    unsigned int GetCarItem() const { return m_car; }
    unsigned int GetFacebookModeItem() const { return m_facebookMode; }
    unsigned int GetLeaderboardModeItem() const { return m_leaderboardMode; }
    unsigned int GetEditTitle() const { return m_editTitle; }
    unsigned int GetClosingTitle() const { return m_closingTitle; }
    // The chosen rally and stage; null when there is none (no rallies, or a
    // rally without stages).
    TrackDatabase::Zorav* GetRally() const;
    TrackDatabase::Stage* GetStage() const;

    // A row of the editor's table (defined by the source file).
    struct EditRow;

private:
    void BuildEditRows();
    unsigned int GetLimitOf(unsigned int limitKind) const;
    void ReadRow(unsigned int i, const EditRow& def, const TrackDatabase::Stage& stage);
    void WriteRow(unsigned int i, const EditRow& def, TrackDatabase::Stage& stage) const;
    const EditRow* GetEditRow(unsigned int i) const;

    TrackDatabase& m_tracks;
    const StyleDatabase* m_pStyles;
    const LightingDatabase* m_pLighting;
    const VehicleDatabase* m_pVehicles;
    unsigned int m_perDifficulty;
    Listener* m_pListener;

    KeCoreArray<MenuItem> m_items;
    // For each row, its place in the editor's table, or k_NONE.
    KeCoreArray<unsigned int> m_editRowOf;
    unsigned int m_selected;
    unsigned int m_zorav;
    unsigned int m_stage;
    unsigned int m_car;
    unsigned int m_facebookMode;
    unsigned int m_leaderboardMode;
    unsigned int m_editTitle;
    unsigned int m_closingTitle;
    unsigned int m_splineGroup;
    unsigned int m_visualLookGroup;
    unsigned int m_lightDirection;
    unsigned int m_length;
    unsigned int m_startDist;
    unsigned int m_looped;
};

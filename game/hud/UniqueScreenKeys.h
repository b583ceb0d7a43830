#pragma once

#include "engine/core/KeNameHash.h"

// The ids the alternative race screens write and read: the overlay's dynamic
// strings they fill, the string-table texts of the overlay's pack they show,
// and the UI sounds they play. Each is the name hash of its name.
namespace UniqueScreenKeys
{
#define UNIQUE_KEY(name) constexpr unsigned int name = KeNameHashConst(#name)
// Dynamic strings (registered by the overlay for the whole run).
UNIQUE_KEY(UNIQUE_RESULTS_TITLE);
UNIQUE_KEY(UNIQUE_TYPE_DESCRIPTION);
UNIQUE_KEY(UNIQUE_RESULTS_RESULT);
UNIQUE_KEY(UNIQUE_BEST_TIME);
UNIQUE_KEY(UNIQUE_PENALTY);
UNIQUE_KEY(UNIQUE_RESULT_VALUE);
UNIQUE_KEY(UNIQUE_RESULT_LABEL);
UNIQUE_KEY(SELECTED_STAGE_NAME);
// String-table texts and formats.
UNIQUE_KEY(UNIQUE_TITLE_STAGE);
UNIQUE_KEY(UNIQUE_TITLE_TOTALS);
UNIQUE_KEY(UNIQUE_SUBTITLE);
UNIQUE_KEY(UNIQUE_SUBTITLE_CHAMPIONSHIP);
UNIQUE_KEY(UNIQUE_SUBTITLE_STAGE_RESULT);
UNIQUE_KEY(UNIQUE_STAGE_COUNT_FORMAT);      // two unsigned integers: stage, stages
UNIQUE_KEY(UNIQUE_FINAL_STANDINGS_FORMAT);  // one unsigned integer: stages
UNIQUE_KEY(UNIQUE_PASSED_TEXT);
UNIQUE_KEY(UNIQUE_FAILED_TEXT);
UNIQUE_KEY(RETRY_TITLE);  // the confirmation boxes share the overlay's questions
UNIQUE_KEY(RETRY_TEXT);
UNIQUE_KEY(QUIT_TITLE);
UNIQUE_KEY(QUIT_TEXT);
UNIQUE_KEY(UNIQUE_TIME_LABEL);
UNIQUE_KEY(UNIQUE_POSITION_LABEL);
UNIQUE_KEY(UNIQUE_PENALTY_FORMAT);          // one text: the penalty time
UNIQUE_KEY(UNIQUE_TABLE_TITLE);             // the times table's title over a stage result
UNIQUE_KEY(unique_tuning_ghost);            // the tuning ghost button's labels
UNIQUE_KEY(unique_tuning_ghost_cross);
// UI sounds.
UNIQUE_KEY(BACK);
UNIQUE_KEY(NEW);
#undef UNIQUE_KEY
}

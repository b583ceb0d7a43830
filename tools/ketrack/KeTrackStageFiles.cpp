/*
 * Saves and loads the stage files of the rallies in the open track database through
 * StageTableFile. Save and Load point the file manager at the given folder with a BundleAt, run
 * the table code, print its messages and turn the failure count into 1 or 0. Both work on the
 * shared database, so what Load reads is what its closing Save writes.
 */
#include "tools/ketrack/KeTrackStageFiles.h"

#include "engine/resource/KeFileManager.h"
#include "game/debug/StageTableFile.h"
#include "game/track/TrackDatabase.h"

#include <string>

namespace
{
// The application's name, which names the stage files' folder.
const char k_APP_NAME[] = "KestaVuvaz2";

void Print(const StageTableFile::Messages& messages, FILE* err)
{
    for (const KeStringT<char>& m : messages)
        std::fprintf(err, "ketrack: %s\n", m.GetText());
}

// The stage files live under the file manager's bundle root; the tool points
// it at the folder it was given for the length of one call.
class BundleAt
{
public:
    // The old path is copied into a std::string, since the text it is read from is about to be
    // replaced. g_pFileManager must not be null; Save and Load check it first.
    explicit BundleAt(const char* folder) : m_old(g_pFileManager->GetPlatform().GetBundlePath().GetText())
    {
        g_pFileManager->GetPlatform().SetBundlePath(folder);
    }
    ~BundleAt() { g_pFileManager->GetPlatform().SetBundlePath(m_old.c_str()); }

private:
    std::string m_old;
};
}  // namespace

unsigned int KeTrackStageFiles::Save(const char* folder, unsigned int perDifficulty, FILE* out, FILE* err)
{
    if (!g_pTrackDatabase || !g_pFileManager || !folder)
        return 0;
    BundleAt bundle(folder);
    StageTableFile::Messages messages;
    const unsigned int failed = StageTableFile::SaveAll(k_APP_NAME, *g_pTrackDatabase, perDifficulty, messages);
    Print(messages, err);
    // SaveAll returns the number of rallies that failed: 2 failures out of 10 print as "saved 8 of
    // 10".
    std::fprintf(out, "saved %u of %u rallies, %u fields a stage, under %s\n",
                 g_pTrackDatabase->GetNumRallies() - failed, g_pTrackDatabase->GetNumRallies(),
                 StageTableFile::GetFieldCount(perDifficulty), folder);
    return failed == 0 ? 1u : 0u;
}

unsigned int KeTrackStageFiles::Load(const char* folder, unsigned int perDifficulty, const char* saveTo, FILE* out,
                                     FILE* err)
{
    if (!g_pTrackDatabase || !g_pFileManager || !folder)
        return 0;
    unsigned int failed = 0;
    {
        // The inner block ends this redirection before Save below sets up its own.
        BundleAt bundle(folder);
        for (unsigned int r = 0; r < g_pTrackDatabase->GetNumRallies(); ++r)
        {
            TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRallyForEdit(r);
            StageTableFile::Messages messages;
            const unsigned int loaded = StageTableFile::LoadRally(k_APP_NAME, rally, perDifficulty, messages);
            Print(messages, err);
            std::fprintf(out, "rally %u \"%s\": %u stages, %u messages%s\n", r, rally.m_name.GetText(),
                         rally.m_stages.GetCount(), messages.GetCount(), loaded ? "" : ", refused");
            // A refused file is counted and the loop goes on, so one run reports on all rallies.
            failed += loaded ? 0u : 1u;
        }
    }
    // The save runs even when some files were refused; the result is still 0 in that case.
    if (saveTo && !Save(saveTo, perDifficulty, out, err))
        return 0;
    return failed == 0 ? 1u : 0u;
}

/*
 * Fills the list of computer drivers from the first sheet of a spreadsheet resource. Open has to
 * run before the global pointer is used, and the resource has to be loaded before ParseFile looks
 * it up.
 */
#include "game/vehicle/AIDriverManager.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceExcel.h"
#include "engine/resource/KeResourceManager.h"

#include <cstdio>

AIDriverManager* g_pAIDriverManager = nullptr;
std::recursive_mutex AIDriverManager::ms_safeMutex;

void AIDriverManager::Open()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pAIDriverManager)
        g_pAIDriverManager = new AIDriverManager();
}

void AIDriverManager::ParseFile(const char* tableName)
{
    // A null name, an absent resource manager and an unknown table all end as a null table, so the
    // single check on the sheet below covers them.
    const KeResourceExcel* table =
        tableName && g_pKeResourceManager
            ? static_cast<KeResourceExcel*>(g_pKeResourceManager->GetDatabase().FindResourceByHash(
                  KeNameHashFolded(tableName), KeNameHash(KeResourceExcel::k_TypeName)))
            : nullptr;
    const KeResourceExcelSheet* sheet = table ? table->GetSheet(0) : nullptr;
    if (!sheet)
    {
        std::fprintf(stderr, "AIDriverManager: %s is missing; there are no computer drivers\n",
                     tableName ? tableName : "(no name)");
        return;
    }
    for (unsigned int r = 0; r < sheet->m_rowCount; ++r)
    {
        const KeExcelRow* row = table->GetRow(0, r);
        if (!row)
            continue;
        Driver driver;
        const char* name = row->GetColumnValueAsString(KeNameHash("display_name"), "");
        // The name must be settled before the next line, which builds the profile id from it.
        driver.m_displayName = name ? name : "";
        driver.m_id = ProfileId(&ProfileIdType::AI_DRIVER, driver.m_displayName);
        const char* picture = row->GetColumnValueAsString(KeNameHash("picture_id"), "");
        // A null and an empty picture id both take the default, so an empty string is not hashed.
        driver.m_uPicture = picture && *picture ? KeNameHash(picture) : k_DEFAULT_PICTURE;
        m_drivers.Add(driver);
    }
}

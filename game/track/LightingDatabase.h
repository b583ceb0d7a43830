#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeStringT.h"

// The named lighting set-ups of the stages (head lights, ambient light, the
// directional sun with its direction, night and lightning flags), read from a
// compiled table plus a built-in "default" that always comes first. Stages
// keep pointers to the definitions, which stay in place while the database is
// open; the tuning entries under "Game/Lighting" change them in place and a
// listener (the running world) re-applies them.
//
// Singleton g_pLightingDatabase: Open and Close hold ms_safeMutex on the game
// thread; parsing, lookups and the tuning callbacks run on the game thread,
// the track reads the definitions when it builds its lights.
class LightingDatabase
{
public:
    struct LightingDef
    {
        KeStringT<char> m_name;
        float m_fHeadlightIntensity = 0.0f;
        float m_fAmbientIntensity = 0.4f;
        KeCoreColourF32T<0, 1, 2, 3> m_ambientColour = KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, 1.0f);
        float m_fDirectionalIntensity = 0.6f;
        KeCoreColourF32T<0, 1, 2, 3> m_directionalColour = KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, 1.0f);
        float m_fDirectionalPitchDeg = 45.0f;   // positive points the sun down
        float m_fDirectionalHeadingDeg = 90.0f; // 0 points the sun along +z
        int m_night = 0;
        int m_lightning = 0;

        // Registers (flags 0) or removes (flags not 0) the tuning entries under prefix/name.
        void Expose(const char* prefix, unsigned int flags);
    };

    // The world implements this to apply lighting edits to the running stage.
    class LightingChangedCallback
    {
    public:
        virtual ~LightingChangedCallback() = default;
        // The current lighting's values changed; re-apply them.
        virtual void OnLightingChanged() = 0;
        // Make def the current stage's lighting.
        virtual void OnLightingSet(LightingDef* def) = 0;
    };

    static void Open();
    static void Close();

    // Appends "default", then one definition per row of the named table's
    // first worksheet, and exposes them all. A missing table leaves only
    // "default" (reported once on standard error). Call once.
    void ParseFile(const char* tableName);

    // The first definition named name (A to Z folded), else the first
    // definition; null before ParseFile.
    LightingDef* GetLighting(const KeStringT<char>& name) const;

    unsigned int GetCount() const { return m_definitions.GetCount(); }
    const LightingDef& GetDefinition(unsigned int index) const { return m_definitions[index]; }

    void SetListener(LightingChangedCallback* listener) { m_pListener = listener; }
    LightingChangedCallback* GetListener() const { return m_pListener; }

    static KeCoreMutex ms_safeMutex;

private:
    LightingDatabase() = default;
    ~LightingDatabase();
    LightingDatabase(const LightingDatabase&) = delete;
    LightingDatabase& operator=(const LightingDatabase&) = delete;

    LightingChangedCallback* m_pListener = nullptr;
    KeCoreArray<LightingDef> m_definitions;
};

extern LightingDatabase* g_pLightingDatabase;

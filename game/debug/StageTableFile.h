#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeStringT.h"
#include "game/track/TrackDatabase.h"

#include <cstdint>

// The text files in which the developer front end keeps its stage edits: one
// file per rally, "<application>/tracks32/<rally name>.txt" under the bundle,
// one line per stage in the rally's order. A line is the stage's generator
// inputs, looks and goals, each field followed by a comma, and ends with
// ",\r\n". Two layouts exist: one goal time, position and AI level per stage
// (74 fields) or one per difficulty (83 fields); the product setup chooses.
//
// The files are the developer's own and may be edited by hand, so reading
// treats them as outside bytes: a line with the wrong field count is skipped
// (it still uses up its stage), a number that does not parse, is not finite or
// lies outside its field's range leaves that field as it was, and each of
// these is reported. Nothing read can put a NaN or an absurd size into the
// generator.
//
// Writing goes to "<file>.temp", which is renamed over the old file only once
// it is complete, so a failed write keeps the old file and no tail of a longer
// older file survives. A rally whose name cannot be a file name, or one of
// whose texts holds a comma or a line break (which the layout cannot carry),
// is not written and is reported.
//
// Game thread (or a tool's main thread); the stage records are written in
// place, so no track may be loading from them meanwhile.
class StageTableFile
{
public:
    typedef KeCoreArray<KeStringT<char> > Messages;

    static const unsigned int k_SINGLE_FIELD_COUNT = 74;
    static const unsigned int k_PER_DIFFICULTY_FIELD_COUNT = 83;
    // Bytes; a rally of a hundred stages takes about 50 KB.
    static const uint32_t k_MAX_FILE_SIZE = 1u << 20;

    // The fields of a line in the layout chosen by perDifficulty (0 or 1).
    static unsigned int GetFieldCount(unsigned int perDifficulty);
    // The name of field index in that layout (the editor's or table's name), for messages.
    static const char* GetFieldName(unsigned int index, unsigned int perDifficulty);

    // Appends the stage's line, "\r\n" included. Texts are written as they are.
    static void FormatStage(const TrackDatabase::Stage& stage, unsigned int perDifficulty, KeStringT<char>& ioText);
    // The whole file of a rally into outText. 0 when a text of a stage holds a
    // comma, "\r" or "\n": each such text is reported by rally, stage and field,
    // and outText is left empty.
    static unsigned int FormatRally(const TrackDatabase::Zorav& rally, unsigned int perDifficulty,
                                    KeStringT<char>& outText, Messages& ioMessages);

    // Applies the text of a rally's file to its stages, line n to stage n; the
    // text may hold any bytes. Returns the number of lines applied. Lines past
    // the stage count and a last line without "\r\n" are ignored (the latter
    // reported); source names the file in messages.
    static unsigned int ParseRally(const char* text, uint32_t size, TrackDatabase::Zorav& ioRally,
                                   unsigned int perDifficulty, const char* source, Messages& ioMessages);

    // "<appName>/tracks32/<rally name>.txt" into outPath. 0 with a message when
    // the rally name is empty, is "." or "..", or holds a '/', '\\' or a byte
    // below 0x20, so that no file can land outside the stage folder.
    static unsigned int GetRallyFilePath(const char* appName, const TrackDatabase::Zorav& rally,
                                         KeStringT<char>& outPath, Messages& ioMessages);

    // Writes one rally's file (creating the folder). 1 on success; 0 with a
    // message naming the file when the name or a text is refused, or the
    // create, write, flush or rename failed (the old file is then untouched).
    static unsigned int SaveRally(const char* appName, const TrackDatabase::Zorav& rally, unsigned int perDifficulty,
                                  Messages& ioMessages);
    // Reads one rally's file over its stages. A missing or empty file leaves
    // the stages as they are and is not an error (returns 1, nothing applied);
    // 0 with a message when the name is refused, the file is larger than
    // k_MAX_FILE_SIZE (not read) or cannot be read.
    static unsigned int LoadRally(const char* appName, TrackDatabase::Zorav& ioRally, unsigned int perDifficulty,
                                  Messages& ioMessages);

    // Every rally of the database in order; the number of rallies that failed.
    static unsigned int SaveAll(const char* appName, const TrackDatabase& database, unsigned int perDifficulty,
                                Messages& ioMessages);
    static unsigned int LoadAll(const char* appName, TrackDatabase& database, unsigned int perDifficulty,
                                Messages& ioMessages);
};

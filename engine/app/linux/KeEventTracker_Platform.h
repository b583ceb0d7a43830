#pragma once

#include <string>

class KeAnalyticEvent;

// Linux half of the event tracker. There is no hosted analytics service on this
// platform: each event is appended as one line to "analytics.log" in the documents
// directory, so nothing that was tracked is lost and a developer can read it.
//
// Line format: the event name, then one TAB-separated key=value per detail in order,
// with '%', TAB, CR, LF and '=' written as %25, %09, %0D, %0A and %3D; a later detail
// with the same key as an earlier one stands (both are written, the reader keeps the
// last). The application-opened record is the line "AppOpened".
//
// Game thread only. A log that cannot be written is skipped silently: analytics never
// stop the game.
class KeEventTracker_Platform
{
public:
    void Open() {}
    void TrackEvent(const KeAnalyticEvent& event);
    void TrackAppOpened();

    // The log file: <documents>/analytics.log, or the file set here (tests).
    void SetLogPath(const char* pPath) { m_logPath = pPath ? pPath : ""; }
    std::string GetLogPath() const;

    static std::string Escape(const char* pText);

private:
    void AppendLine(const std::string& line);

    std::string m_logPath;
};

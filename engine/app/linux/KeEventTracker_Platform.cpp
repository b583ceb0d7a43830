/*
 * Turns analytic events into single lines of text and appends them to a log file. TrackEvent
 * escapes and joins the name and the details, then AppendLine asks GetLogPath for the file and
 * opens, writes and closes it for that one line. No descriptor stays open between events, so a
 * path set later takes effect with the next line.
 */
#include "engine/app/linux/KeEventTracker_Platform.h"

#include "engine/app/KeAnalyticEvent.h"
#include "engine/resource/KeFileManager.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// '%' is escaped along with the separators, so a reader can tell an escape from literal text:
// "a=5%" becomes "a%3D5%25". Null gives an empty string.
std::string KeEventTracker_Platform::Escape(const char* pText)
{
    std::string out;
    for (const char* p = pText ? pText : ""; *p; ++p)
    {
        switch (*p)
        {
        case '%': out += "%25"; break;
        case '\t': out += "%09"; break;
        case '\r': out += "%0D"; break;
        case '\n': out += "%0A"; break;
        case '=': out += "%3D"; break;
        default: out += *p; break;
        }
    }
    return out;
}

std::string KeEventTracker_Platform::GetLogPath() const
{
    // A path that was set wins over the documents directory. An empty result means there is
    // nowhere to write, and AppendLine then drops the line.
    if (!m_logPath.empty())
        return m_logPath;
    if (!g_pFileManager)
        return std::string();
    std::string documents = g_pFileManager->GetPlatform().GetDocumentsPath().GetText();
    if (documents.empty())
        return std::string();
    if (documents.back() != '/')
        documents += '/';
    return documents + "analytics.log";
}

void KeEventTracker_Platform::AppendLine(const std::string& line)
{
    std::string path = GetLogPath();
    if (path.empty())
        return;
    // O_CREAT makes the file on the first event but not a missing directory; in that case open
    // fails and the line is dropped.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string text = line + "\n";
    // One write per line: O_APPEND keeps lines whole even if two programs log at once.
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
}

void KeEventTracker_Platform::TrackEvent(const KeAnalyticEvent& event)
{
    std::string line = Escape(event.GetName().GetText());
    for (unsigned int i = 0; i < event.GetDetailCount(); ++i)
    {
        const KeEventPair& pair = event.GetDetail(i);
        // The separators go in unescaped, after the parts are escaped, so a raw TAB or '=' in the
        // line is structure and not data.
        line += '\t';
        line += Escape(pair.m_key.GetText());
        line += '=';
        line += Escape(pair.m_value.GetText());
    }
    AppendLine(line);
}

void KeEventTracker_Platform::TrackAppOpened()
{
    AppendLine("AppOpened");
}

#pragma once

// The platform shell's hooks into the social service; its platform half registers
// itself when it opens. Main thread.
class KeAppPlatform_SocialListener
{
public:
    virtual ~KeAppPlatform_SocialListener() {}

    // Returns non-zero when the address was handled.
    virtual unsigned int OnOpenUrl(const char* pUrl, const char* pSourceApplication) = 0;
    virtual void OnApplicationDidBecomeActive() = 0;
    virtual void OnApplicationWillTerminate() = 0;
};

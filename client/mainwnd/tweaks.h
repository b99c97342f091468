#pragma once
// "tweaks.ini" beside the program, section "veyra.client.vesk": the tracking's flags and
// its jump limit. Read once by the main window's constructor; a missing file, section or
// key keeps the defaults. Numbers are read without the process locale.
//
// Threads: any thread.

#include <string>

inline constexpr char kTweaksFileName[] = "tweaks.ini";
inline constexpr char kTweaksSection[] = "veyra.client.vesk";
inline constexpr float kDefaultBigJump = 22.0f;

struct STrackingTweaks {
    int flags = 0;
    float bigJump = kDefaultBigJump;
};

// "flags" as an integer with C prefixes (0x.., 0..); "bigJump" as a decimal float when
// present and not empty. A jump limit that is not a finite number ("nan", "inf") would lift
// the limit altogether: it keeps 22.0.
STrackingTweaks ReadTrackingTweaks(const std::string& iniPath);

// The readers behind it, for one value each: nothing read leaves `value` as it is.
void ReadTweakInt(const std::string& text, int& value);
void ReadTweakFloat(const std::string& text, float& value);

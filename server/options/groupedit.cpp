/*
 * Group editing works by marker values: opening fills the working record with markers for what
 * must stay as it is, and applying skips each field that still holds its marker. Both directions
 * ignore indices beyond the records.
 */
#include "server/options/groupedit.h"

#include "server/options/optionsvalidation.h"

CCamConfig OpenGroupRecord(const std::vector<CCamConfig>& records, const std::vector<std::size_t>& selected)
{
    CCamConfig working;
    bool first = true;
    for (std::size_t index : selected) {
        if (index >= records.size())
            continue;
        if (first) {
            working.iNetUser = records[index].iNetUser;
            first = false;
        } else if (records[index].iNetUser != working.iNetUser) {
            // One differing name settles it: "admin", "admin", "root" opens as the sentinel, and
            // later records need no look.
            working.iNetUser = std::string(kUserNameSentinel);
            break;
        }
    }
    working.iNetPass = std::string(kPasswordMarker);
    working.userPass = std::string(kPasswordMarker);
    working.adminPass = std::string(kPasswordMarker);
    return working;
}

void ApplyGroupRecord(const CCamConfig& working, std::vector<CCamConfig>& records,
                      const std::vector<std::size_t>& selected)
{
    for (std::size_t index : selected) {
        if (index >= records.size())
            continue;
        CCamConfig& r = records[index];
        // An emptied field differs from its marker, so it is written and clears the stored value
        // in each selected record.
        if (working.iNetUser != kUserNameSentinel)
            r.iNetUser = working.iNetUser;
        if (working.iNetPass != kPasswordMarker)
            r.iNetPass = working.iNetPass;
        if (working.userPass != kPasswordMarker)
            r.userPass = working.userPass;
        if (working.adminPass != kPasswordMarker)
            r.adminPass = working.adminPass;
    }
}

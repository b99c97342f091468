#pragma once
// The check of a loaded QVVeyraSrvCfg.xml against the attribute table (attributetable.h):
// what the file says that the server reads otherwise than it is written, one finding
// each. The reading rules stay as they are; each finding says what the server did:
// - an attribute the table does not have, with the closest known name when one is near
//   ("camtype" is named with camType, which keeps its default);
// - a number with text after it (the leading number is used, the rest ignored), a text
//   that holds no number (the field keeps its default), a number past the int range (named
//   as written), and a value outside the range the attribute can work with;
// - a password attribute that does not unscramble, and a camera without userPass (locked);
// - a camera whose type has no driver, whose connection has no transport or is not one its
//   type works over, or whose address is refused; an interface that can never listen (not
//   a dotted IPv4 address);
// - an item skipped for its type, an element that is not an item of a list, a list element
//   the server does not read (another name, or a second one);
// - a camera name used by an earlier record: frames reach the last record of that name.
// Records count the "item" elements of their list from 1, in document order, as a person
// reading the file counts them. Text from the file is quoted through LineText.
//
// Threads: the thread that owns the document.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "configuration/configinterfaces.h"

struct ConfigFinding {
    const char* category;   // "error" (a camera or interface left out) or "warning"
    std::string text;       // the line, without the program's prefix
};

struct ConfigCheckRules {
    // Whether a camera type has a driver; null: every type of 0..48 but 19 and 43.
    std::function<bool(int camType)> hasDriver;
    // At most this many findings are listed; one more says how many were left out.
    std::size_t maxFindings = 100;
};

// The findings of the document whose root element is `root`, in document order, record
// by record (the duplicate names after each list).
std::vector<ConfigFinding> CheckConfigDocument(IConfigElement* root, const ConfigCheckRules& rules = {});

#pragma once
// Display names of the three moniker kinds and the parsers that read them.
//
//   NetMoniker:<protocol list>:{class id}:<machine id>[:<bind text>]
//   ItemMoniker:<item>
//   ComMoniker:<left part>~<right part>      (each part a whole display name)
//
// Every parser skips the text up to and including the first colon unseen (the ProgID has
// already chosen the class) and fills its result only when it succeeds. Each stores the
// count of characters it read through *pchEaten (when given): the network parser stops at
// the "~" that ends a bind text, the item parser at the "~" that ends an item, the
// composite parser after its right part; what follows is left to the caller.
//
// Composite parts go through the registry (ProgID, then the class object's
// IParseDisplayName), so a part may be any registered moniker class. Text from a peer
// (UnmarshalInterface) is parsed restricted: only the ProgIDs NetMoniker, ItemMoniker and
// ComMoniker and their ".1" forms are looked up, so peer text cannot load other modules.
// Nesting is capped at kMaxDisplayNameNesting composites per thread's parse, and the
// restriction of an outer parse holds for every nested part.
//
// Thread-safe: the parsers keep their nesting state per thread.

#include <string>
#include <string_view>

#include "platform/base/guid.h"
#include "platform/com/comptr.h"
#include "platform/com/moniker.h"

struct NetMonikerFields {
    std::u16string protocols;
    CLSID clsid = GUID_NULL;
    std::u16string machineId;
    std::u16string bindText;
};

struct ComMonikerParts {
    ComPtr<IMoniker> left;
    ComPtr<IMoniker> right;
};

// MK_E_SYNTAX for a missing colon, a class-id field that is not "{...}" followed by a
// colon; CLSIDFromString's error for a malformed class id. E_POINTER for a null text.
[[nodiscard]] HRESULT ParseNetMonikerDisplayName(NetMonikerFields& out, LPCOLESTR text, ULONG* pchEaten);
// MK_E_SYNTAX without a colon.
[[nodiscard]] HRESULT ParseItemMonikerDisplayName(std::u16string& item, LPCOLESTR text, ULONG* pchEaten);
// MK_E_SYNTAX without a colon, without the "~" after the left part, or nested too deep;
// CreateBindCtx's and the parts' errors unchanged.
[[nodiscard]] HRESULT ParseComMonikerDisplayName(ComMonikerParts& out, LPCOLESTR text, ULONG* pchEaten,
                                                 bool restricted = false);

// One part: the ProgID up to the first colon (none: MK_E_SYNTAX), CLSIDFromProgID (its
// error), the in-process class object's IParseDisplayName (CoGetClassObject's error) on the
// whole part text. Restricted: a ProgID other than the moniker server's own is MK_E_SYNTAX.
[[nodiscard]] HRESULT ParsePartByProgId(IBindCtx* pbc, LPCOLESTR text, ULONG* pchEaten, IMoniker** ppmk,
                                        bool restricted = false);

// True for NetMoniker, ItemMoniker, ComMoniker and their ".1" forms (ASCII case ignored).
bool IsMonikerServerProgId(std::u16string_view progId);

// Exactly four colons, empty fields included; the class id in braces, upper case.
std::u16string FormatNetMonikerDisplayName(const NetMonikerFields& fields);
std::u16string FormatItemMonikerDisplayName(std::u16string_view item);

// A CoTaskMem copy of text with its terminator; nullptr when memory runs out.
LPOLESTR TaskMemCopy(std::u16string_view text);

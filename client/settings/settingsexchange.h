#pragma once
// The layout of the client's settings file: the 22 top-level elements below the root
// "config", in the order they are processed and written, and the fields of every record.
//
// Reading: an element that is missing, or whose `type` does not match, leaves its member
// as it is; fields that are absent or not readable keep their values; a list item of
// another type is skipped (traced) and the items after it are still read. Writing appends
// every element to the root; the result is the first failure (for example a password too
// long to scramble), and the caller must then not save the document.

#include "client/settings/settingsmodel.h"
#include "configuration/configinterfaces.h"

[[nodiscard]] HRESULT ExchangeClientSettings(bool write, IConfigElement* root, CClientSettings& settings);

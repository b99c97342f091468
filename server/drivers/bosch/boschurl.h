#pragma once
// The camera URL the Bosch driver hands the SDK: "http://" and the camera's `addrINet`,
// with "user:password@" before it when either is set. User name and password are
// percent-encoded (every byte but letters, digits and "-._~"), so an "@", ":" or "/" in
// a password stays part of the password and cannot change the host the SDK reaches. The
// URL carries a secret: it goes to the SDK and nowhere else, never to a trace or a text.

#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

std::string PercentEncodeUserInfo(std::string_view text);
// Built in one buffer reserved up front, so no shorter copy of the password is left behind
// by a reallocation.
std::string MakeBoschCameraUrl(std::string_view address, std::string_view user, std::string_view password);

// Overwrite a copy of the URL with zeros, keeping its length, before its memory goes back
// to the heap (the driver's text, and the BSTR it hands the SDK).
void WipeBoschUrl(std::string& url) noexcept;
void WipeBoschUrl(BSTR url) noexcept;

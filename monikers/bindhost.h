#pragma once
// Readings of a network moniker's bind text (a connection bar such as
// "host{http://127.0.0.2:3107} proxy{socks://user:password@10.0.0.1:1080}").

#include <string>
#include <string_view>

// The host name of the bar's "host" URL (http when the URL names no port), read from the
// bar's 8-bit (UTF-8) form; empty when the bar does not parse, has no host or the URL does
// not read.
std::u16string GetBindHost(std::u16string_view bindText);

// The text to show or trace in place of a bind text or a display name that holds one:
// every URL password removed, whether or not the bar parses.
std::string BindTextForTrace(std::u16string_view text);

// Overwrites memory that held a secret (the credential blob) before it is freed; the
// compiler may not drop the writes.
void WipeSecret(void* data, std::size_t size) noexcept;

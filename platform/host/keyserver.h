#pragma once
// The host system's key server: reads the keys of a hardware key console ("NIVO keys").
// It does not exist on this platform; tools/keysim serves the same class and interface
// in-process for tests.
//
// Only the call the client makes is fixed. The interface is dual: after IUnknown's three
// slots come IDispatch's four, so the key-state method sits in slot 7.
// Threads: the object is free-threaded; the client calls it from its main thread only.

#include "platform/com/dispatch.h"
#include "platform/com/unknwn.h"

inline constexpr CLSID CLSID_NivoKeyServer = MakeGuid("{06233CD0-9989-4CBA-8E6F-85EF7B1FAB97}");

struct INivoKeyServer : IDispatch {
    // Slot 7: the state of key number `key`; *state is non-zero while the key is pressed.
    STDMETHOD(GetKeyState)(BYTE key, SHORT* state) = 0;
};
PTZ_DECLARE_IID(INivoKeyServer, "{D2BFAEFA-7623-482A-BDE4-1BA23C065A70}");

// Creates the key server as the client does: the class object for IUnknown, put into its
// running state (OleRun), then asked for INivoKeyServer. Only in-process servers are
// asked: nothing on this platform listens for it on the network. *server is null on
// failure; the failing step's HRESULT comes back.
[[nodiscard]] HRESULT CreateNivoKeyServer(INivoKeyServer** server);

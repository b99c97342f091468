#pragma once
// The RS-485 adapter server "QVDA": an outside component of the camera maker that
// carries hub packets and camera bytes to its hubs over links of its own. It does not
// exist on this platform; tools/qvdasim serves the same class and interfaces for tests.
//
// Only the calls the server makes are fixed. Both interfaces are dual: after IUnknown's
// three slots come IDispatch's four, so the first method of their own sits in slot 7.
//
// Memory: answer buffers come from the COM task allocator (CoTaskMemAlloc); the caller
// frees them with CoTaskMemFree, also when it does not want the answer.
// Threads: the objects are free-threaded; the server uses each port from one worker.

#include "platform/com/dispatch.h"
#include "platform/com/unknwn.h"

// Created with CoCreateInstance in all class contexts, asked for IQVDAServer.
inline constexpr CLSID CLSID_QVDAServer = MakeGuid("{1D55BDE1-4EA8-4A1F-B207-D3F202FBA807}");

// What the server passes as the mode of OpenPort and Transfer; its meaning is the
// adapter server's own.
inline constexpr LONG kQvdaMode = 3;

struct IQVDAServer : IDispatch {
    // Slot 7: the server's version number. The PTZ server does not call it.
    STDMETHOD(GetVersion)(LONG* version) = 0;
    // Slot 8: opens the hub port `portName` ("128-<COM port>-<RS-485 address>",
    // zero-terminated). *port receives an object that answers IQVDAPort.
    STDMETHOD(OpenPort)(LPCOLESTR portName, LONG mode, IUnknown** port) = 0;
};
PTZ_DECLARE_IID(IQVDAServer, "{2C45BAA2-28D0-405E-81DD-87188C326E3C}");

struct IQVDAPort : IDispatch {
    // Slot 7: sends a hub command (the packet without its address byte, which the port
    // already knows) and returns the hub's answer, if any, and its status byte.
    STDMETHOD(SendPacket)(const BYTE* bytes, LONG length, BYTE** answer, LONG* answerLength, BYTE* status) = 0;
    // Slot 8: passes a camera's own bytes through the hub and returns up to
    // expectedLength answer bytes from the camera.
    STDMETHOD(Transfer)(const BYTE* bytes, LONG length, LONG expectedLength, LONG mode, BYTE** answer,
                        LONG* answerLength, BYTE* status) = 0;
};
PTZ_DECLARE_IID(IQVDAPort, "{73D60755-2281-45FB-893C-B38E18A01E0E}");

// Creates the adapter server as the PTZ server does: CLSID_QVDAServer, every class
// context, IQVDAServer. *server is null on failure.
[[nodiscard]] HRESULT CreateQvdaServer(IQVDAServer** server);

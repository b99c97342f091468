#pragma once
// PelcoDeviceBase: what the Pelco-D and Pelco-P drivers share. Each movement operation
// changes only its own bits of the two state bytes, and every frame carries all current
// bits and both current speeds, so stopping one axis leaves the other moving. Preset-type
// commands send fixed frames that neither read nor change that state. No answer is ever
// asked for; nothing is read back, so the state reflects only what was sent.
//
// Kind masks (kindmask.h): 1 pan, 2 tilt, 3 both axes, 4 zoom, 8 preset-type commands
// (storing a preset is a store, kKindStore);
// the pan and tilt frames of an absolute position and the focus and iris stops each have a
// private mask, so a newer one replaces the copy still waiting; every stop carries the
// stop flag. Focus and iris moves, the auxiliary outputs, the menu's opening and its exits
// keep mask 0.
//
// Speeds are 0..100 (beyond that, the nearer end) and become 0..63, truncating.
// SetAbsolutePosition sends pan, then tilt, in hundredths of a degree brought into one
// turn (pelcoframes.h), without the camera's PanOffset; the zoom is not sent, and a
// position that is not a number sends nothing.
//
// The subclass supplies the protocol: where each function's bit sits (state byte 1 or 2,
// and its value) and the frame layout (QueueFrame).
//
// Threads: operations come from socket workers and from the 50 ms sweep's automatic
// stop. Every operation that reads or writes the state bytes takes the device lock
// (recursive, so the calls the base class makes while holding it pass straight through),
// which keeps a worker's frame and the sweep's stop from interleaving. Frames are only
// queued: the connection's queue is thread-safe and never waits for the line.

#include <cstdint>
#include <string>

#include "server/connections/kindmask.h"
#include "server/devices/camdevice.h"
#include "server/drivers/pelco/pelcoframes.h"

class CConnection;
class DeviceServices;

inline constexpr int kKindPelcoPanPosition = KindPrivate(0);
inline constexpr int kKindPelcoTiltPosition = KindPrivate(1);
inline constexpr int kKindPelcoFocusStop = KindPrivate(2);
inline constexpr int kKindPelcoIrisStop = KindPrivate(3);

class PelcoDeviceBase : public CCamDevice {
public:
    // One function of the camera: which state byte holds it (1 or 2) and its bit there.
    struct Bit {
        int byte;
        BYTE mask;
    };
    // The protocol's bit of each function.
    struct BitTable {
        Bit right, left, up, down;
        Bit zoomTele, zoomWide;
        Bit focusFar, focusNear;
        Bit irisOpen, irisClose;
    };

    ~PelcoDeviceBase() override;

    void SetAbsolutePosition(float pan, float tilt, float zoom) override;
    std::string GetStatusText() const override;
    void PanRight(int speed) override;
    void PanLeft(int speed) override;
    void StopPan() override;
    void StopTilt() override;
    void StopPanTilt() override;
    void TiltUp(int speed) override;
    void TiltDown(int speed) override;
    void MoveDiagonal(int pan, int tilt) override;
    void ZoomIn(int speed) override;
    void ZoomOut(int speed) override;
    void StopZoom() override;
    void FocusFar(int speed) override;
    void FocusNear(int speed) override;
    void StopFocus() override;
    void IrisOpen(int speed) override;
    void IrisClose(int speed) override;
    void StopIris() override;
    void SetPreset(int n) override;
    void GotoPreset(int n) override;
    void MenuOn() override;
    void MenuOff() override;
    void StartScan(int arg) override;
    void StopScan() override;
    void RandomScan() override;
    void FrameScan() override;

    // The movement state, for the Status window and tests.
    BYTE GetBits1() const;
    BYTE GetBits2() const;
    int GetPanSpeed() const;
    int GetTiltSpeed() const;

    // The camera's connection, for tests and the Status window; none without one.
    CConnection* Connection() const { return m_connection; }

protected:
    // `connection` belongs to the device list and outlives the driver; `bits` must be a
    // table with static storage.
    PelcoDeviceBase(const CCamConfig& record, CConnection* connection, DeviceServices& services,
                    const BitTable& bits);

    // Builds the protocol's frame around the four command bytes and queues it with
    // CConnection::Send: the record's RS-485 address, no answer, the camera's name.
    virtual void QueueFrame(const PelcoCommand& command, int kindMask) = 0;

    // Queues a command of the extended set, which both protocols frame alike:
    // 00 <command> <word high> <word low>.
    void QueueWord(BYTE command, std::uint16_t word, int kindMask);
    // Call and set preset n (1-based on the wire; n is taken modulo 256).
    void CallPreset(int n, int kindMask);
    void StorePreset(int n, int kindMask);

    // Queues raw frame bytes on the connection; nothing when there is none.
    void SendBytes(const BYTE* bytes, int length, int kindMask);


private:
    void Set(const Bit& bit);
    void Clear(const Bit& bit);
    // A frame of the current state: bits 1, bits 2, pan speed, tilt speed.
    void QueueState(int kindMask);

    CConnection* const m_connection;
    const BitTable& m_bitTable;
    int m_panSpeed = 0;    // 0..63
    int m_tiltSpeed = 0;   // 0..63
    BYTE m_bits1 = 0;      // Pelco-D command 1, Pelco-P data 1
    BYTE m_bits2 = 0;      // Pelco-D command 2, Pelco-P data 2
};

#pragma once
// CCalibrationStep: one calibration of a monitoring camera against its speed dome, point
// after point over the 25-point grid. The main window owns it while the wizard is open,
// hands it every position reply, the wizard's buttons and timer 12.
//
// Position replies: a reply to the request of "Farther" (tag "next"), or to a timer
// request (tag "timer") sent after "Farther", completes the current point; a timer reply
// requested earlier may carry a position taken while the dome still moved, so it only
// moves the grid's red dot. Replies of other tags belong to other receivers and are not
// looked at; replies with a non-finite pan, tilt or zoom are dropped.
//
// The dome's device missing from the device list keeps the wizard open: "Farther" tells
// the operator so and stores nothing, and no request goes out until the device is back.
//
// Frames carry the MD5-crypt hash of the dome's devicePass, made once; neither the hash
// nor a frame is traced.
//
// Threads: the GUI thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/settings/settingsmodel.h"

// What the step needs of the main window and the wizard's windows.
class ICalibrationHost {
public:
    virtual ~ICalibrationHost() = default;
    virtual CClientSettings& Settings() = 0;
    // The index of the device of that name in the device list, -1 when absent.
    virtual int FindDevice(const std::string& name) = 0;
    virtual std::int32_t DeviceCapability(int device) = 0;
    virtual void SelectDevice(int device) = 0;
    // Sends a frame text ending in "\r" to the server of the device.
    virtual void SendText(const std::string& text, int device) = 0;
    // Text 1101.
    virtual void SetInstruction(const std::string& text) = 0;
    // Button 1096 enabled, button 1097 enabled, and 1097 reading "Done" (else "Farther").
    virtual void SetButtons(bool backEnabled, bool nextEnabled, bool nextIsDone) = 0;
    // The monitoring picture's cross at a normalised point, repainted.
    virtual void PlaceCross(float x, float y) = 0;
    // The grid window's 25 points and its current position, repainted.
    virtual void SetGridPoints(const std::vector<SFPoint>& panTilt) = 0;
    virtual void SetGridPosition(float pan, float tilt) = 0;
    // "Erase previous calibration data?": true for Yes.
    virtual bool AskErasePrevious() = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    // Builds the triangle tables of the monitoring camera after its calibration was stored.
    virtual void PrepareTriangles(int dome, int camera) = 0;
};

inline constexpr char kCalibrationInstruction[] = "Direct speed dome center to the point set at monitoring camera";

class CCalibrationStep {
public:
    // dome and camera index the tracking list and the dome's monitoring cameras; both
    // must be valid for the host's settings while the step lives.
    CCalibrationStep(ICalibrationHost& host, int dome, int camera);
    virtual ~CCalibrationStep() = default;

    // The position receiver's operation.
    virtual void OnPosition(const std::string& tag, float pan, float tilt, float zoom, int value);
    virtual int Start();
    // 0: the wizard closes and saves (the calibration was stored); else 1.
    virtual int Next();
    virtual int Back();
    virtual int End();
    virtual int OnTimer();

    std::optional<SFPoint> EstimateTarget() const;
    void SendEstimate();
    void UpdateButtons();

    int Index() const { return m_index; }
    bool Waiting() const { return m_waiting; }
    bool Done() const { return m_done; }
    const std::vector<SFPoint>& PanTilt() const { return m_panTilt; }
    const std::vector<SFPoint>& VideoPoints() const { return m_video; }
    int DomeIndex() const { return m_dome; }
    int CameraIndex() const { return m_camera; }
    // The dome's hash that the main window's movement frames carry meanwhile.
    const std::string& PasswordHash() const { return m_hash; }

private:
    SControlledCamera& Dome();
    const SControlledCamera& Dome() const;
    int DomeDevice() const;
    void PlaceCrossOnCurrent();

    ICalibrationHost& m_host;
    int m_dome;
    int m_camera;
    std::vector<SFPoint> m_video;
    std::vector<SFPoint> m_panTilt;
    bool m_done = false;
    float m_pan = 0.0f;
    float m_tilt = 0.0f;
    float m_zoom = 0.0f;
    int m_value = 0;
    bool m_waiting = false;
    bool m_timerAfterNext = false;   // a timer request went out while waiting
    int m_index = 0;
    std::string m_hash;
};

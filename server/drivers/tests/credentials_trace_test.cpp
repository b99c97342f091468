// No driver lets a camera's credentials reach a trace or its status text: every camera
// type that carries a user name and password (the HTTP, SOAP and SDK drivers) is driven
// through its operations, position requests, ticks and junk answers while a recording
// logging engine takes every trace line.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "trace/logengine.h"
#include "platform/base/base64.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/registerdrivers.h"
#include "server/drivers/tests/kit/drivertestkit.h"

namespace {

// Stands in for the real log engine and keeps what it is given in memory. Every access to m_lines
// takes m_lock, so a line may be written on one thread while the test reads on another.
class TraceRecorder final : public ILogEngine {
public:
    // Always true, so code that asks before tracing does not skip a line the test should see.
    bool IsEnabled() override { return true; }
    void Write(const char*, const char*, std::int32_t, const char* text, const char* category) override
    {
        std::lock_guard hold(m_lock);
        // Building a std::string from a null pointer is undefined, so a null category or text
        // becomes an empty string first.
        m_lines.push_back(std::string(category ? category : "") + ": " + (text ? text : ""));
    }
    void WriteMark(const char* text, const char*, const char*, std::int32_t) override
    {
        std::lock_guard hold(m_lock);
        m_lines.push_back(text ? text : "");
    }
    void SetActive(std::int32_t) override {}

    // Returns a copy, so the caller can loop over the lines without holding the lock while more
    // are added.
    std::vector<std::string> Lines()
    {
        std::lock_guard hold(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

TraceRecorder& Recorder()
{
    // Created on first use and kept until the program exits, so the pointer RecorderEntry gives
    // out stays valid between tests. Nothing clears the lines: those of earlier camera types are
    // searched again on each later pass.
    static TraceRecorder recorder;
    return recorder;
}

ILogEngine* RecorderEntry()
{
    return &Recorder();
}

constexpr const char* kSecretUser = "camuser";
constexpr const char* kSecret = "Zq7-secret_PW";

class CredentialTraces : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLogEngineForTesting();
        SetLogEngineEntryForTesting(&RecorderEntry);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the recorder's entry is withdrawn first, then the engine state is
        // reset.
        SetLogEngineEntryForTesting(nullptr);
        ResetLogEngineForTesting();
    }
};

// Holds the device lock for the whole run, since operations, replies and ticks are called directly
// on the device. OnReply is therefore called here without DeliverReply, which takes that lock
// itself.
void Exercise(CCamDevice& device, DriverHarness& h)
{
    ScopedLock hold(device.DeviceLock());
    device.PanRight(50);
    device.PanLeft(50);
    device.TiltUp(50);
    device.TiltDown(50);
    device.MoveDiagonal(-30, 40);
    device.StopPanTilt();
    device.ZoomIn(50);
    device.StopZoom();
    device.FocusFar(50);
    device.StopFocus();
    device.IrisOpen(50);
    device.StopIris();
    device.SetPreset(2);
    device.GotoPreset(2);
    device.RunPattern(1);
    device.StopScan();
    device.SetAbsolutePosition(10.5f, 20.25f, 2.0f);
    device.CenterOnPoint(10, 90);
    device.RequestPosition({"T", "127.0.0.1", 1});
    // Mixes key=value pairs with a piece of HTML, so a parser may find fields it knows and then
    // text it does not expect.
    const std::string junk = "pan=1&tilt=2&zoom=3\r\n<html>401</html>";
    // Reply kinds 0 to 31 are all sent, whether or not the driver ever asked for them.
    for (int kind = 0; kind < 32; ++kind)
        device.OnReply(kind, reinterpret_cast<const BYTE*>(junk.data()), static_cast<int>(junk.size()));
    // Five steps of 1000 ms with a tick after each move the manual clock on by 5 seconds, so timed
    // work can come due without real waiting.
    for (int i = 0; i < 5; ++i) {
        h.clock.Advance(1000);
        device.OnTick();
    }
    device.Stop(0);
}

TEST_F(CredentialTraces, NoDriverTracesOrShowsItsCredentials)
{
    DriverTable table;
    RegisterAllDrivers(table);
    const int credentialTypes[] = {
        kCamDLink,      kCamAxis,     kCamCBCIP,        kCamCiscoWVC210, kCamTRENDnet, kCamBrickcom,
        kCamPanasonicWV, kCamEverFocusIP, kCamPelcoIP,  kCamEvidence,    kCamHikvision, kCamSamsungIP,
        kCamLGIP,       kCamBeward,   kCamBosch,        kCamAvigilon,    kCamMicroDigital, kCamRVI,
        kCamSamsungIP2, kCamBewardB,  kCamActi,         kCamAcumen,      kCamOnvif,
    };
    // The password is searched for as it stands, and also inside the Base64 of "user:password",
    // the form HTTP Basic authentication puts in its header.
    const std::string secrets[] = {
        kSecret,   // only unreserved characters: its percent-encoded form is the same
        EncodeBase64(std::string(kSecretUser) + ":" + kSecret, Base64Padding::Pad),
    };
    for (const int type : credentialTypes) {
        const DriverTable::Entry entry = table.Find(type);
        // ASSERT leaves the test here, so a missing maker is never called.
        ASSERT_NE(entry.maker, nullptr) << "type " << type;
        DriverHarness h;
        // Declared before the device, as the harness is, so both outlive it on every way out of
        // the loop body, a failed ASSERT included.
        FakeHttpConnection http("127.0.0.1:8080", kSecretUser, kSecret);
        CCamConfig record = DriverHarness::Record(type, kConnIPCamera);
        record.addrINet = "127.0.0.1:8080";
        // The record and the fake connection carry the same credentials, so a driver meets them
        // whichever of the two it reads.
        record.iNetUser = kSecretUser;
        record.iNetPass = kSecret;
        const bool own = entry.transport == DriverTransport::Own;
        // A driver that has its own transport gets no connection; the others queue their requests
        // on the fake.
        std::unique_ptr<CCamDevice> device = entry.maker(record, own ? nullptr : &http, h.Services());
        ASSERT_NE(device, nullptr) << "type " << type;
        Exercise(*device, h);
        const std::string status = device->GetStatusText();
        // The status text is already copied. Destroying the device before the lines are read means
        // that traces from its destructor are searched too.
        device.reset();
        for (const std::string& secret : secrets) {
            EXPECT_EQ(status.find(secret), std::string::npos) << "type " << type << ": " << status;
            for (const std::string& line : Recorder().Lines())
                EXPECT_EQ(line.find(secret), std::string::npos) << "type " << type << ": " << line;
        }
    }
    // The camera types above did trace: the engine was reached.
    EXPECT_FALSE(Recorder().Lines().empty());
}

}   // namespace

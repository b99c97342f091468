// Every driver type that stores presets, given "go to 4, store 5, go to 6" while its line is
// busy: the three wait in the real queue of the record's own connection kind (a COM-port
// converter or hub worker, the HTTP worker, the Dallmeier TCP worker, the SDK drivers'
// command queues), made but never started, so what the worker will carry out stays in view.
// Preset 5 must be stored where preset 4 put the camera, and the go-to 6 must follow the
// store: nothing of the burst may be replaced or overtaken.
//
// What each request looks like is learnt from the same driver on the same kind of queue,
// given one request at a time, so the table holds one row per type and no frames. Each
// driver is first given a go-to 9, so a request it queues only once (a capability query
// before its first command) is out of the way, and the burst's go-to 4 replaces the go-to
// 9 as a newer go-to may.
//
// The ONVIF drivers (ONVIF, Avigilon) go to a preset in two exchanges: the preset list,
// then GotoPreset from its answer, so what waits in the queue does not show the order.
// Their rows run the real server (ServerTestBed) against the loopback SOAP camera, slow
// with every answer, with the burst in one client write, and read what reached the camera.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/connections/adapterconnections.h"
#include "server/connections/commconnections.h"
#include "server/connections/httpconnection.h"
#include "server/devices/driverfactory.h"
#include "server/drivers/bosch/boschdevice.h"
#include "server/drivers/hikvision/hikvisiondevice.h"
#include "server/drivers/onvif/onvifdevice.h"
#include "server/drivers/tests/kit/drivertestkit.h"
#include "server/drivers/tests/kit/presetburst.h"
#include "server/drivers/tests/kit/servertestbed.h"
#include "tools/boschsim/boschsim.h"
#include "tools/hikvisionsim/hikvisionsim.h"
#include "tools/soapcam/soapcam.h"

namespace {

enum class Line { Serial, Hub, Http, Tcp, Sdk, Soap };

struct Row {
    int camType;
    const char* name;
    Line line;
};

const Row kRows[] = {
    {kCamSamsung, "QV485 Samsung", Line::Hub},
    {kCamYoko, "QV485 Yoko", Line::Hub},
    {kCamOKO, "QV485 OKO", Line::Hub},
    {kCamKalatel, "QV485 Kalatel", Line::Hub},
    {kCamLilin, "QV485 LiLin", Line::Hub},
    {kCamPelcoD, "QV485 Pelco D", Line::Hub},
    {kCamPelcoP, "QV485 Pelco P", Line::Hub},
    {kCamLG, "QV485 LG", Line::Hub},
    {kCamDongyang, "Dongyang", Line::Serial},
    {kCamCBCPt, "CBC pan/tilt", Line::Serial},
    {kCamPelcoDVeyra, "Pelco D", Line::Serial},
    {kCamPelcoPVeyra, "Pelco P", Line::Serial},
    {kCamSamsungVeyra, "Samsung", Line::Serial},
    {kCamPelcoDDararo, "Pelco D Dararo", Line::Serial},
    {kCamPelcoPDararo, "Pelco P Dararo", Line::Serial},
    {kCamEverFocus, "EverFocus", Line::Serial},
    {kCamPanasonicOld, "Panasonic", Line::Serial},
    {kCamLiLinMLP2, "LiLin MLP2", Line::Serial},
    {kCamLilinVeyra, "LiLin", Line::Serial},
    {kCamNControl, "NControl", Line::Serial},
    {kCamSamsungT, "Samsung T", Line::Serial},
    {kCamDallmeier, "Dallmeier", Line::Tcp},
    {kCamDLink, "D-Link", Line::Http},
    {kCamAxis, "Axis", Line::Http},
    {kCamCBCIP, "CBC IP", Line::Http},
    {kCamCiscoWVC210, "Cisco", Line::Http},
    {kCamTRENDnet, "TRENDnet", Line::Http},
    {kCamPanasonicWV, "Panasonic WV", Line::Http},
    {kCamPelcoIP, "Pelco IP", Line::Http},
    {kCamEvidence, "Evidence", Line::Http},
    {kCamSamsungIP, "Samsung IP", Line::Http},
    {kCamLGIP, "LG IP", Line::Http},
    {kCamBeward, "Beward", Line::Http},
    {kCamMicroDigital, "MicroDigital", Line::Http},
    {kCamRVI, "RVI", Line::Http},
    {kCamSamsungIP2, "Samsung IP2", Line::Http},
    {kCamBewardB, "Beward B", Line::Http},
    {kCamActi, "Acti", Line::Http},
    {kCamAcumen, "Acumen", Line::Http},
    {kCamHikvision, "Hikvision", Line::Sdk},
    {kCamBosch, "Bosch", Line::Sdk},
    {kCamOnvif, "ONVIF", Line::Soap},
    {kCamAvigilon, "Avigilon", Line::Soap},
};

CCamConfig RecordOf(const Row& row)
{
    int connection = kConnRS485Comm;
    switch (row.line) {
    case Line::Serial: connection = kConnRS485Comm; break;
    case Line::Hub: connection = kConnQV485Comm; break;
    case Line::Http: connection = kConnIPCamera; break;
    case Line::Tcp: connection = kConnDallmeier; break;
    case Line::Sdk: connection = row.camType == kCamHikvision ? kConnHikvision : kConnBosch; break;
    case Line::Soap: connection = kConnIPCamera; break;
    }
    CCamConfig record = DriverHarness::Record(row.camType, connection);
    record.addrINet = "127.0.0.1:8001";
    record.iNetUser = "admin";
    record.iNetPass = "secret";
    record.comm = 2;
    record.model = 1;
    return record;
}

std::string Hex(const std::vector<BYTE>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (BYTE b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
        s += ' ';
    }
    return s;
}

// One driver on a queue that is never worked through.
class Stalled {
public:
    Stalled(const Row& row, DriverHarness& h) : m_line(row.line)
    {
        const CCamConfig record = RecordOf(row);
        switch (row.line) {
        case Line::Serial: m_connection = std::make_unique<CRS485CommConnection>(3, 9600); break;
        case Line::Hub: m_connection = std::make_unique<CQV485CommConnection>(3); break;
        case Line::Http:
            m_connection = std::make_unique<CHTTPConnection>(record.addrINet, record.iNetUser, record.iNetPass);
            break;
        case Line::Tcp: m_connection = std::make_unique<CDallmeierConnection>(record); break;
        case Line::Sdk:
        case Line::Soap: break;
        }
        const DriverTable::Entry entry = AllRegisteredDrivers().Find(row.camType);
        if (entry.maker != nullptr)
            m_device = entry.maker(record, m_connection.get(), h.Services());
    }
    ~Stalled() { m_device.reset(); }

    CCamDevice* Device() { return m_device.get(); }

    // What waits, oldest first, one text per request.
    std::vector<std::string> Waiting()
    {
        std::vector<std::string> out;
        switch (m_line) {
        case Line::Serial:
            for (const CCommRequest& r : static_cast<CRS485CommConnection&>(*m_connection).PeekQueue())
                out.push_back(std::to_string(r.address) + ": " + Hex(r.bytes));
            break;
        case Line::Hub:
            for (const CCommRequest& r : static_cast<CQV485CommConnection&>(*m_connection).PeekQueue())
                out.push_back(std::to_string(r.kind) + "/" + std::to_string(r.address) + ": " + Hex(r.bytes));
            break;
        case Line::Http:
            for (const CHTTPRequest& r : static_cast<CHTTPConnection&>(*m_connection).PeekQueue())
                out.push_back(r.url + " [" + r.body + "]");
            break;
        case Line::Tcp:
            for (const CDallmeierRequest& r : static_cast<CDallmeierConnection&>(*m_connection).PeekQueue())
                out.push_back(Hex(r.bytes));
            break;
        case Line::Sdk:
            if (auto* hik = dynamic_cast<CHikvisionDevice*>(m_device.get()))
                for (const CHikvisionCommand& c : hik->Worker().PeekQueue())
                    out.push_back("hik " + std::to_string(c.kind) + " " + std::to_string(c.command) + " " +
                                  std::to_string(c.value));
            if (auto* bosch = dynamic_cast<CBoschDevice*>(m_device.get()))
                for (const CBoschCommand& c : bosch->Worker().PeekQueue())
                    out.push_back("bosch " + std::to_string(c.operation) + " " + std::to_string(c.value));
            break;
        case Line::Soap: break;
        }
        return out;
    }

private:
    Line m_line;
    std::unique_ptr<CConnection> m_connection;
    std::unique_ptr<CCamDevice> m_device;
};

// The requests `act` adds to what the driver queued on its own (at construction).
std::vector<std::string> Added(const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    std::size_t same = 0;
    while (same < before.size() && same < after.size() && before[same] == after[same])
        ++same;
    return {after.begin() + static_cast<std::ptrdiff_t>(same), after.end()};
}

std::vector<std::string> RequestsOf(const Row& row, const std::function<void(CCamDevice&)>& act)
{
    DriverHarness h;
    Stalled s(row, h);
    if (s.Device() == nullptr)
        return {};
    s.Device()->GotoPreset(9);
    std::vector<std::string> before = s.Waiting();
    act(*s.Device());
    const std::vector<std::string> after = s.Waiting();
    // A go-to replaces the waiting go-to 9 (nothing stands between them): what it adds is
    // counted from where the go-to 9 stood.
    if (!before.empty() && std::find(after.begin(), after.end(), before.back()) == after.end())
        before.pop_back();
    return Added(before, after);
}

// What of `frames` (qvn2 text, one client write) reaches the loopback SOAP camera: its
// preset requests, each as the operation and the preset's token or name. Done when the
// camera has had `count` of them, or a request of the operation `last`.
std::vector<std::string> SoapRequestsOf(const Row& row, const std::string& frames, std::size_t count,
                                        const char* last)
{
    SoapCamResponder camera("admin", "secret");
    camera.SetPresets({{"veyra_4", "T4"}, {"veyra_6", "T6"}, {"veyra_9", "T9"}});
    CCamConfig record = RecordOf(row);
    record.addrINet = camera.HostPort();
    ServerTestBed bed;
    if (!bed.Start({record}))
        return {};
    // The driver is busy, and asks again, until it knows its services and its profile.
    if (!WaitFor([&] { return !bed.devices.LockAt(0)->IsBusy(); })) {
        ADD_FAILURE() << "discovery did not end";
        return {};
    }
    HttpCamResponder::Knobs knobs = camera.Http().GetKnobs();
    knobs.replyDelayMs = 100;
    camera.Http().SetKnobs(knobs);

    const auto presetRequests = [&] {
        std::vector<std::string> out;
        for (const SoapCamCall& call : camera.Calls()) {
            if (call.operation != "GetPresets" && call.operation != "GotoPreset" && call.operation != "SetPreset")
                continue;
            std::string text = call.operation;
            for (const std::string element : {"PresetToken>", "PresetName>"}) {
                const std::size_t at = call.body.find(element);
                if (at != std::string::npos)
                    text += " " + call.body.substr(at + element.size(),
                                                   call.body.find('<', at) - at - element.size());
            }
            out.push_back(text);
        }
        return out;
    };
    Qvn2TestClient client(bed.Port());
    if (!client.Connected() || !client.Send(frames)) {
        ADD_FAILURE() << "the client could not send";
        return {};
    }
    (void)WaitFor([&] {
        const auto got = presetRequests();
        return got.size() >= count ||
               std::any_of(got.begin(), got.end(), [&](const std::string& t) { return t.rfind(last, 0) == 0; });
    });
    return presetRequests();
}

std::string Join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& e : v)
        s += "  " + e + "\n";
    return s;
}

class PresetBurst : public ::testing::Test {
protected:
    void SetUp() override
    {
        HikvisionSimulator::Knobs knobs = hikvision.GetKnobs();
        knobs.unreachable = true;   // never logged in: commands wait
        hikvision.SetKnobs(knobs);
        hikvision.Install();
        BoschSimulator::Knobs boschKnobs = bosch.GetKnobs();
        boschKnobs.reachable = false;
        bosch.SetKnobs(boschKnobs);
        ASSERT_EQ(bosch.Register(), S_OK);
    }

    HikvisionSimulator hikvision;
    BoschSimulator bosch;
};

TEST_F(PresetBurst, EveryStoreArrivesAndTheLaterGoToFollowsIt)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        if (row.line == Line::Soap) {
            const std::string name = RecordOf(row).name;
            const std::string frames = PresetBurstFrames(name);
            // The burst's three frames, each on its own.
            const std::size_t end4 = frames.find('\r') + 1;
            const std::size_t end5 = frames.find('\r', end4) + 1;
            const auto go4 = SoapRequestsOf(row, frames.substr(0, end4), 99, "GotoPreset");
            const auto store5 = SoapRequestsOf(row, frames.substr(end4, end5 - end4), 99, "SetPreset");
            const auto go6 = SoapRequestsOf(row, frames.substr(end5), 99, "GotoPreset");
            EXPECT_EQ(go4, (std::vector<std::string>{"GetPresets", "GotoPreset T4"}));
            EXPECT_EQ(store5, (std::vector<std::string>{"SetPreset veyra_5"}));
            EXPECT_EQ(go6, (std::vector<std::string>{"GetPresets", "GotoPreset T6"}));
            std::vector<std::string> expected = go4;
            expected.insert(expected.end(), store5.begin(), store5.end());
            expected.insert(expected.end(), go6.begin(), go6.end());
            const auto burst = SoapRequestsOf(row, frames, expected.size(), "no end but the count");
            EXPECT_EQ(burst, expected) << "reached the camera:\n" << Join(burst) << "expected:\n" << Join(expected);
            continue;
        }
        const auto go4 = RequestsOf(row, [](CCamDevice& d) { d.GotoPreset(4); });
        const auto store5 = RequestsOf(row, [](CCamDevice& d) { d.SetPreset(5); });
        const auto go6 = RequestsOf(row, [](CCamDevice& d) { d.GotoPreset(6); });
        EXPECT_FALSE(go4.empty()) << "no go-to queued";
        EXPECT_FALSE(store5.empty()) << "no store queued";
        EXPECT_NE(go4, go6) << "the go-tos cannot be told apart";
        if (go4.empty() || store5.empty() || go4 == go6)
            continue;

        std::vector<std::string> expected = go4;
        expected.insert(expected.end(), store5.begin(), store5.end());
        expected.insert(expected.end(), go6.begin(), go6.end());
        const auto burst = RequestsOf(row, [](CCamDevice& d) {
            d.GotoPreset(4);
            d.SetPreset(5);
            d.GotoPreset(6);
        });
        EXPECT_EQ(burst, expected) << "waiting:\n" << Join(burst) << "expected:\n" << Join(expected);
    }
}

// A held "store" key through the real server on a loopback SOAP camera that answers
// slowly: a go-to that waits for its preset list, 200 "store 5" and 40 distinct stores in
// one client write. The driver's held list never holds more than kTargetQueueCap stores,
// the connection's queue stays within its bound, and the last store reaches the camera.
TEST(PresetFlood, AnOnvifCamerasHeldStoresAndQueueStayBounded)
{
    SoapCamResponder camera("admin", "secret");
    camera.SetPresets({{"veyra_4", "T4"}});
    CCamConfig record = RecordOf(Row{kCamOnvif, "ONVIF", Line::Soap});
    record.addrINet = camera.HostPort();
    ServerTestBed bed;
    ASSERT_TRUE(bed.Start({record}));
    ASSERT_TRUE(WaitFor([&] { return !bed.devices.LockAt(0)->IsBusy(); })) << "discovery did not end";
    auto* onvif = dynamic_cast<COnvifDevice*>(bed.devices.LockAt(0).Get());
    ASSERT_NE(onvif, nullptr);
    // The preset list comes late enough for the whole write to be read meanwhile.
    HttpCamResponder::Knobs knobs = camera.Http().GetKnobs();
    knobs.replyDelayMs = 1500;   // within the worker's 3 s receive time-out
    camera.Http().SetKnobs(knobs);

    const std::string frames = PresetBurstFrames(record.name);
    std::string flood = frames.substr(0, frames.find('\r') + 1);   // go to 4
    const std::string store5 = frames.substr(flood.size(), frames.find('\r', flood.size()) + 1 - flood.size());
    for (int i = 0; i < 200; ++i)
        flood += store5;
    constexpr int kDistinct = static_cast<int>(kTargetQueueCap) + 16;
    const int lastPreset = 10 + kDistinct - 1;
    for (int n = 10; n <= lastPreset; ++n)
        flood += "qvn2\nc\n" + record.name + "\n" + std::to_string(49 + 256 * n) + "\r";
    Qvn2TestClient client(bed.Port());
    ASSERT_TRUE(client.Connected() && client.Send(flood));

    std::size_t mostHeld = 0;
    const auto lastStoreArrived = [&] {
        mostHeld = std::max(mostHeld, onvif->GetHeldPresetCommands());
        for (const SoapCamCall& call : camera.Calls())
            if (call.operation == "SetPreset" &&
                call.body.find("veyra_" + std::to_string(lastPreset) + "<") != std::string::npos)
                return true;
        return false;
    };
    // kDistinct + 1 distinct stores held behind the go-to: the newest kTargetQueueCap are kept.
    EXPECT_TRUE(WaitFor([&] { return onvif->GetHeldStoresDropped() == kDistinct + 1 - static_cast<int>(kTargetQueueCap); },
                        10000));
    EXPECT_EQ(onvif->GetHeldPresetCommands(), kTargetQueueCap);
    knobs.replyDelayMs = 10;
    camera.Http().SetKnobs(knobs);
    ASSERT_TRUE(WaitFor(lastStoreArrived, 30000));
    EXPECT_LE(mostHeld, kTargetQueueCap);
    std::size_t stores = 0;
    for (const SoapCamCall& call : camera.Calls())
        stores += call.operation == "SetPreset" ? 1 : 0;
    EXPECT_LE(stores, kTargetQueueCap);
}

}   // namespace


/*
 * Feeds a scaling each hundredth in a range as the float its decimal text reads as, and compares
 * the result with a reference worked out from the whole number. SweepDriver wraps a driver as such
 * a scaling: it positions the device, gathers what was queued as text and lets the row's reader
 * pick the unit out. The functions at the end are those readers' building blocks.
 */
#include "server/drivers/tests/meantsweep.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "server/devices/driverfactory.h"
#include "server/drivers/tests/kit/servertestbed.h"

float HundredthsAsSent(int hundredths)
{
    char text[32];
    const int whole = std::abs(hundredths);
    // The sign is written apart because whole-number division loses it: -53 / 100 is 0, yet the
    // text must be "-0.53".
    const int n = std::snprintf(text, sizeof text, "%s%d.%02d", hundredths < 0 ? "-" : "", whole / 100, whole % 100);
    float value = 0.0f;
    // Gives the float nearest to the text, which may lie below it: "2.35" becomes about 2.3499999,
    // and a hundred times that, cut to a whole number in double, is 234 and not 235.
    std::from_chars(text, text + n, value);
    return value;
}

void SweepHundredths(const char* name, int from, int to, const std::function<long(float)>& scaled,
                     const std::function<long(long)>& decimal)
{
    int wrong = 0;
    for (int h = from; h <= to; ++h) {
        const long got = scaled(HundredthsAsSent(h));
        const long want = decimal(h);
        // The count goes up only on a mismatch and keeps going past five, so the final check
        // reports the full number while the log stays short.
        if (got != want && ++wrong <= 5)
            ADD_FAILURE() << name << ": " << HundredthsAsSent(h) << " (" << h << " hundredths) gives " << got
                          << ", meant " << want;
    }
    EXPECT_EQ(wrong, 0) << name << ": values one unit off";
}

void SweepDriver(const SweepRow& row)
{
    DriverHarness h;
    if (row.setUp)
        row.setUp(h);
    CCamConfig record = DriverHarness::Record(row.camType, row.http ? kConnIPCamera : kConnRS485Comm);
    record.addrINet = "cam.example";
    // The cast gives both branches a common type, the base class pointer.
    CConnection* connection = row.http ? static_cast<CConnection*>(&h.http) : &h.connection;
    // One device serves the whole sweep, so any state it keeps carries over from one value to the
    // next.
    auto device = AllRegisteredDrivers().Find(row.camType).maker(record, connection, h.Services());
    SweepHundredths(row.name, row.from, row.to,
                    [&](float f) {
                        // Emptied for each value, or the readers, which take the first match,
                        // would keep finding the first request.
                        h.http.Clear();
                        h.connection.Clear();
                        const float pan = row.axis == SweepAxis::Pan ? f : 0.0f;
                        const float tilt = row.axis == SweepAxis::Tilt ? f : 0.0f;
                        const float zoom = row.axis == SweepAxis::Zoom ? f : 1.0f;
                        device->SetAbsolutePosition(pan, tilt, zoom);
                        std::vector<Queued> out;
                        for (const HttpCall& c : h.http.Calls())
                            out.push_back({c.url + " " + c.body, c.kindMask});
                        // Built from a range, so zero bytes inside a frame are kept.
                        for (const SentRequest& r : h.connection.Requests())
                            out.push_back({std::string(r.bytes.begin(), r.bytes.end()), r.kindMask});
                        return row.read(out);
                    },
                    row.decimal);
}

long NumberAfter(const std::vector<Queued>& queued, const std::string& key)
{
    for (const Queued& q : queued) {
        const std::size_t at = q.text.find(key);
        // Reading stops at the first character that is not a digit, so "&pan=12.7" gives 12. A key
        // with no number after it gives 0, not -1.
        if (at != std::string::npos)
            return std::strtol(q.text.c_str() + at + key.size(), nullptr, 10);
    }
    return -1;
}

long HundredthsAfter(const std::vector<Queued>& queued, const std::string& key)
{
    for (const Queued& q : queued) {
        const std::size_t at = q.text.find(key);
        if (at == std::string::npos)
            continue;
        double value = 0.0;
        const char* begin = q.text.c_str() + at + key.size();
        std::from_chars(begin, q.text.c_str() + q.text.size(), value);
        // Rounding removes the error of the multiplication: 0.29 * 100.0 comes out just under 29
        // and must count as 29.
        return std::lround(value * 100.0);
    }
    return -1000000;
}

long FrameWord(const std::vector<Queued>& queued, int kindMask, std::size_t at)
{
    for (const Queued& q : queued)
        if (q.kindMask == kindMask && q.text.size() > at + 1)
            return (static_cast<BYTE>(q.text[at]) << 8) | static_cast<BYTE>(q.text[at + 1]);
    return -1;
}

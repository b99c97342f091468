/*
 * Simulates the position of a pan-tilt-zoom camera over HTTP. One handler serves a single path: a
 * query with query=position reads the stored values back as text, and another request is searched
 * for pan, tilt and zoom and changes those it finds. Both go through the same lock, so a report
 * does not mix two moves.
 */
#include "tools/httpcam/axisposition.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "tools/httpcam/httpcam.h"

namespace {

// The query's value of `key` as a finite number; false when absent or not a number.
bool QueryNumber(std::string_view query, std::string_view key, double& value)
{
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || pair.substr(0, equals) != key)
            continue;
        const std::string_view text = pair.substr(equals + 1);
        double parsed = 0;
        // The whole value must parse: "12x" fails because ptr stops before the x. from_chars
        // accepts "inf" and "nan", so isfinite turns them away.
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(parsed))
            return false;
        value = parsed;
        return true;
    }
    return false;
}

struct Dome {
    std::mutex lock;
    AxisPtzPosition position;
};

}   // namespace

void AnswerAxisPosition(HttpCamResponder& camera, AxisPtzPosition initial)
{
    // Shared ownership: the handler keeps the dome alive after this function has returned.
    auto dome = std::make_shared<Dome>();
    dome->position = initial;
    camera.AnswerWith("/axis-cgi/com/ptz.cgi", [dome](const HttpCamRequest& request) {
        std::lock_guard hold(dome->lock);
        AxisPtzPosition& at = dome->position;
        if (request.query.find("query=position") != std::string::npos) {
            char text[128];
            std::snprintf(text, sizeof text, "pan=%.2f\ntilt=%.2f\nzoom=%.0f\n", at.pan, at.tilt, at.zoom);
            return HttpCamReply::Text(text);
        }
        (void)QueryNumber(request.query, "pan", at.pan);
        (void)QueryNumber(request.query, "tilt", at.tilt);
        (void)QueryNumber(request.query, "zoom", at.zoom);
        return HttpCamReply::Text("OK\r\n");
    });
}

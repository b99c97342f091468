/*
 * Turns a press and release in a camera's picture into one text request for the dome calibrated
 * against it. HandlePointingRecord scales the point to fractions of the window, looks for a dome
 * with a matching camera and maps the point to pan and tilt through triangle tables built from the
 * calibration. The press leaves its position in SPointingState; the release uses it to tell a
 * click from a drag and has the request written by the text function for that case.
 */
#include "client/hostlink/pointing.h"

#include <algorithm>
#include <cmath>

#include "client/tracking/trackengine.h"
#include "client/tracking/trackgeometry.h"
#include "platform/base/numbers.h"

std::string PointingClickText(const std::string& device, float pan, float tilt, int zoom)
{
    // Device Gate at pan 12.5, tilt -3 and zoom 0 gives "pvesk\nGate\n12.50:-3.00:0".
    return "pvesk\n" + device + "\n" + FormatFixed(pan, 2) + ":" + FormatFixed(tilt, 2) + ":" + FormatInt(zoom);
}

std::string PointingDragText(const std::string& device, float pan, float tilt, float zoom)
{
    return "pvesk\n" + device + "\n" + FormatFixed(pan, 2) + ":" + FormatFixed(tilt, 2) + ":" + FormatFixed(zoom, 2);
}

std::optional<SPointingRequest> HandlePointingRecord(const SMailslotRecord& record,
                                                     const std::vector<SControlledCamera>& domes,
                                                     SPointingState& state,
                                                     const std::function<int(const std::string&)>& findDevice)
{
    // The divisions by width and height below rely on HasArea having passed.
    if (!record.HasArea() || (record.message != kMsgButtonDown && record.message != kMsgButtonUp))
        return std::nullopt;
    const std::int64_t w = record.Width();
    const std::int64_t h = record.Height();
    const float nx = static_cast<float>(record.X()) / static_cast<float>(w);
    const float ny = static_cast<float>(record.Y()) / static_cast<float>(h);
    for (const SControlledCamera& dome : domes) {
        for (const SControllingCamera& camera : dome.controlling) {
            if (!camera.use || !camera.calibrationDone || !SameRecordMoniker(camera.mk, record.Moniker()))
                continue;
            // A copy: the preparation brings the stored pans into range.
            SCalibration calibration = camera.ptzByWide;
            // Built anew for each matching camera, on press and release alike; the mapping and
            // UnwrapPan below read them.
            STriangleTables tables;
            PrepareTriangles(calibration, tables);
            if (record.message == kMsgButtonDown) {
                // Set even when the point does not map, so a release is compared with the camera
                // pressed last.
                state.pressedMk = std::string(record.Moniker());
                SFPoint point{nx, ny};
                if (!MapPoint(point, tables))
                    continue;
                if (findDevice(dome.device) < 0)
                    return std::nullopt;
                state.x = record.X();
                state.y = record.Y();
                state.pending = true;
                continue;
            }
            if (!state.pending)
                return std::nullopt;
            // A release over another camera's picture drops the press.
            if (state.pressedMk != record.Moniker()) {
                state.pending = false;
                return std::nullopt;
            }
            // Cleared before the checks that follow, so a press serves one release at most: when
            // the point does not map, the next matching camera finds nothing pending and ends the
            // search.
            state.pending = false;
            const int device = findDevice(dome.device);
            if (device < 0)
                return std::nullopt;
            SFPoint release;
            if (!MapPointXY(nx, ny, release, tables))
                continue;
            // The rectangle of press and release, corners in order, cut to the window's.
            std::int64_t left = std::min(state.x, record.X());
            std::int64_t right = std::max(state.x, record.X());
            std::int64_t top = std::min(state.y, record.Y());
            std::int64_t bottom = std::max(state.y, record.Y());
            left = std::clamp<std::int64_t>(left, record.left, record.right);
            right = std::clamp<std::int64_t>(right, record.left, record.right);
            top = std::clamp<std::int64_t>(top, record.top, record.bottom);
            bottom = std::clamp<std::int64_t>(bottom, record.top, record.bottom);
            SPointingRequest request;
            request.device = device;
            // One short side is enough for a click: at 640 by 480 the limits are 32 and 24, so a
            // drag of 200 by 23 counts as one. It aims at the release point, not at the press.
            if (right - left < w / 20 || bottom - top < h / 20) {
                const int zoom = dome.zoomType == 1 ? dome.zoomRate : 0;
                request.text = PointingClickText(dome.device, UnwrapPan(tables, release.x), release.y, zoom);
                return request;
            }
            const float fw = static_cast<float>(w);
            const float fh = static_cast<float>(h);
            const SRectF target{static_cast<float>(left) / fw, static_cast<float>(top) / fh,
                                static_cast<float>(right) / fw, static_cast<float>(bottom) / fh};
            SFPoint centre;
            // A drag aims at the rectangle's middle: corners (100, 100) and (300, 200) in 640 by
            // 480 give 0.3125 for both coordinates.
            if (!MapPointXY((target.x1 + target.x2) / 2, (target.y1 + target.y2) / 2, centre, tables))
                return std::nullopt;
            float zoom = 0.0f;
            if (dome.zoomType == 1)
                zoom = static_cast<float>(dome.zoomRate);
            else if (dome.zoomType == 2)
                zoom = CTrackingEngine::ZoomForTarget(tables, target, dome.zoomRate);
            request.text = PointingDragText(dome.device, UnwrapPan(tables, centre.x), centre.y, zoom);
            return request;
        }
    }
    return std::nullopt;
}

// The test binaries that drive the main window under a real X server: a private Xvfb for
// the test suite, and the one application made on its xcb platform.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

#include "testsupport/offscreen.h"
#include "testsupport/xvfb.h"

// Starts `xvfb` and makes the application on it. The private X server comes without a
// session bus, so none is offered: Qt's attempt to reach one would leave libdbus's buffers
// behind, and no tray can be offered through one. Call from SetUpTestSuite under
// ASSERT_NO_FATAL_FAILURE.
inline void StartXcbApplication(std::unique_ptr<XvfbServer>& xvfb)
{
    xvfb = std::make_unique<XvfbServer>("1024x768x24");
    ASSERT_FALSE(xvfb->Display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", xvfb->Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    EnsureOffscreenApplication();   // made on xcb: the platform is given
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

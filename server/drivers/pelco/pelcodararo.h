#pragma once
// CPelcoDararoDevice: the Dararo domes, Pelco-D (camera type 17) or Pelco-P (type 18),
// which open and steer their on-screen menu through reserved presets rather than through
// the usual menu keys. Frames are the base protocol's. The domes present themselves to
// clients as the plain protocol (GetType 13 or 14).
//
//   MenuOn, MenuRight   call preset 74
//   MenuUp              call preset 71
//   MenuDown            call preset 72
//   MenuLeft            call preset 73
//   MenuOff             call preset 73, five frames in a row
//
// Every menu frame keeps mask 0: a sequence of menu keys must reach the dome whole, and no
// menu key may replace an operator's waiting go-to, nor be replaced by one.
//
// The diagonal menu steps and MenuEnter keep the base behaviour (MenuEnter is MenuOn).
//
// Threads and ownership: as PelcoDeviceBase (pelcodevicebase.h).

#include "server/config/camconfig.h"
#include "server/connections/connection.h"
#include "server/drivers/pelco/pelcoddevice.h"
#include "server/drivers/pelco/pelcopdevice.h"

template <class Base, int kReportedType>
class CPelcoDararoDevice final : public Base {
public:
    using Base::Base;

    int GetType() const override { return kReportedType; }

    void MenuOn() override { this->CallPreset(kPresetEnter, kKindNone); }
    void MenuOff() override
    {
        for (int i = 0; i < kMenuOffFrames; ++i)
            this->CallPreset(kPresetLeft, kKindNone);
    }
    void MenuUp() override { this->CallPreset(kPresetUp, kKindNone); }
    void MenuDown() override { this->CallPreset(kPresetDown, kKindNone); }
    void MenuLeft() override { this->CallPreset(kPresetLeft, kKindNone); }
    void MenuRight() override { this->CallPreset(kPresetEnter, kKindNone); }

private:
    static constexpr int kPresetUp = 71;
    static constexpr int kPresetDown = 72;
    static constexpr int kPresetLeft = 73;
    static constexpr int kPresetEnter = 74;
    static constexpr int kMenuOffFrames = 5;
};

using CPelcoDDararoDevice = CPelcoDararoDevice<CPelcoDDevice, kCamPelcoDVeyra>;
using CPelcoPDararoDevice = CPelcoDararoDevice<CPelcoPDevice, kCamPelcoPVeyra>;

#pragma once
// CPelcoDararoDevice: the Dararo domes, Pelco-D (camera type 17) or Pelco-P (type 18),
// which open and steer their on-screen menu through reserved presets rather than through
// the usual menu keys. Frames are the base protocol's. The domes present themselves to
// clients as the plain protocol (GetType 13 or 14).
//
//   MenuOn, MenuRight   call preset 74     mask 8
//   MenuUp              call preset 71     mask 8
//   MenuDown            call preset 72     mask 8
//   MenuLeft            call preset 73     mask 8
//   MenuOff             call preset 73, five frames in a row, mask 0, so that none of
//                       them replaces another and all five reach the dome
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

    void MenuOn() override { this->CallPreset(kPresetEnter, kKindPreset); }
    void MenuOff() override
    {
        for (int i = 0; i < kMenuOffFrames; ++i)
            this->CallPreset(kPresetLeft, kKindNone);
    }
    void MenuUp() override { this->CallPreset(kPresetUp, kKindPreset); }
    void MenuDown() override { this->CallPreset(kPresetDown, kKindPreset); }
    void MenuLeft() override { this->CallPreset(kPresetLeft, kKindPreset); }
    void MenuRight() override { this->CallPreset(kPresetEnter, kKindPreset); }

private:
    static constexpr int kPresetUp = 71;
    static constexpr int kPresetDown = 72;
    static constexpr int kPresetLeft = 73;
    static constexpr int kPresetEnter = 74;
    static constexpr int kMenuOffFrames = 5;
};

using CPelcoDDararoDevice = CPelcoDararoDevice<CPelcoDDevice, kCamPelcoDVeyra>;
using CPelcoPDararoDevice = CPelcoDararoDevice<CPelcoPDevice, kCamPelcoPVeyra>;

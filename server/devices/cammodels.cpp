/*
 * Maps a camera type code to a fixed model name through one table indexed by the code.
 * DeviceServices::ReadTweak uses the result as a section name, so an entry's spelling decides
 * which tweaks a camera of that type gets.
 */
#include "server/devices/cammodels.h"

#include <array>

#include "server/config/camconfig.h"

namespace {

// Position is the code, so a new model goes at the end; one inserted in the middle would rename
// the types after it. An entry too many does not compile, but a missing one silently leaves an
// empty name at the end.
constexpr std::array<std::string_view, kCamTypeCount> kModelNames = {
    "Samsung",                     // 0
    "Yoko",                        // 1
    "OKO",                         // 2
    "Kalatel",                     // 3
    "Lilin",                       // 4
    "Pelco D",                     // 5
    "Pelco P",                     // 6
    "LG",                          // 7
    "Dongyang (Wonwoo)",           // 8
    "CBC GANZ-PT",                 // 9
    "CBC ZC-NAF27",                // 10
    "Vivotek (D-LINK DCS-6620)",   // 11
    "Axis IP-Cam",                 // 12
    "Pelco D (Veyra)",             // 13
    "Pelco P (Veyra)",             // 14
    "Samsung (Veyra)",             // 15
    "CBC IP",                      // 16
    "Pelco D (Dararo)",            // 17
    "Pelco P (Dararo)",            // 18
    "LG-Multix",                   // 19
    "EverFocus",                   // 20
    "Panasonic (Conventional)",    // 21
    "Cisco WVC210",                // 22
    "TRENDnet",                    // 23
    "LiLin MLP2",                  // 24
    "Brickcom",                    // 25
    "Panasonic WV",                // 26
    "Lilin (Veyra)",               // 27
    "EverFocus (IP)",              // 28
    "Pelco (IP)",                  // 29
    "Evidence",                    // 30
    "Hikvision",                   // 31
    "Samsung IP",                  // 32
    "LG IP",                       // 33
    "Dallmeier (IP)",              // 34
    "Beward (BD)",                 // 35
    "Bosch",                       // 36
    "Avigilon",                    // 37
    "NControl",                    // 38
    "Samsung T",                   // 39
    "MicroDigital",                // 40
    "RVI",                         // 41
    "Samsung IP v2",               // 42
    "IDIS",                        // 43
    "Beward (B)",                  // 44
    "Acti",                        // 45
    "Acumen",                      // 46
    "Onvif",                       // 47
    "VC (\u0421\u0412\u041D)",     // 48
};

}   // namespace

std::string_view CameraModelName(int camType)
{
    // Both ends are checked while the code is still signed: -1 cast to size_t would become a huge
    // index.
    if (camType < 0 || camType >= kCamTypeCount)
        return {};
    // The view points into a string literal, so callers may keep it for the life of the program.
    return kModelNames[static_cast<std::size_t>(camType)];
}

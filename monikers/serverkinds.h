#pragma once
// The server-kind table: the public class id written in a network moniker names a kind of
// host-system server; the class that serves that kind has an implementation class id of
// its own. The table is constant (built at compile time), so any thread may read it.

#include <array>

#include "platform/base/guid.h"

struct ServerKind {
    CLSID publicId;
    CLSID implementationId;
};

inline constexpr std::array<ServerKind, 16> kServerKindTable{{
    {MakeGuid("{0B3EF77D-295D-11D8-823E-0008C7B3416D}"), MakeGuid("{0B3EF780-295D-11D8-823E-0008C7B3416D}")},
    {MakeGuid("{0B3EF723-295D-11D8-823E-0008C7B3416D}"), MakeGuid("{0B3EF72B-295D-11D8-823E-0008C7B3416D}")},
    {MakeGuid("{0B3EF755-295D-11D8-823E-0008C7B3416D}"), MakeGuid("{0B3EF758-295D-11D8-823E-0008C7B3416D}")},
    {MakeGuid("{0B3EF773-295D-11D8-823E-0008C7B3416D}"), MakeGuid("{0B3EF776-295D-11D8-823E-0008C7B3416D}")},
    {MakeGuid("{0B3EF72E-295D-11D8-823E-0008C7B3416D}"), MakeGuid("{0B3EF731-295D-11D8-823E-0008C7B3416D}")},
    {MakeGuid("{0B3EF74B-295D-11D8-823E-0008C7B3416D}"), MakeGuid("{0B3EF74D-295D-11D8-823E-0008C7B3416D}")},
    {MakeGuid("{0B3EF791-295D-11D8-823E-0008C7B3416D}"), MakeGuid("{0B3EF794-295D-11D8-823E-0008C7B3416D}")},
    {MakeGuid("{0B3EF741-295D-11D8-823E-0008C7B3416D}"), MakeGuid("{0B3EF744-295D-11D8-823E-0008C7B3416D}")},
    {MakeGuid("{DB844C31-E82A-11D7-81F6-0008C7B3416D}"), MakeGuid("{DB844C93-E82A-11D7-81F6-0008C7B3416D}")},
    {MakeGuid("{B30C5577-A22D-479B-962E-CCC630A0789C}"), MakeGuid("{C69B6A0E-9151-11D5-A27C-008048B53F14}")},
    {MakeGuid("{8AF969EA-1802-4C20-BE77-6306F18C7587}"), MakeGuid("{DAB2002F-DF27-4ADF-AA09-509BED7D2E66}")},
    {MakeGuid("{A47061C2-69BA-4499-B12A-82297DC627AF}"), MakeGuid("{DE5ABAED-97BA-4077-A4F1-FAD775C8FB4F}")},
    {MakeGuid("{0B3EF73F-295D-11D8-823E-0008C7B3416D}"), MakeGuid("{0B3EF72A-295D-11D8-823E-0008C7B3416D}")},
    {MakeGuid("{32E49273-EF32-433E-AF22-1DAE73752DD2}"), MakeGuid("{32E49274-EF32-433E-AF22-1DAE73752DD2}")},
    {MakeGuid("{F51F5110-A235-45A3-B866-B756C0BF24EE}"), MakeGuid("{75206214-8122-4A56-A06E-B1F27C214039}")},
    {MakeGuid("{C99FF5B6-D892-4805-BC71-5019B189FE24}"), MakeGuid("{91F400CF-E07F-404B-8FC8-0555F8AE4033}")},
}};

// The implementation class id of a public one, the first row that names it; the null GUID
// when no row does.
constexpr CLSID LookupServerKind(const CLSID& publicId)
{
    for (const ServerKind& kind : kServerKindTable) {
        if (kind.publicId == publicId)
            return kind.implementationId;
    }
    return CLSID{};
}

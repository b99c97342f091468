/*
 * Fills the device list with two cameras before building the sheet that reads it, and opens a page
 * by looking up its tab.
 */
#include "optionstesting.h"

#include <QTabWidget>
#include <arpa/inet.h>

OptionsSheetTest::OptionsSheetTest()
{
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)m_devices.Merge(nullptr, from, "id-srv", "SRV", {{"Gate", 259}}, 0, false);
    // Both computers share the loopback address, so a second port gives each its own endpoint.
    from.sin_port = htons(1);
    (void)m_devices.Merge(nullptr, from, "id-north", "NORTH", {{"Yard", 259}}, 0, false);
    m_sheet = std::make_unique<COptionsSheet>();
    m_sheet->SetDeviceList(&m_devices);
}

void OptionsSheetTest::ShowPage(COptionsPage& page)
{
    m_sheet->show();
    const int index = m_sheet->Tabs()->indexOf(&page);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GE(index, 0);
    ASSERT_TRUE(m_sheet->SetActivePage(index));
    ASSERT_TRUE(page.Created());
}

std::string RangeMessage(int minValue, int maxValue)
{
    return "Please enter an integer between " + std::to_string(minValue) + " and " + std::to_string(maxValue) + ".";
}

// fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// The program's resources, its dialog places and its self-registration of the
// configuration component.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/paths.h"
#include "server/app/componentcheck.h"
#include "server/app/dialogplace.h"
#include "server/app/serverresources.h"
#include "server/app/tests/apptesting.h"
#include "platform/registry/registry.h"

namespace {

// Pins the texts and the tray menu as they are loaded from the registered resources.
TEST(ServerResources, CarryTheProgramsTexts)
{
    const struct {
        UINT id;
        const char16_t* text;
    } cases[] = {
        {IDS_ABOUTBOX, u"&About QVVeyraSrv..."},
        {IDS_TRAY_TIP, u"Quorvel Veyra server"},
        {IDS_COLUMN_CAMERA, u"Camera"},
        {IDS_COLUMN_STATUS, u"Status"},
        {IDS_COLUMN_CLIENT, u"Client"},
        {IDS_COLUMN_ERRORS, u"Package errors"},
        {IDS_NO_MODULES, u"Modules required for program operation are not found. Please, reinstall"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadServerString(c.id), c.text) << c.id;

    auto menu = LoadMenuResource(RegisterServerResources(), IDR_TRAY);
    // Fatal checks, because the menu and its first item are dereferenced below.
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 1u);
    // Separators are left out, so the test fixes the ids, texts and order of the commands but not
    // where the dividing lines stand.
    std::vector<std::pair<UINT, std::u16string>> entries;
    for (const auto& item : menu->items[0].popup)
        if (!item.separator)
            entries.emplace_back(item.id, item.text);
    EXPECT_EQ(entries, (std::vector<std::pair<UINT, std::u16string>>{{32774, u"Options..."},
                                                                      {32778, u"Status..."},
                                                                      {32775, u"About..."},
                                                                      {32776, u"Close"}}));
}

TEST(ServerResources, AboutVersionIsFourNumbersAndS)
{
    // Fixed numbers show that the parts are neither padded nor cut: 30 and 4005 appear in full.
    EXPECT_EQ(FormatAboutVersion({1, 2, 30, 4005}), "1.2.30.4005S");
    // The program's own version is compared part by part instead of with a literal, so the test
    // survives a version change.
    const ServerFileVersion v = GetServerFileVersion();
    EXPECT_EQ(FormatAboutVersion(v), std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                                         std::to_string(v.build) + "." + std::to_string(v.revision) + "S");
}

// The second argument of LoadDialogPlace tells whether the dialog's size is wanted along with its
// position.
TEST(DialogPlaces, KeptPerDialogInTheUserRegistry)
{
    ServerEnvironment env;
    // With nothing saved yet there is no place at all, rather than one at 0, 0.
    EXPECT_FALSE(LoadDialogPlace(DialogPlaceKey(u"StateDlg"), true));

    // The x of -40 is deliberate: a window may stand left of the primary screen, and the sign must
    // survive the round trip.
    SaveDialogPlace(DialogPlaceKey(u"StateDlg"), -40, 25, 600, 300);
    EXPECT_EQ(LoadDialogPlace(DialogPlaceKey(u"StateDlg"), true), (DialogPlace{-40, 25, 600, 300}));
    // Without the size flag width and height stay empty, though both are stored.
    EXPECT_EQ(LoadDialogPlace(DialogPlaceKey(u"StateDlg"), false), (DialogPlace{-40, 25, std::nullopt, std::nullopt}));
    EXPECT_FALSE(LoadDialogPlace(DialogPlaceKey(u"About"), false)) << "each dialog has its own place";

    // Reads the stored value directly, which pins the key path and value name that saved places
    // depend on; a round trip alone would pass with any path.
    CRegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, u"Software\\Quorvel\\Veyra\\Server\\DlgPos\\StateDlg"), ERROR_SUCCESS);
    DWORD w = 0;
    EXPECT_EQ(key.QueryDWORDValue(u"w", w), ERROR_SUCCESS);
    EXPECT_EQ(w, 600u);
    // A resizable dialog without its size is placed as if nothing were stored.
    ASSERT_EQ(key.DeleteValue(u"h"), ERROR_SUCCESS);
    // Only the height is gone, yet a load that wants the size yields nothing, while the load for
    // the position alone still succeeds.
    EXPECT_FALSE(LoadDialogPlace(DialogPlaceKey(u"StateDlg"), true));
    EXPECT_TRUE(LoadDialogPlace(DialogPlaceKey(u"StateDlg"), false));
}

#ifdef PTZ_MHCFG_FOLDER
// PTZ_MHCFG_FOLDER: the folder that holds mh/mhcfg.so.
TEST(ComponentCheck, RegistersTheComponentFromTheProgramFolder)
{
    ServerEnvironment env;   // an empty registry
    ConfigComponentCheck check(PTZ_MHCFG_FOLDER);
    EXPECT_EQ(check.ModulePath(), std::string(PTZ_MHCFG_FOLDER) + "/mh/mhcfg.so");
    // Shows that the empty registry really lacks the component, so the success below comes from
    // the registration.
    EXPECT_FALSE(check.CanCreateConfigRoot());
    ASSERT_TRUE(check.RegisterConfigComponent()) << check.LastError();
    EXPECT_TRUE(check.LastError().empty());
    EXPECT_TRUE(check.CanCreateConfigRoot());
}
#endif

TEST(ComponentCheck, MissingOrBrokenModuleFailsWithAReason)
{
    ServerEnvironment env;
    // The environment's folder has no mh/mhcfg.so yet, so loading fails and the reason must name
    // dlopen.
    ConfigComponentCheck missing(env.Path());
    EXPECT_FALSE(missing.RegisterConfigComponent());
    EXPECT_NE(missing.LastError().find("dlopen"), std::string::npos) << missing.LastError();
    EXPECT_FALSE(missing.CanCreateConfigRoot());

    // Now a file exists at the expected path, but its content is plain text, so the loader has to
    // reject it.
    ASSERT_TRUE(EnsureFolder(env.Path() + "/mh"));
    std::ofstream(env.Path() + "/mh/mhcfg.so") << "not a shared object";
    ConfigComponentCheck broken(env.Path());
    EXPECT_FALSE(broken.RegisterConfigComponent());

    std::string error;
    // dlopen would resolve a relative path with a slash against the working directory, so what
    // gets loaded would depend on where the program was started.
    EXPECT_FALSE(RegisterComponentModule("mh/mhcfg.so", error)) << "only absolute paths are loaded";
    EXPECT_NE(error.find("absolute"), std::string::npos);
}

}   // namespace

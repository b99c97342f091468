// The resource table of mhcfg. Only the English texts are carried: a language is added
// here once its texts exist, and until then lookups in it fall back to English.
#include "configuration/module/configurationmodule.h"

#include "configuration/html/htmlrenderer.h"
#include "configuration/optiontree/ctrl/optiontreectrlimpl.h"
#include "configuration/optiontree/dialog/groupdropdownbutton.h"
#include "configuration/optiontree/groupsettings/groupsettingsdlg.h"

std::vector<ResourceItem> ConfigurationResourceItems()
{
    std::vector<ResourceItem> items{
        MakeStringItem(100, kLangEnglish, u"Configuration"),
        MakeStringItem(101, kLangEnglish, u"Remove current element"),
        MakeStringItem(102, kLangEnglish, u"Edit"),
        MakeStringItem(103, kLangEnglish, u"open one element only"),
        MakeStringItem(104, kLangEnglish, u"open editable items in separate window"),
        MakeStringItem(106, kLangEnglish, u"Group setting"),
        MakeStringItem(107, kLangEnglish, u"The field value does not correspond to the set criteria"),
        MakeStringItem(108, kLangEnglish, u"Incorrect format of the fractional number"),
        MakeStringItem(109, kLangEnglish, u"Clone"),
    };
    // The property tree dialog: a child window without caption; the navigation tree (216)
    // keeps the template's 96 units of width, the grid fills the rest.
    DialogResource propTree;
    propTree.width = 320;
    propTree.height = 200;
    propTree.items.push_back({216, u""});
    items.push_back(MakeDialogItem(201, kLangEnglish, propTree));
    // The browser dialog's template and skins.
    for (ResourceItem& item : Html::HtmlResourceItems())
        items.push_back(std::move(item));
    // The option-tree control's modal host; it shares those skins.
    for (ResourceItem& item : OptionTreeCtrlResourceItems())
        items.push_back(std::move(item));
    // The group items' button bitmaps and clone dialog, and the group settings dialog, which
    // the component's trees open from their group items.
    for (ResourceItem& item : GroupMenuResourceItems())
        items.push_back(std::move(item));
    for (ResourceItem& item : GroupSettingsResourceItems())
        items.push_back(std::move(item));
    InstallGroupSettingsDialog();
    return items;
}

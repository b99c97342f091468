// The control's dialog template: the modal host 205. Its skins are the component's shared
// background, button strip and edge bitmaps.
#include "configuration/optiontree/ctrl/modalproptree.h"
#include "configuration/optiontree/ctrl/optiontreectrlimpl.h"

std::vector<ResourceItem> OptionTreeCtrlResourceItems()
{
    DialogResource modal;
    modal.caption = u"Dialog";   // replaced by the tree's name at run time
    modal.width = 335;
    modal.height = 250;
    modal.items = {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    return {MakeDialogItem(OptionTreeCtrlIds::kModalDialog, kLangEnglish, std::move(modal))};
}

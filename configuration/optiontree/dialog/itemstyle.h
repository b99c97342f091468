#pragma once
// The style element of an item ("style" selects it): its child elements TextColor,
// LabelBackgroundColor, RootBackgroundColor, LabelTextColor, BackgroundColor (each "type"
// "RGBQUAD" with a "#rrggbb" text) and LabelBold ("type" "bool") set the item's text,
// label background, root background, label text and value background colours and its bold
// label. Where a child is missing or unreadable, the matching attribute of the style
// element stands in ("color", "labelbgcolor", "rootbgcolor", "labelcolor", "bgcolor",
// "bold"), as older documents give it; without either the item keeps what it has.
//
// Threads: the GUI thread (the item is a grid row).

#include "configuration/configinterfaces.h"

class COptionTreeItem;

void ApplyStyleElement(COptionTreeItem* item, IConfigElement* style);

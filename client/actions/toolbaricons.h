#pragma once
// Toolbar icons and dialog helpers of the actions: a button's icon from its stored icon
// data (an image-list stream) or, without one, from the toolbar's own image list; the
// 16 x 16 list of every button's icon; enabling a run of dialog controls.
//
// Threads: the GUI thread.

#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "client/settings/settingsmodel.h"

class CResDialog;

inline constexpr int kToolbarIconSide = 16;

// The first icon of an image-list stream; a null image when the data is not one.
QImage ReadIconData(const std::vector<std::uint8_t>& data);
// One icon as an image-list stream (the form the settings file keeps).
std::vector<std::uint8_t> WriteIconData(const QImage& icon);

// The button's icon: its icon data's first icon, else the image of its index in the
// toolbar's list. An index outside the list gives a null image and is traced.
QImage ToolButtonIcon(const SToolButton& button, const std::vector<QImage>& toolbarImages,
                      const std::function<void(const std::string&)>& trace = {});
// Every button's icon in order, each 16 x 16 with alpha (a button without one gets a
// transparent square, so indexes stay in step with the buttons).
std::vector<QImage> FillImageList(const SToolbarSettings& toolbar, const std::vector<QImage>& toolbarImages,
                                  const std::function<void(const std::string&)>& trace = {});

// Enables or disables the dialog's controls that follow the control firstId in window
// order, up to (not including) the control stopId or the last control.
void EnableControlsAfter(CResDialog& dialog, int firstId, int stopId, bool enable);

#pragma once
// The main window's own pictures: toolbar bitmap 181 (twelve 16 x 16 images side by side
// on the mask colour 0xC0C0C0) and the tray icon.
//
// Threads: the GUI thread (QPainter on images is safe elsewhere too, but fonts are not).

#include <QIcon>
#include <QImage>
#include <vector>

inline constexpr unsigned kToolbarMaskColor = 0xC0C0C0;

// Bitmap 181: 192 x 16, opaque, the mask colour where the images are transparent.
QImage ToolbarBitmap();
// The twelve images of bitmap 181 with the mask colour made transparent (the toolbar's
// image list before the buttons' own icons).
std::vector<QImage> ToolbarImages();
// The notification-area icon (and the window's icon): a small pad with its four arrows.
QIcon TrayIcon();

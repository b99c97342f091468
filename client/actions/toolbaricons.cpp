/*
 * Turns the bytes stored with a toolbar button into an image and builds the list of pictures for a
 * whole toolbar. FillImageList asks ToolButtonIcon for each button, which tries ReadIconData first
 * and the toolbar's own images second; a null image is the sign for "no icon" all along this path.
 * WriteIconData is the reverse of ReadIconData, and both keep pixels row by row as 32-bit ARGB.
 * EnableControlsAfter stands apart and works on a dialog's children. Nothing is kept between
 * calls.
 */
#include "client/actions/toolbaricons.h"

#include "platform/ui/imageliststream.h"
#include "platform/ui/qt/resdialog.h"

QImage ReadIconData(const std::vector<std::uint8_t>& data)
{
    const std::optional<std::vector<SListIcon>> icons = ReadImageListStream(data);
    if (!icons || icons->empty())
        return {};
    const SListIcon& icon = icons->front();
    QImage image(icon.width, icon.height, QImage::Format_ARGB32);
    // Expects width * height values; in an icon 16 wide, the pixel x 3, y 2 is number 35.
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x)
            image.setPixel(x, y, icon.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(icon.width) +
                                             static_cast<std::size_t>(x)]);
    return image;
}

std::vector<std::uint8_t> WriteIconData(const QImage& icon)
{
    // ToolButtonIcon takes empty data as "no icon of its own", so a null icon can be stored this
    // way.
    if (icon.isNull())
        return {};
    const QImage image = icon.convertToFormat(QImage::Format_ARGB32);
    SListIcon listIcon;
    listIcon.width = image.width();
    listIcon.height = image.height();
    listIcon.pixels.reserve(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            listIcon.pixels.push_back(image.pixel(x, y));
    return WriteImageListStream({listIcon});
}

QImage ToolButtonIcon(const SToolButton& button, const std::vector<QImage>& toolbarImages,
                      const std::function<void(const std::string&)>& trace)
{
    // Data that does not decode is not traced; the button falls through to its index.
    if (!button.iconData.empty()) {
        QImage icon = ReadIconData(button.iconData);
        if (!icon.isNull())
            return icon;
    }
    // With two images, 0 and 1 pass while -1 and 2 do not.
    if (button.imageIndex < 0 || static_cast<std::size_t>(button.imageIndex) >= toolbarImages.size()) {
        // Calling an empty std::function would throw, and the default trace is empty.
        if (trace)
            trace("toolbar image index " + std::to_string(button.imageIndex) + " is outside the image list");
        return {};
    }
    return toolbarImages[static_cast<std::size_t>(button.imageIndex)];
}

std::vector<QImage> FillImageList(const SToolbarSettings& toolbar, const std::vector<QImage>& toolbarImages,
                                  const std::function<void(const std::string&)>& trace)
{
    std::vector<QImage> list;
    for (const SToolButton& button : toolbar.buttons) {
        QImage icon = ToolButtonIcon(button, toolbarImages, trace);
        if (icon.isNull()) {
            icon = QImage(kToolbarIconSide, kToolbarIconSide, QImage::Format_ARGB32);
            // A new QImage has undefined pixels until it is filled.
            icon.fill(Qt::transparent);
        } else if (icon.width() != kToolbarIconSide || icon.height() != kToolbarIconSide) {
            // Keeping the aspect ratio would turn 32 x 16 into 16 x 8 and break the fixed size.
            icon = icon.scaled(kToolbarIconSide, kToolbarIconSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        // Smooth scaling may return another pixel format; this makes the list uniform.
        list.push_back(icon.convertToFormat(QImage::Format_ARGB32));
    }
    return list;
}

void EnableControlsAfter(CResDialog& dialog, int firstId, int stopId, bool enable)
{
    QWidget* first = dialog.Control(firstId);
    QWidget* stop = dialog.Control(stopId);
    if (!first)
        return;
    bool after = false;
    // Looks at direct children only, in their present order; restacking widgets changes the run.
    for (QObject* child : dialog.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget)
            continue;
        // A stop control counts only once the first has been passed. One that stands earlier, or
        // is missing, lets the run go to the last control.
        if (widget == stop && after)
            break;
        if (after)
            widget->setEnabled(enable);
        // Set after the enabling step, so the first control itself is left alone.
        if (widget == first)
            after = true;
    }
}

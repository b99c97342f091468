#include "ptzpad/regionhandles.h"

#include <QCoreApplication>
#include <QVariant>
#include <QVariantMap>

namespace ptzpad {

namespace {

// The table lives in the application object's properties, made of Qt's own values only:
// the component and its host each link their own copy of this code, and both must see
// one table, which must not point into a module that may be unloaded.
constexpr const char* kRegionTableProperty = "ptzRegionHandles";
constexpr const char* kRegionNextProperty = "ptzRegionHandleNext";

QVariantMap ReadRegionTable()
{
    return qApp ? qApp->property(kRegionTableProperty).toMap() : QVariantMap{};
}

}  // namespace

std::uint32_t CreateRegionHandle(const QRegion& region)
{
    if (!qApp)
        return 0;
    const QVariant nextValue = qApp->property(kRegionNextProperty);
    const std::uint32_t handle = nextValue.isValid() ? nextValue.toUInt() : 1u;
    if (handle == 0)   // all 2^32 - 1 handles given out
        return 0;
    QVariantMap table = ReadRegionTable();
    table.insert(QString::number(handle), QVariant::fromValue(region));
    qApp->setProperty(kRegionTableProperty, table);
    qApp->setProperty(kRegionNextProperty, QVariant::fromValue(handle + 1u));
    return handle;
}

std::optional<QRegion> RegionFromHandle(std::uint32_t handle)
{
    const QVariantMap table = ReadRegionTable();
    const auto it = table.constFind(QString::number(handle));
    if (handle == 0 || it == table.constEnd())
        return std::nullopt;
    return it->value<QRegion>();
}

bool DeleteRegionHandle(std::uint32_t handle)
{
    QVariantMap table = ReadRegionTable();
    if (handle == 0 || table.remove(QString::number(handle)) == 0)
        return false;
    qApp->setProperty(kRegionTableProperty, table);
    return true;
}

std::size_t LiveRegionHandleCount()
{
    return std::size_t(ReadRegionTable().size());
}

}  // namespace ptzpad

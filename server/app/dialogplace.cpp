/*
 * Appends the dialog's name, unchecked, to one fixed registry path.
 */
#include "server/app/dialogplace.h"

std::u16string DialogPlaceKey(const std::u16string& name)
{
    return u"Software\\Quorvel\\Veyra\\Server\\DlgPos\\" + name;
}

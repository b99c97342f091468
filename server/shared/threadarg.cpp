/*
 * Keeps a per-thread stack of named values in a fixed array. Push and Pop both locate the top
 * through Find(""), which relies on the used slots having no gaps.
 */
#include "server/shared/threadarg.h"

#include <cstring>

namespace XmlConfig {
namespace {

thread_local CThreadArg t_args[CThreadArg::kSlots] = {};

}   // namespace

CThreadArg* CThreadArg::Find(const char* name)
{
    if (!name)
        return nullptr;
    CThreadArg* found = nullptr;
    for (CThreadArg& slot : t_args) {
        if (slot.name[0] == '\0')
            return name[0] == '\0' ? &slot : found;
        // The scan goes on after a match, so the latest push of a name hides earlier ones.
        if (std::strcmp(slot.name, name) == 0)
            found = &slot;
    }
    return found;
}

bool CThreadArg::Push(const char* name, std::intptr_t value)
{
    if (!name || name[0] == '\0' || std::strlen(name) >= std::size_t(kNameBytes))
        return false;
    CThreadArg* slot = Find("");
    if (!slot)
        return false;
    std::memcpy(slot->name, name, std::strlen(name) + 1);
    slot->value = value;
    return true;
}

void CThreadArg::Pop()
{
    const CThreadArg* end = Find("");
    // With three used slots the free one is at index 3, so slot 2 is cleared; a full table has no
    // free slot and counts as 100.
    const std::ptrdiff_t used = end ? end - &t_args[0] : kSlots;
    if (used == 0)
        return;
    t_args[used - 1].name[0] = '\0';
    t_args[used - 1].value = 0;
}

}   // namespace XmlConfig

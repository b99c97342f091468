/*
 * Ties one text to one lock record and counts its owners. The constructor pairs the two, a copy
 * adds a use, a move hands the pair over without touching the count, and the destructor and move
 * assignment give it up through Release. Both pointers are set and cleared together, so a null
 * record stands for a null text.
 */
#include "trace/sharedtext.h"

#include <new>
#include <utility>

CSharedText::CSharedText(char16_t* text)
{
    if (!text)
        return;
    LockRecord* record = new (std::nothrow) LockRecord;
    if (!record) {
        delete[] text;
        throw std::bad_alloc();
    }
    m_text = text;
    m_record = record;
}

CSharedText::CSharedText(const CSharedText& other) : m_text(other.m_text), m_record(other.m_record)
{
    AddUse();
}

CSharedText::CSharedText(CSharedText&& other) noexcept
    : m_text(std::exchange(other.m_text, nullptr)), m_record(std::exchange(other.m_record, nullptr))
{
}

CSharedText& CSharedText::operator=(const CSharedText& other)
{
    if (this != &other) {
        // The copy takes its use before the old text is dropped. A source with 1 use goes to 2 and
        // stays there, because the move leaves the local copy empty.
        CSharedText copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CSharedText& CSharedText::operator=(CSharedText&& other) noexcept
{
    if (this != &other) {
        Release();
        m_text = std::exchange(other.m_text, nullptr);
        m_record = std::exchange(other.m_record, nullptr);
    }
    return *this;
}

CSharedText::~CSharedText()
{
    Release();
}

std::uint32_t CSharedText::UseCount() const
{
    if (!m_record)
        return 0;
    std::lock_guard lock(m_record->lock);
    return m_record->uses;
}

void CSharedText::AddUse()
{
    if (!m_record)
        return;
    std::lock_guard lock(m_record->lock);
    ++m_record->uses;
}

void CSharedText::Release()
{
    if (!m_record)
        return;
    bool last = false;
    {
        std::lock_guard lock(m_record->lock);
        last = --m_record->uses == 0;
    }
    // Only the owner that brought the count to zero gets here, and no copy is left that
    // could take the lock again.
    if (last) {
        delete[] m_text;
        delete m_record;
    }
    m_text = nullptr;
    m_record = nullptr;
}

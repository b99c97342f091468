#pragma once
// Runs the C library's number formatting in the "C" locale on this thread for the scope's
// lifetime. Qt sets the process locale from the environment, and a trace line must read
// "0.5", never "0,5". Private to the trace library.

#include <clocale>
#include <locale.h>

class CLocaleScope {
public:
    CLocaleScope() : m_previous(CLocale() ? uselocale(CLocale()) : nullptr) {}
    ~CLocaleScope()
    {
        if (m_previous)
            uselocale(m_previous);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t CLocale()
    {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return c;
    }

    locale_t m_previous;
};

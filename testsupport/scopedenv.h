#pragma once
// Guards that change process-wide state for one test and put it back afterwards.
// Neither is thread-safe: set them up before the code under test starts its threads.

#include <locale>
#include <optional>
#include <string>

// Sets (or, with std::nullopt, unsets) an environment variable; restores the old value.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Sets LC_ALL (setlocale and std::locale::global) to the named locale, such as the
// decimal-comma "de_DE.UTF-8". A missing locale fails the test rather than skipping it:
// tools/setup.sh generates the locales the tests need.
class ScopedLocale {
public:
    explicit ScopedLocale(const std::string& name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool Active() const { return m_active; }

private:
    std::string m_oldC;
    std::locale m_oldCpp;
    bool m_active = false;
};

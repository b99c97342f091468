#pragma once
// A wide text that copies share. The last copy to go frees the text.
//
// The use count sits in a separately allocated lock record and changes only under that
// record's own lock, so copies may be made and dropped on any threads. A null text has no
// record. One copy object itself is not meant to be shared between threads.

#include <cstdint>
#include <mutex>

class CSharedText {
public:
    CSharedText() = default;
    // Takes ownership of `text`, allocated with new[]. Throws std::bad_alloc when the lock
    // record cannot be allocated (the text is freed first).
    explicit CSharedText(char16_t* text);
    CSharedText(const CSharedText& other);
    CSharedText(CSharedText&& other) noexcept;
    CSharedText& operator=(const CSharedText& other);
    CSharedText& operator=(CSharedText&& other) noexcept;
    ~CSharedText();

    // The text, or null.
    const char16_t* Get() const { return m_text; }
    explicit operator bool() const { return m_text != nullptr; }
    // How many copies share the text (0 for a null text); for tests.
    std::uint32_t UseCount() const;

private:
    struct LockRecord {
        std::mutex lock;
        std::uint32_t uses = 1;
    };

    void AddUse();
    void Release();

    char16_t* m_text = nullptr;
    LockRecord* m_record = nullptr;
};

#pragma once
// A fresh folder for one test, removed with everything in it when the object goes.
// Created under $TMPDIR (else /tmp) with a unique name, so tests never share a path.

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, without a trailing slash; empty when it could not be made (the test fails).
    const std::string& Path() const { return m_path; }
    // A path inside the folder; nothing is created.
    std::string File(const std::string& name) const;

private:
    std::string m_path;
};

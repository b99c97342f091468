/*
 * Checks atomic file replacement and the write-everything helper on real files in temporary
 * folders. Each replacement test passes a writer callback that feeds a sink, then inspects the
 * result code, the content, the permission bits and the number of entries in the folder. The entry
 * count matters because a replacement that goes wrong could leave its hidden work file beside the
 * target.
 */
#include "platform/base/fileio.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testsupport/tempdir.h"

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The unnamed stream is closed at the end of its statement, so the text is on disk before chmod.
// chmod sets the mode exactly, whatever the umask.
void WriteText(const std::string& path, const std::string& text, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// A file that cannot be examined gives 0, which matches none of the modes expected here.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(0);
}

// Hidden files such as ".x" are counted, since they are what the tests look for. "." and ".." are
// skipped, and so is any other name starting with "..".
int EntriesIn(const std::string& folder)
{
    int count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.' || (entry->d_name[1] != '\0' && entry->d_name[1] != '.') ? 1 : 0;
        ::closedir(dir);
    }
    return count;
}

auto Writes(std::string text)
{
    // The text is captured by value, so the pointer handed to the sink stays valid for as long as
    // the writer exists. A refusing sink turns into E_FAIL.
    return [text](const FileByteSink& sink) { return sink(text.data(), text.size()) ? S_OK : E_FAIL; };
}

// The umask must neither widen nor narrow the bits asked for a new file.
class UmaskGuard {
public:
    // umask returns the previous mask while setting the new one. The mask belongs to the whole
    // process, so the destructor must put it back for later tests.
    explicit UmaskGuard(mode_t mask) : m_old(::umask(mask)) {}
    ~UmaskGuard() { ::umask(m_old); }

private:
    mode_t m_old;
};

TEST(FileIo, NewFileGetsExactlyTheModeAskedAndOldFileKeepsItsOwn)
{
    // For a new file, 0666 under umask 022 must stay 0666, where a plain open would give 0644. For
    // an existing file the requested mode is ignored: old 0640 with 0600 asked stays 0640.
    const struct {
        bool existing;
        mode_t oldMode;
        mode_t newFileMode;
        mode_t umask;
        mode_t expected;
    } cases[] = {
        {false, 0, 0600, 022, 0600},
        {false, 0, 0666, 022, 0666},
        {false, 0, 0644, 077, 0644},
        {true, 0640, 0600, 022, 0640},
        {true, 0604, 0666, 0, 0604},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.File("settings.xml");
        if (c.existing)
            WriteText(path, "old", c.oldMode);
        UmaskGuard mask(c.umask);
        FileReplaceRules rules;
        rules.newFileMode = c.newFileMode;
        EXPECT_EQ(ReplaceFileAtomically(path, rules, Writes("new content")), S_OK);
        EXPECT_EQ(ReadText(path), "new content");
        EXPECT_EQ(ModeOf(path), c.expected) << std::oct << "existing " << c.existing << " new mode " << c.newFileMode;
        EXPECT_EQ(EntriesIn(dir.Path()), 1) << "a hidden file was left behind";
    }
}

TEST(FileIo, FailedOrThrowingWriterLeavesOldFileAndNoHiddenFile)
{
    TempDir dir;
    const std::string path = dir.File("settings.xml");
    WriteText(path, "old", 0644);
    const FileReplaceRules rules;

    // The writer fails after the sink has taken "half". E_UNEXPECTED shows that the writer's own
    // code comes back; E_FAIL would mean the sink had refused.
    EXPECT_EQ(ReplaceFileAtomically(path, rules, [](const FileByteSink& sink) {
                  return sink("half", 4) ? E_UNEXPECTED : E_FAIL;
              }),
              E_UNEXPECTED);
    EXPECT_THROW((void)ReplaceFileAtomically(path, rules,
                                             [](const FileByteSink& sink) -> HRESULT {
                                                 (void)sink("half", 4);
                                                 throw std::runtime_error("writer gave up");
                                             }),
                 std::runtime_error);
    EXPECT_EQ(ReadText(path), "old");
    EXPECT_EQ(EntriesIn(dir.Path()), 1);
}

TEST(FileIo, LinkIsFollowedAndStaysALink)
{
    TempDir dir;
    const std::string target = dir.File("real.xml");
    const std::string link = dir.File("link.xml");
    WriteText(target, "old", 0640);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    EXPECT_EQ(ReplaceFileAtomically(link, FileReplaceRules{}, Writes("new")), S_OK);
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and could not tell whether it had been
    // replaced by a plain file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(ModeOf(target), mode_t(0640));
}

TEST(FileIo, TargetsThatCannotBeReplaced)
{
    TempDir dir;
    const std::string loop = dir.File("loop.xml");
    // A link that points to itself can never be resolved, so following it fails with ELOOP.
    ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
    FileReplaceRules tolerant;
    tolerant.unreadableTargetIsNew = true;

    EXPECT_EQ(ReplaceFileAtomically("", FileReplaceRules{}, Writes("x")), E_INVALIDARG);
    EXPECT_EQ(ReplaceFileAtomically(dir.Path(), FileReplaceRules{}, Writes("x")), E_ACCESSDENIED);
    EXPECT_EQ(ReplaceFileAtomically(dir.File("no/such/folder.xml"), FileReplaceRules{}, Writes("x")),
              HResultFromErrno(ENOENT));
    EXPECT_EQ(ReplaceFileAtomically(loop, FileReplaceRules{}, Writes("x")), HResultFromErrno(ELOOP));
    // Told to, the loop is replaced by a plain file.
    EXPECT_EQ(ReplaceFileAtomically(loop, tolerant, Writes("x")), S_OK);
    EXPECT_EQ(ReadText(loop), "x");
}

TEST(FileIo, WriteAllToFdWritesEverythingOrReportsTheError)
{
    TempDir dir;
    const std::string path = dir.File("data.bin");
    // 1 << 20 is 1,048,576 bytes. One write call may accept fewer bytes than asked, so the helper
    // must account for the whole buffer.
    const std::string big(1 << 20, 'z');
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(WriteAllToFd(fd, big.data(), big.size()));
    ::close(fd);
    EXPECT_EQ(ReadText(path), big);

    const int readOnly = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    // Cleared first, so that EBADF below can only come from this call. Writing to a descriptor
    // opened read-only gives that error.
    errno = 0;
    EXPECT_FALSE(WriteAllToFd(readOnly, "x", 1));
    EXPECT_EQ(errno, EBADF);
    ::close(readOnly);
}

}   // namespace

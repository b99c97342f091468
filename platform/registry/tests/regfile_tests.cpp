/*
 * Checks the registry's files on disk: their text form and modes, the refusal of damaged content,
 * and what readers see while a writer works, dies or batches its changes. Tests write the user
 * root's file directly or go through the registry calls, then compare both views. The write hook
 * lets them stop or count writes just before the rename, and a child process stands in for a
 * writer that dies.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/registry/regbatch.h"
#include "platform/registry/regformat.h"
#include "platform/registry/tests/regfixture.h"
#include "testsupport/tiedprocess.h"

namespace {

// Lists leftovers of interrupted writes by the ".tmp." in their names. A folder that cannot be
// opened gives an empty list too.
std::vector<std::string> TempFiles(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            if (std::string_view(e->d_name).find(".tmp.") != std::string_view::npos)
                names.emplace_back(e->d_name);
        }
        ::closedir(dir);
    }
    return names;
}

// A minimal valid file. The root has id 1 and needs no line of its own when it holds nothing,
// next-id lies above the highest id used, a parent's line comes before its child's, and a value
// belongs to the key line above it.
const char kValidFile[] =
    "# HKEY_CURRENT_USER\n"
    "qvregistry 1\n"
    "next-id 4\n"
    "key 2 \"Software\"\n"
    "key 3 \"Software\" \"Quorvel\"\n"
    "value \"lang\" dword 0x00000409\n"
    "end\n";

}   // namespace

TEST_F(RegistryTest, FileIsReadableText)
{
    HKEY key = Create(u"Software\\Quorvel");
    ASSERT_EQ(SetDword(key, u"lang", 0x409), LONG(ERROR_SUCCESS));
    const std::vector<BYTE> blob = {0x00, 0xAB, 0x10};
    ASSERT_EQ(RegSetValueEx(key, u"Blob", 0, REG_BINARY, blob.data(), 3), LONG(ERROR_SUCCESS));
    // One string with a quote, a backslash, a non-ASCII letter and a newline covers both escaping
    // and UTF-8. Its size counts the terminator: 11 units and one more make 24 bytes.
    const std::u16string text = u"Zoom \"x\"\\Ä\n";
    ASSERT_EQ(RegSetValueEx(key, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            DWORD((text.size() + 1) * 2)),
              LONG(ERROR_SUCCESS));

    const std::string file = ReadText(UserFile());
    // The root is 1 and Software took 2, so Quorvel gets 3.
    EXPECT_NE(file.find("key 3 \"Software\" \"Quorvel\"\n"), std::string::npos) << file;
    EXPECT_NE(file.find("value \"lang\" dword 0x00000409\n"), std::string::npos) << file;
    EXPECT_NE(file.find("value \"Blob\" binary 00ab10\n"), std::string::npos) << file;
    // Ä is written as its two UTF-8 bytes C3 84, the other special characters as escapes, and the
    // terminator does not appear.
    EXPECT_NE(file.find("value \"Text\" sz \"Zoom \\\"x\\\"\\\\\xC3\x84\\n\"\n"), std::string::npos) << file;
    EXPECT_TRUE(file.ends_with("end\n"));

    // The user's root is private; the machine's roots are readable by everyone.
    struct stat st {};
    ASSERT_EQ(::stat(UserFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The machine root's file has to be written before its mode can be looked at.
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"v", 1), LONG(ERROR_SUCCESS));
    ASSERT_EQ(::stat(RegRootFilePath(RegRootId::LocalMachine).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(RegistryTest, HandWrittenFileIsRead)
{
    WriteText(UserFile(), kValidFile);
    // The file spells these names with capitals; the lookup must not care.
    HKEY key = Open(u"software\\quorvel");
    DWORD v = 0;
    EXPECT_EQ(GetDword(key, u"LANG", v), LONG(ERROR_SUCCESS));
    EXPECT_EQ(v, 0x409u);
    // New keys take ids above next-id, and the file stays valid.
    HKEY sub = Create(u"Software\\Quorvel\\Sub");
    ASSERT_EQ(SetDword(sub, u"w", 5), LONG(ERROR_SUCCESS));
    // next-id was 4, so the new key takes it, and its line repeats the full path in the spelling
    // of the existing keys.
    EXPECT_NE(ReadText(UserFile()).find("key 4 \"Software\" \"Quorvel\" \"Sub\"\n"), std::string::npos);
}

// Reads reuse the parsed file only while it holds the same bytes: a change by another
// writer is seen at once, even one that keeps the size and lands within the same clock
// tick; a file that became damaged is reported, not answered from the old parse.
TEST_F(RegistryTest, ReadsSeeEveryChangeOfTheFile)
{
    WriteText(UserFile(), kValidFile);
    HKEY key = Open(u"Software\\Quorvel");
    DWORD v = 0;
    ASSERT_EQ(GetDword(key, u"lang", v), LONG(ERROR_SUCCESS));
    EXPECT_EQ(v, 0x409u);
    std::string changed = kValidFile;
    // Both numbers are ten characters long, so the file keeps its size and only its content tells
    // the two versions apart.
    changed.replace(changed.find("0x00000409"), 10, "0x00000407");
    WriteText(UserFile(), changed);
    ASSERT_EQ(GetDword(key, u"lang", v), LONG(ERROR_SUCCESS));
    EXPECT_EQ(v, 0x407u);
    // Returning to the earlier bytes must bring back the earlier value, not the one read last.
    WriteText(UserFile(), kValidFile);
    ASSERT_EQ(GetDword(key, u"lang", v), LONG(ERROR_SUCCESS));
    EXPECT_EQ(v, 0x409u);
    // Forty bytes end right after the word "next-id", before its number.
    WriteText(UserFile(), std::string(kValidFile).substr(0, 40));
    EXPECT_EQ(GetDword(key, u"lang", v), LONG(ERROR_REGISTRY_CORRUPT));
}

// Each case damages the valid file in one way, then tries reads and changes. All must report
// corruption, and the file must keep its bytes, so that a user can still repair it by hand.
TEST_F(RegistryTest, CorruptFileIsReportedAndNeverOverwritten)
{
    const std::string valid = kValidFile;
    const auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = valid;
        // If the text to replace is not found, std::string::replace throws, so a case that no
        // longer matches kValidFile cannot pass unnoticed.
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // Some cases sit right at a limit: id 4 equals next-id and is already too high, 0x100000000 is
    // one more than a DWORD holds, and "abc" is half a byte short. The duplicates differ in case
    // only, so they also test folded comparison. C3 must be followed by a continuation byte, which
    // 28 is not. The last text starts with a null character and therefore needs its length, 13,
    // given explicitly.
    const struct { const char* what; std::string text; } cases[] = {
        {"cut off", valid.substr(0, valid.size() - 4)},
        {"wrong header", replace("qvregistry 1", "qvregistry 9")},
        {"bad next-id", replace("next-id 4", "next-id x")},
        {"id not below next-id", replace("key 3", "key 4")},
        {"duplicate id", replace("key 3", "key 2")},
        {"key before parent", replace("key 2 \"Software\"\n", "")},
        {"duplicate key", replace("key 3 \"Software\" \"Quorvel\"", "key 3 \"SOFTWARE\"")},
        {"duplicate value", replace("end\n", "value \"LANG\" dword 1\nend\n")},
        {"bad dword", replace("0x00000409", "0x100000000")},
        {"odd hex", replace("dword 0x00000409", "binary abc")},
        {"bad escape", replace("\"lang\"", "\"la\\qng\"")},
        {"invalid UTF-8", replace("\"lang\"", "\"la\xC3\x28ng\"")},
        {"unterminated quote", replace("\"lang\"", "\"lang")},
        {"unknown line", replace("end\n", "bogus\nend\n")},
        {"text after end", valid + "key 5 \"x\"\n"},
        {"value before any key", replace("key 2 \"Software\"\nkey 3 \"Software\" \"Quorvel\"\n", "")},
        {"binary garbage", std::string("\x00\x01\x02qvregistry", 13)},
    };
    for (const auto& c : cases) {
        WriteText(UserFile(), c.text);
        DWORD v = 0;
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &key), LONG(ERROR_REGISTRY_CORRUPT))
            << c.what;
        EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"v", v), LONG(ERROR_REGISTRY_CORRUPT)) << c.what;
        EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"v", 1), LONG(ERROR_REGISTRY_CORRUPT)) << c.what;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  LONG(ERROR_REGISTRY_CORRUPT))
            << c.what;
        EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, nullptr), LONG(ERROR_REGISTRY_CORRUPT)) << c.what;
        // Compared after the failed changes, since it is those that could have replaced the file.
        EXPECT_EQ(ReadText(UserFile()), c.text) << c.what;
    }
}

// Works on the tree and its text alone, with no files. Writing the parsed tree again must give
// identical text, which covers names, types, data and order in one comparison.
TEST(RegistryFormat, SerializedTreeParsesBackTheSame)
{
    RegTree tree;
    RegNode& a = tree.root.AddChild(u"A \"quoted\"", tree.nextId++);
    // The key gets id 3, after 2 for its parent. The tab in the value's name has to be escaped,
    // and the four bytes are the little-endian number 1.
    a.AddChild(u"Ωmega", tree.nextId++).SetValue(u"v\t1", 4, {1, 0, 0, 0});
    // An unnamed value without data on the root itself is the smallest value the format must
    // carry.
    tree.root.SetValue(u"", 3, {});
    const std::string text = SerializeTree(tree, "title");

    RegTree back;
    std::string error;
    ASSERT_TRUE(ParseTree(text, back, error)) << error << "\n" << text;
    EXPECT_EQ(SerializeTree(back, "title"), text);
    // The counter has to survive as well, or a reloaded tree could hand out an id that a deleted
    // key once had.
    EXPECT_EQ(back.nextId, tree.nextId);
    ASSERT_NE(back.root.FindChild(u"a \"QUOTED\""), nullptr);
    EXPECT_EQ(back.root.FindChild(u"a \"QUOTED\"")->FindChild(u"ΩMEGA")->Id(), 3u);

    // Dropping the last four characters removes the "end" line, without which a text counts as cut
    // off.
    EXPECT_FALSE(ParseTree(text.substr(0, text.size() - 4), back, error));
    EXPECT_NE(error.find("line"), std::string::npos);
}

TEST_F(RegistryTest, StaleTemporaryFileIsIgnoredAndCleared)
{
    HKEY key = Create(u"Software");
    ASSERT_EQ(SetDword(key, u"v", 1), LONG(ERROR_SUCCESS));
    const std::string stale = UserFile() + ".tmp.AbC123";
    // This is a complete, valid file with a different value, so a reader that picked it up would
    // return 0x99 and not 1.
    WriteText(stale, "qvregistry 1\nnext-id 2\nkey 1\nvalue \"v\" dword 0x99\nend\n");

    DWORD v = 0;
    EXPECT_EQ(GetDword(key, u"v", v), LONG(ERROR_SUCCESS));
    EXPECT_EQ(v, 1u);
    ASSERT_EQ(SetDword(key, u"v", 2), LONG(ERROR_SUCCESS));
    // The write, not the read before it, removes the leftover.
    EXPECT_TRUE(TempFiles(m_dir.Path()).empty());
    EXPECT_EQ(GetDword(key, u"v", v), LONG(ERROR_SUCCESS));
    EXPECT_EQ(v, 2u);
}

TEST_F(RegistryTest, WriterKilledBeforeRenameLeavesPreviousFile)
{
    HKEY key = Create(u"Software\\Crash");
    ASSERT_EQ(SetDword(key, u"v", 1), LONG(ERROR_SUCCESS));
    const std::string before = ReadText(UserFile());

    // The write runs in a separate process, so its sudden end cannot take the test along, and the
    // hook set there does not affect this process.
    TiedProcess child([&] {
        // The child dies the moment its complete temporary file is on disk.
        SetRegWriteHookForTests([](const char*) { ::_exit(42); });
        SetDword(key, u"v", 2);
        // Reached only if SetDword returns, that is, if the hook never ran.
        return 1;
    });
    // Exit code 42 proves that the child died inside the hook, with its temporary file complete
    // and the rename still to come.
    ASSERT_EQ(DescribeStatus(child.Wait(20000)), "exit 42") << "1: the write never reached its rename";

    // The dead writer could not clean up, so its temporary file remains beside the untouched root
    // file.
    EXPECT_EQ(TempFiles(m_dir.Path()).size(), 1u);
    EXPECT_EQ(ReadText(UserFile()), before);
    DWORD v = 0;
    EXPECT_EQ(GetDword(key, u"v", v), LONG(ERROR_SUCCESS));
    EXPECT_EQ(v, 1u);

    // The lock died with the child; the next write goes through and clears the remains.
    ASSERT_EQ(SetDword(key, u"v", 3), LONG(ERROR_SUCCESS));
    EXPECT_EQ(GetDword(key, u"v", v), LONG(ERROR_SUCCESS));
    EXPECT_EQ(v, 3u);
    EXPECT_TRUE(TempFiles(m_dir.Path()).empty());
}

// A batch writes each changed root once, serves its own reads from its copy, drops a change
// that fails and keeps other readers out until it ends.
TEST_F(RegistryTest, BatchWritesOnceAndSeesItsOwnChanges)
{
    // The hook is a plain function pointer, so its lambda cannot capture and the counter must be
    // static. It is reset because a static keeps its value if the test runs again in this process.
    static std::atomic<int> writes{0};
    writes = 0;
    SetRegWriteHookForTests([](const char*) { ++writes; });
    {
        RegBatch batch;
        HKEY key = Create(u"Software\\Quorvel\\Batch");
        ASSERT_EQ(SetDword(key, u"a", 1), LONG(ERROR_SUCCESS));
        ASSERT_EQ(SetDword(key, u"b", 2), LONG(ERROR_SUCCESS));
        {
            RegBatch inner;   // nested: the outer one writes
            ASSERT_EQ(SetDword(key, u"c", 3), LONG(ERROR_SUCCESS));
            // The inner commit reports success but writes nothing, as the count of 0 further down
            // confirms.
            EXPECT_EQ(inner.Commit(), LONG(ERROR_SUCCESS));
        }
        // Reads on this thread see the batch; a failing change leaves it as it was.
        DWORD value = 0;
        DWORD size = sizeof value;
        ASSERT_EQ(RegQueryValueEx(key, u"c", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                  LONG(ERROR_SUCCESS));
        EXPECT_EQ(value, 3u);
        // The key does not exist, so this fails inside the batch; the changes made before it must
        // still be committed.
        EXPECT_NE(RegDeleteKey(HKEY_CURRENT_USER, u"Software\\Missing"), LONG(ERROR_SUCCESS));
        EXPECT_EQ(writes.load(), 0);

        // Another thread (as another process would) waits for the batch's lock, so it reads
        // the file only afterwards and then sees the batch's keys.
        std::atomic<LONG> seen{-1};
        std::thread reader([&seen] {
            HKEY opened = nullptr;
            seen = RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Quorvel\\Batch", 0, KEY_READ, &opened);
            if (opened)
                RegCloseKey(opened);
        });
        // Gives the reader time to start and to reach the lock; without the pause, the check below
        // could pass merely because the thread had not run.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(seen.load(), -1) << "the reader must wait for the batch";
        // Has to come before the join: the reader waits for the batch and the join waits for the
        // reader, so the other order would hang.
        EXPECT_EQ(batch.Commit(), LONG(ERROR_SUCCESS));
        reader.join();
        EXPECT_EQ(seen.load(), LONG(ERROR_SUCCESS));
        RegCloseKey(key);
    }
    // The hook is global to the process and would otherwise count the writes of later tests.
    SetRegWriteHookForTests(nullptr);
    // Creating the key and setting three values ended in a single replacement of the file.
    EXPECT_EQ(writes.load(), 1);
    const std::string file = ReadText(UserFile());
    EXPECT_NE(file.find("value \"c\" dword 0x00000003\n"), std::string::npos) << file;
}

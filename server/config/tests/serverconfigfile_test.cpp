// QVVeyraSrvCfg.xml as a whole: a sample file read, changed and saved; where the file is
// read from and written to; the note left beside the program; permissions; and the cases
// where nothing may be lost.

#include <sys/stat.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trace/tests/engine_fixture.h"
#include "configuration/xmlconfig/xmlconfig.h"
#include "platform/base/paths.h"
#include "platform/base/textconv.h"
#include "server/config/configexchange.h"
#include "server/config/placeholderpassword.h"
#include "server/config/serverconfigfile.h"
#include "server/shared/passwordscrambler.h"
#include "testsupport/scopedenv.h"
#include "testsupport/tempdir.h"

namespace {

// Runs the load and the save of the server configuration against real files in two temporary
// folders, one for the program and one for the data. A test puts bytes on disk, loads them into
// camera and interface lists, often changes and saves those, then looks at the raw file, its
// attributes, its mode, the note and the recorded trace lines. The fixture holds the paths and the
// trace engine which the tests share. Where the data folder must exist before a file is written
// into it, EnsureFolder has to come first, because the plain write helper creates no folders.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. A failed write goes unreported here, so the folder must exist
// already; otherwise a later check fails for want of the file.
void WriteFile(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // next line of a test can already load the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Follows links, so a link whose target is gone counts as not existing.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Gives the permission bits along with setuid, setgid and sticky. A path that cannot be examined
// gives 0xFFFF, which no real mode can equal because the mask stops at 07777, that is 0x0FFF.
unsigned ModeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
}

// Builds the stored form of a password with the scrambler and round count of the server code, so
// the samples need no fixed scrambled text.
std::string ScrambledInServerconfigfileTest(const std::string& password)
{
    std::string out;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
    // stand in a function that returns a string.
    EXPECT_TRUE(ScramblePassword(password, kPasswordScrambleRounds, out));
    return out;
}

// Every attribute of every item of one list, in document order.
std::vector<std::vector<std::string>> AttributeNames(const std::string& file, const char16_t* list)
{
    // Reads the file through CXmlConfig directly and not through LoadServerConfig, so the tests
    // see what was written and not what the loader makes of it with its defaults.
    const std::u16string path = Utf8ToUtf16(file);
    XmlConfig::CXmlConfig config(path.c_str(), nullptr);
    std::vector<std::vector<std::string>> result;
    // A file without a root gives an empty result, which the size or equality check of the caller
    // then reports.
    if (!config.m_spRootElement)
        return result;
    // The query is relative to the root element: for the list u"cams" it becomes "cams/item".
    CComBSTR query(std::u16string(list) + u"/item");
    ComPtr<IEnumUnknown> items;
    if (FAILED(config.m_spRootElement->Select(query, &items)))
        return result;
    for (;;) {
        ComPtr<IUnknown> node;
        ULONG fetched = 0;
        // One node is asked for at a time, so anything but S_OK means the end of the list or an
        // error, and both end the loop.
        if (items->Next(1, &node, &fetched) != S_OK)
            break;
        ComPtr<IConfigElement> item;
        (void)node.QueryInterface(&item);
        std::vector<std::string> names;
        CComBSTR all(u"@*");
        ComPtr<IEnumUnknown> attributes;
        // An item that cannot be queried skips this block but still adds an empty name list below,
        // so the item count stays true and the comparison of names fails.
        if (item && SUCCEEDED(item->Select(all, &attributes))) {
            for (;;) {
                ComPtr<IUnknown> a;
                if (attributes->Next(1, &a, &fetched) != S_OK)
                    break;
                ComPtr<IConfigAttribute> attribute;
                CComBSTR name;
                if (SUCCEEDED(a.QueryInterface(&attribute)) && SUCCEEDED(attribute->GetName(&name)))
                    names.push_back(name.Utf8());
            }
        }
        result.push_back(names);
    }
    return result;
}

// Adds the two folders, the derived paths and the sample document to the trace fixture, whose
// engine records the lines that the configuration code writes.
class ServerConfigFile : public TraceEngineTest {
protected:
    // No trace line may hold any of these texts.
    void ExpectNotTraced(const std::vector<std::string>& secrets) const
    {
        const std::vector<SRecordedWrite> writes = m_engine.Writes();
        for (const SRecordedWrite& write : writes) {
            // A write without text is searched as empty text. The secrets must not be empty
            // strings, since an empty string is found in every text and would fail on each line.
            for (const std::string& secret : secrets)
                EXPECT_EQ(write.text.value_or("").find(secret), std::string::npos) << *write.text;
        }
    }

    // Declaration order matters from here on: the location is built from both folders, and the
    // file paths are built from the location and the program folder.
    TempDir program;
    TempDir data;
    // The two lower levels of the data folder do not exist yet, so a test either makes them with
    // EnsureFolder or leaves that to the code under test.
    ServerConfigLocation where{program.Path(), data.Path() + "/Quorvel/Veyra"};
    std::string dataFile = where.dataFolder + "/QVVeyraSrvCfg.xml";
    std::string programFile = program.File("QVVeyraSrvCfg.xml");
    std::string note = program.File("QVVeyraSrvCfg.xml.README");

    // Four camera items and two interfaces, of which the 'sensor' item is the one the loader
    // skips. The others cover absent attributes, entities, Cyrillic text, hexadecimal and octal
    // numbers, both model attributes at once, and a password of 255 characters.
    std::string SampleFile() const
    {
        return "<?xml version='1.0' encoding='utf-8'?>\n"
               "<config xmlns:xpt='urn:quorvel:veyra:xpt'>\n"
               " <cams>\n"
               "  <item type='cam' camType='5' connection='6' name='Gate' comm='3' commSpeed='2400' addr485='1'"
               " addrINet='' userPass='" + ScrambledInServerconfigfileTest("gate-user") + "' adminPass='" + ScrambledInServerconfigfileTest("gate-admin") +
               "' iNetUser='' iNetPass='' releaseTime='30' offTime='300' setNIVOSensor='1' NIVOSensor='4'"
               " checkWork='0' reset='0' resetTimeout='60' model='-1'/>\n"
               "  <item type='sensor' name='Broken'/>\n"
               "  <item type='cam' camType='12' connection='2' name='Двор' addrINet='10.1.2.3:80' userPass=''"
               " adminPass='' iNetUser='root' iNetPass='" + ScrambledInServerconfigfileTest("Пароль") + "' model='2' boschModel='5'/>\n"
               "  <item type='cam' camType='36' connection='12' name='Yard &amp; &quot;Lot&quot;' comm='0x10'"
               " addr485='010' userPass='" + ScrambledInServerconfigfileTest(std::string(255, 'k')) + "' adminPass=''"
               " iNetPass='' checkWork='1' reset='1' resetTimeout='15'/>\n"
               " </cams>\n"
               " <net>\n"
               "  <item type='interface' address='0.0.0.0' port='2221'/>\n"
               "  <item type='interface' address='127.0.0.1' port='3000'/>\n"
               " </net>\n"
               "</config>\n";
    }
};

TEST_F(ServerConfigFile, SampleReadChangedAndSavedKeepsEveryAttribute)
{
    ASSERT_TRUE(EnsureFolder(where.dataFolder));
    WriteFile(dataFile, SampleFile());
    std::vector<CCamConfig> cams;
    std::vector<CInterfaceConfig> nets;
    // The result is false although both lists are filled: it says that something was left out, not
    // that nothing was read.
    EXPECT_FALSE(LoadServerConfig(where, cams, nets));   // one item was skipped
    ASSERT_EQ(cams.size(), 3u);
    ASSERT_EQ(nets.size(), 2u);

    EXPECT_EQ(cams[0].name, "Gate");
    EXPECT_EQ(cams[0].userPass, "gate-user");
    EXPECT_EQ(cams[0].adminPass, "gate-admin");
    EXPECT_EQ(cams[0].setNIVOSensor, 1);
    EXPECT_EQ(cams[1].name, "Двор");
    // The item carries model='2' and boschModel='5', and the second one decides.
    EXPECT_EQ(cams[1].model, 5);
    EXPECT_EQ(cams[1].userPass, "");
    EXPECT_EQ(cams[1].iNetPass, "Пароль");
    EXPECT_EQ(cams[1].comm, 1);   // absent: the default
    EXPECT_EQ(cams[2].name, "Yard & \"Lot\"");
    // Numbers follow the C prefixes: comm='0x10' is 16 and addr485='010' is octal, so 8.
    EXPECT_EQ(cams[2].comm, 16);
    EXPECT_EQ(cams[2].addr485, 8);
    EXPECT_EQ(cams[2].userPass, std::string(255, 'k'));
    EXPECT_EQ(nets[1].address, "127.0.0.1");
    EXPECT_EQ(nets[1].port, 3000);

    // The changes touch a number, a password and a name with both kinds of quote and angle
    // brackets, then the length of both lists, so the save has to escape, scramble, add and drop.
    cams[0].offTime = 450;
    cams[1].adminPass = "новый";
    cams[2].name = "Yard's \"Lot\" <2>";
    CCamConfig added;
    added.name = "Door";
    added.camType = 47;
    cams.push_back(added);
    nets.erase(nets.begin());
    ASSERT_TRUE(SaveServerConfig(where, cams, nets));
    EXPECT_FALSE(Exists(note));   // the data folder held the file already

    const std::vector<std::string> all{"type", "camType", "connection", "name", "comm", "commSpeed",
                                       "addr485", "addrINet", "userPass", "adminPass", "iNetUser",
                                       "iNetPass", "releaseTime", "offTime", "setNIVOSensor",
                                       "NIVOSensor", "checkWork", "reset", "resetTimeout", "model"};
    // Three loaded cameras and the added one make four. The skipped 'sensor' item is not carried
    // over, since the save writes the lists and not the old document.
    const auto items = AttributeNames(dataFile, u"cams");
    ASSERT_EQ(items.size(), 4u);
    // Each item has all twenty attributes in this order, even where the loaded item had only a
    // few; boschModel is gone, its value now being stored as model.
    for (const auto& names : items)
        EXPECT_EQ(names, all);
    EXPECT_EQ(AttributeNames(dataFile, u"net"),
              (std::vector<std::vector<std::string>>{{"type", "address", "port"}}));
    const std::string saved = ReadFile(dataFile);
    // Eight letters k are enough to find any longer run of the 255-character password, so a partly
    // clear one is noticed too.
    for (const char* clear : {"gate-user", "gate-admin", "Пароль", "новый", "kkkkkkkk"})
        EXPECT_EQ(saved.find(clear), std::string::npos) << clear;
    // The skipped item was traced; no password, clear or scrambled, was.
    EXPECT_FALSE(m_engine.Writes().empty());
    // The last two entries are pieces of markup: a trace line that quoted an item from the file
    // would contain them, together with the scrambled value.
    std::vector<std::string> secrets{"gate-user", "gate-admin", "Пароль", "новый", "kkkkkkkk", "userPass='",
                                     "iNetPass='"};
    for (const CCamConfig& cam : cams) {
        for (const std::string* password : {&cam.userPass, &cam.adminPass, &cam.iNetPass}) {
            // Empty passwords are left out because the search for an empty string always succeeds.
            if (!password->empty())
                secrets.push_back(*password);
        }
    }
    ExpectNotTraced(secrets);

    std::vector<CCamConfig> camsAgain;
    std::vector<CInterfaceConfig> netsAgain;
    // Now the load returns true, because the item that was skipped before is no longer in the
    // file.
    EXPECT_TRUE(LoadServerConfig(where, camsAgain, netsAgain));
    EXPECT_EQ(camsAgain, cams);
    EXPECT_EQ(netsAgain, nets);
}

TEST_F(ServerConfigFile, TheDataFolderWinsAndTheFirstSaveMovesTheFileThere)
{
    WriteFile(programFile, "<config><net><item type='interface' address='10.0.0.1' port='1'/></net></config>");
    std::vector<CCamConfig> cams;
    std::vector<CInterfaceConfig> nets;
    // The document has no camera list at all, and that is no error.
    EXPECT_TRUE(LoadServerConfig(where, cams, nets));
    ASSERT_EQ(nets.size(), 1u);
    EXPECT_EQ(nets[0].address, "10.0.0.1");
    EXPECT_TRUE(Exists(where.dataFolder));   // made on the way

    nets[0].port = 2;
    ASSERT_TRUE(SaveServerConfig(where, cams, nets));
    // A file that the save creates is readable and writable by its owner only.
    EXPECT_EQ(ModeOf(dataFile), 0600u);
    EXPECT_EQ(ReadFile(note), "The configuration is now stored in (Конфигурация теперь сохраняется в):\n" +
                                  dataFile + "\n");

    std::vector<CInterfaceConfig> fromData;
    // Both folders now hold a file, with port 1 beside the program and port 2 in the data folder,
    // so reading 2 shows which one wins.
    EXPECT_TRUE(LoadServerConfig(where, cams, fromData));
    ASSERT_EQ(fromData.size(), 1u);
    EXPECT_EQ(fromData[0].port, 2);

    // The note is written once, when the configuration moves.
    ::unlink(note.c_str());
    // The mode is changed away from 0600 so that the next save shows whether it keeps the mode of
    // an existing file or sets its own again.
    ASSERT_TRUE(::chmod(dataFile.c_str(), 0640) == 0);
    ASSERT_TRUE(SaveServerConfig(where, cams, nets));
    EXPECT_FALSE(Exists(note));
    EXPECT_EQ(ModeOf(dataFile), 0640u);
}

TEST_F(ServerConfigFile, WithoutADataFolderTheProgramFolderServes)
{
    // An empty data folder means that there is none, and the program folder is used for loading
    // and saving alike.
    ServerConfigLocation local{program.Path(), ""};
    std::vector<CCamConfig> cams(1);
    cams[0].name = "Gate";
    cams[0].userPass = "x";
    std::vector<CInterfaceConfig> nets(1);
    ASSERT_TRUE(SaveServerConfig(local, cams, nets));
    EXPECT_TRUE(Exists(programFile));
    // Nothing moves when the file stays beside the program, so no note is due.
    EXPECT_FALSE(Exists(note));
    std::vector<CCamConfig> back;
    std::vector<CInterfaceConfig> backNets;
    EXPECT_TRUE(LoadServerConfig(local, back, backNets));
    EXPECT_EQ(back, cams);
}

TEST_F(ServerConfigFile, ADataFolderThatCannotBeMadeCountsAsNone)
{
    // A file where a folder of the chain should be stops mkdir even for root.
    WriteFile(data.File("blocked"), "");
    // The path runs through the regular file "blocked", so no folder can be created below it.
    const ServerConfigLocation blocked{program.Path(), data.File("blocked") + "/Quorvel/Veyra"};
    std::vector<CCamConfig> cams(1);
    cams[0].name = "Gate";
    std::vector<CInterfaceConfig> nets(1);
    std::string failure;
    ASSERT_TRUE(SaveServerConfig(blocked, cams, nets, &failure)) << failure;
    EXPECT_TRUE(Exists(programFile));
    EXPECT_FALSE(Exists(note)) << "nothing moved";

    std::vector<CCamConfig> back;
    std::vector<CInterfaceConfig> backNets;
    // The load has to fall back in the same way as the save did, or the configuration just written
    // would not be found again.
    EXPECT_TRUE(LoadServerConfig(blocked, back, backNets));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, "Gate");
}

TEST_F(ServerConfigFile, AFailedSaveSaysWhereAndIsTraced)
{
    WriteFile(data.File("blocked"), "");
    // The program folder itself lies below a regular file and there is no data folder, so no place
    // is left to write to.
    const ServerConfigLocation nowhere{data.File("blocked") + "/program", ""};
    std::vector<CCamConfig> cams(1);
    std::vector<CInterfaceConfig> nets(1);
    std::string failure;
    EXPECT_FALSE(SaveServerConfig(nowhere, cams, nets, &failure));
    // The message must hold the full path of the file, so that the place that failed can be told
    // from the text alone.
    EXPECT_NE(failure.find("could not be saved to " + data.File("blocked") + "/program/QVVeyraSrvCfg.xml"),
              std::string::npos)
        << failure;
    bool traced = false;
    // Other lines may be recorded as well, so one that contains "not saved" is enough.
    for (const SRecordedWrite& write : m_engine.Writes())
        traced = traced || write.text.value_or("").find("not saved") != std::string::npos;
    EXPECT_TRUE(traced);
}

TEST_F(ServerConfigFile, AMissingFileGivesEmptyLists)
{
    std::vector<CCamConfig> cams;
    std::vector<CInterfaceConfig> nets;
    // An absent file counts as a successful load, with nothing in the lists.
    EXPECT_TRUE(LoadServerConfig(where, cams, nets));
    EXPECT_TRUE(cams.empty());
    EXPECT_TRUE(nets.empty());
}

TEST_F(ServerConfigFile, AnUnloadableFileIsKeptAsideBeforeTheSave)
{
    ASSERT_TRUE(EnsureFolder(where.dataFolder));
    // The first 400 bytes end long before the closing tag of the root, so the text cannot parse.
    const std::string broken = SampleFile().substr(0, 400);
    WriteFile(dataFile, broken);
    std::vector<CCamConfig> cams;
    std::vector<CInterfaceConfig> nets;
    ServerConfigLoadReport report;
    EXPECT_FALSE(LoadServerConfig(where, cams, nets, &report));
    EXPECT_EQ(report.state, ServerConfigLoadReport::State::Unreadable);
    EXPECT_TRUE(cams.empty());
    // One default interface gives the save something to write that differs from the broken text.
    nets.emplace_back();
    ASSERT_TRUE(SaveServerConfig(where, cams, nets));
    // The old bytes survive unchanged under the added suffix, so what the save replaces can still
    // be recovered by hand.
    EXPECT_EQ(ReadFile(dataFile + ".bad"), broken);
}

// Only a file that is not there, or holds nothing, is the first start; anything else that
// does not load is refused, gives no lists (never the defaults in its place) and is left
// as it is.
TEST_F(ServerConfigFile, OnlyAMissingOrEmptyFileIsTheFirstStart)
{
    using State = ServerConfigLoadReport::State;
    // State and return value are separate columns because they can differ: the whole sample is
    // Loaded and still returns false.
    const struct {
        const char* what;
        std::optional<std::string> content;   // none: no file
        State state;
        bool loaded;
    } cases[] = {
        {"no file", std::nullopt, State::Missing, true},
        {"empty file", std::string(), State::Missing, true},
        {"cut short", SampleFile().substr(0, 400), State::Unreadable, false},
        {"cut inside the declaration", "<?xml vers", State::Unreadable, false},
        {"not XML", "camType=13 name=Gate\n", State::Unreadable, false},
        {"white space only", " \n", State::Unreadable, false},
        {"whole sample", SampleFile(), State::Loaded, false},   // false: one item is skipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder must be there before the file is written, and the old file is removed so that
        // a case without content really has none.
        ASSERT_TRUE(EnsureFolder(where.dataFolder));
        ::unlink(dataFile.c_str());
        // No value and an empty string are two cases here: the first leaves no file, the second
        // creates one of zero bytes.
        if (c.content)
            WriteFile(dataFile, *c.content);
        std::vector<CCamConfig> cams;
        std::vector<CInterfaceConfig> nets;
        ServerConfigLoadReport report;
        EXPECT_EQ(LoadServerConfig(where, cams, nets, &report), c.loaded);
        EXPECT_EQ(report.state, c.state);
        // The place for a later save is reported in every state, also when the file there was
        // refused.
        EXPECT_EQ(report.saveTo, dataFile);
        if (c.state == State::Unreadable) {
            EXPECT_EQ(report.file, dataFile);
            EXPECT_NE(report.reason.find("not a well-formed XML document"), std::string::npos) << report.reason;
            EXPECT_TRUE(cams.empty());
            EXPECT_TRUE(nets.empty());
        }
        // Loading must not write: existing bytes stay, and a missing file is not created with
        // defaults.
        if (c.content)
            EXPECT_EQ(ReadFile(dataFile), *c.content) << "the load leaves the file as it is";
        else
            EXPECT_FALSE(Exists(dataFile));
    }
}

// Only nothing at the path, or an empty file, is the first start. Anything else at the path
// that is no regular file, and a file past the size bound (and its neighbour at the bound,
// which loads), are decided before the file is read.
TEST_F(ServerConfigFile, WhatIsAtThePathDecidesBetweenFirstStartAndRefusal)
{
    using State = ServerConfigLoadReport::State;
    ASSERT_TRUE(EnsureFolder(where.dataFolder));
    // A document of exactly `size` bytes: blank lines between small items, none too long
    // for the parser.
    auto sized = [](std::size_t size) {
        const std::string head = "<config><cams>";
        const std::string tail = "</cams></config>";
        std::string text = head;
        // The item takes 64 bytes, so a chunk is 4065 with its spaces and newline.
        const std::string chunk = "<item type='cam' name='c' userPass='' adminPass='' iNetPass=''/>" +
                                  std::string(4000, ' ') + "\n";
        // Chunks are added while one more still leaves room for the tail. For 16777216 bytes that
        // makes 4127 items, and the 931 bytes left over are filled with spaces.
        while (text.size() + chunk.size() + tail.size() <= size)
            text += chunk;
        text += std::string(size - text.size() - tail.size(), ' ');
        return text + tail;
    };
    // The target of the link has another file name, so the loader cannot pick it up from the
    // program folder by itself.
    const std::string regular = program.File("elsewhere.xml");
    WriteFile(regular, "<config><cams><item type='cam' name='Linked' userPass='' adminPass='' iNetPass=''/></cams>"
                       "</config>");
    const struct {
        const char* what;
        // Creates what the case needs at the path. A failed ASSERT inside such a function leaves
        // only the function, so the failure is recorded but the case goes on.
        std::function<void()> make;
        State state;
        const char* reason;   // Unreadable: the start of the reason
    } cases[] = {
        {"nothing", [] {}, State::Missing, nullptr},
        {"an empty file", [&] { WriteFile(dataFile, ""); }, State::Missing, nullptr},
        {"a folder", [&] { ASSERT_EQ(::mkdir(dataFile.c_str(), 0700), 0); }, State::Unreadable,
         "it is a folder, not a file"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(dataFile.c_str(), 0600), 0); }, State::Unreadable,
         "it is a FIFO, not a file"},
        {"a link to nothing", [&] { ASSERT_EQ(::symlink(program.File("gone.xml").c_str(), dataFile.c_str()), 0); },
         State::Unreadable, "it is a link to nothing"},
        {"a link to a file", [&] { ASSERT_EQ(::symlink(regular.c_str(), dataFile.c_str()), 0); }, State::Loaded,
         nullptr},
        {"a file at the size bound", [&] { WriteFile(dataFile, sized(kMaxServerConfigBytes)); }, State::Loaded,
         nullptr},
        {"a file one byte past the bound", [&] { WriteFile(dataFile, sized(kMaxServerConfigBytes + 1)); },
         State::Unreadable, "it holds 16777217 bytes, more than the 16777216 a configuration may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(dataFile.c_str());
        ::rmdir(dataFile.c_str());
        // The path is free by now: of the two calls above, one removes files, links and FIFOs and
        // the other a folder, and the one that does not apply simply fails. With a FIFO, a loader
        // that opened it for plain reading would wait for a writer and hang the test.
        c.make();
        std::vector<CCamConfig> cams;
        std::vector<CInterfaceConfig> nets;
        ServerConfigLoadReport report;
        (void)LoadServerConfig(where, cams, nets, &report);
        EXPECT_EQ(report.state, c.state) << report.reason;
        if (c.reason != nullptr) {
            // A search that may match only at position 0 tests for a prefix, so the reason may go
            // on after the given text.
            EXPECT_EQ(report.reason.rfind(c.reason, 0), 0u) << report.reason;
            EXPECT_EQ(report.file, dataFile);
            EXPECT_TRUE(cams.empty());
        }
        // The document at the bound must give cameras too, which shows that it was parsed and not
        // merely let through.
        if (c.state == State::Loaded) {
            EXPECT_FALSE(cams.empty());
        }
    }
    ::unlink(dataFile.c_str());
}

// A file that does not parse is refused with the parser's own reason, line and column, the
// file's text in it escaped.
TEST_F(ServerConfigFile, AFileThatDoesNotParseGivesTheParsersReason)
{
    ASSERT_TRUE(EnsureFolder(where.dataFolder));
    const struct {
        const char* what;
        // In the first text the literal is split after \xFC because the letter d is a hexadecimal
        // digit and would otherwise become part of the escape.
        std::string text;
        const char* reason;
    } cases[] = {
        {"8-bit text declared UTF-8",
         "<?xml version='1.0' encoding='utf-8'?>\n<config><cams><item type='cam' name='S\xFC" "d'/></cams></config>\n",
         "it is not a well-formed XML document: line 2, column 39: Input is not proper UTF-8, indicate encoding "
         "!\\x0ABytes: 0xFC 0x64"},
        {"an unknown encoding", "<?xml version='1.0' encoding='klingon'?>\n<config/>\n",
         "it is not a well-formed XML document: line 1, column 39: Unsupported encoding klingon"},
        {"a list closed by another name", "<config><cams></Cams></config>",
         "it is not a well-formed XML document: line 1, column 22: Opening and ending tag mismatch: cams line 1 and "
         "Cams"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the file of the one before, so nothing has to be removed in
        // between.
        WriteFile(dataFile, c.text);
        std::vector<CCamConfig> cams;
        std::vector<CInterfaceConfig> nets;
        ServerConfigLoadReport report;
        EXPECT_FALSE(LoadServerConfig(where, cams, nets, &report));
        EXPECT_EQ(report.state, ServerConfigLoadReport::State::Unreadable);
        EXPECT_EQ(report.reason.rfind(c.reason, 0), 0u) << report.reason;
        EXPECT_EQ(ReadFile(dataFile), c.text);
    }
}

// A value that is not a number is named with its record, attribute and text, and the field
// keeps its default; so is an interface address that is not dotted IPv4. The file's text is
// bounded and escaped on its way into the line.
TEST_F(ServerConfigFile, UnreadableValuesAreNamedAndKeepTheirDefaults)
{
    ASSERT_TRUE(EnsureFolder(where.dataFolder));
    const std::string longText(200, 'x');
    // Each record has its own fault: plain words for numbers, a name with a line break and a value
    // of 200 characters, an absent userPass, and one that does not unscramble. The valid comm='2'
    // beside the bad values shows that one bad attribute does not spoil the rest of its record.
    WriteFile(dataFile, "<?xml version='1.0' encoding='utf-8'?>\n"
                        "<config xmlns:xpt='urn:quorvel:veyra:xpt'><cams>"
                        "<item type='cam' camType='5' connection='6' name='Gate' commSpeed='fast' checkWork='yes'"
                        " comm='2' userPass=''/>"
                        "<item type='cam' name='Line&#10;break' addr485='" + longText + "' userPass=''/>"
                        "<item type='cam' name='Locked' adminPass=''/>"
                        "<item type='cam' name='Bad' userPass='not-a-scramble!' adminPass=''/>"
                        "</cams><net>"
                        "<item type='interface' address='127.0.0.1' port='http'/>"
                        "<item type='interface' address='localhost' port='2230'/>"
                        "<item type='interface' address='10.0.0.1' port='0x10'/>"
                        "</net></config>\n");
    std::vector<CCamConfig> cams;
    std::vector<CInterfaceConfig> nets;
    ServerConfigLoadReport report;
    // Bad values do not make the load return false, since no record was left out.
    EXPECT_TRUE(LoadServerConfig(where, cams, nets, &report));
    EXPECT_EQ(report.state, ServerConfigLoadReport::State::Loaded);
    ASSERT_EQ(cams.size(), 4u);
    ASSERT_EQ(nets.size(), 3u);
    // Both locked cameras get the placeholder, never the empty password.
    EXPECT_EQ(cams[2].userPass.size(), PlaceholderPassword::kLength);
    EXPECT_EQ(cams[3].userPass.size(), PlaceholderPassword::kLength);
    EXPECT_EQ(cams[0].commSpeed, 9600);
    EXPECT_EQ(cams[0].checkWork, 0);
    EXPECT_EQ(cams[0].comm, 2);
    EXPECT_EQ(cams[1].addr485, 1);
    EXPECT_EQ(nets[0].port, 2221);
    EXPECT_EQ(nets[1].address, "localhost");   // kept, so a save keeps it; the listener skips it
    // The prefix 0x is accepted here as well, so this port is 16 and the third interface gives no
    // line.
    EXPECT_EQ(nets[2].port, 16);

    std::vector<std::string> lines;
    // Lines of other categories are ignored, so they may change without touching this test.
    for (const SRecordedWrite& write : m_engine.Writes())
        if (write.text && (write.category == "warning" || write.category == "error"))
            lines.push_back(*write.text);
    // Compared as a whole, so an extra, missing or reordered line fails. Records count from 1 and
    // start again for the interfaces. The 200 letters are cut to 64 with dots after them. An
    // absent adminPass or iNetPass gives no line, unlike an absent userPass.
    const std::vector<std::string> expected = {
        "camera \"Gate\" (record 1): commSpeed=\"fast\" is not a number; commSpeed stays 9600\n",
        "camera \"Gate\" (record 1): checkWork=\"yes\" is not a number; checkWork stays 0\n",
        "camera \"Gate\" (record 1): connection 6 is not one camType 5 works over (0, 1); the camera is built as "
        "configured and may not move\n",
        "camera \"Line\\x0Abreak\" (record 2): addr485=\"" + std::string(64, 'x') +
            "...\" is not a number; addr485 stays 1\n",
        "camera \"Locked\" (record 3): no userPass; a random password takes its place and every frame is refused "
        "(userPass='' for a camera without password)\n",
        "camera \"Bad\" (record 4): userPass does not unscramble; a random password takes its place\n",
        "interface \"127.0.0.1\" (record 1): port=\"http\" is not a number; port stays 2221\n",
        "interface \"localhost\" (record 2): address=\"localhost\" is not a dotted IPv4 address; the interface is "
        "skipped\n",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ServerConfigFile, ADataFolderThatCannotBeCreatedIsNamedWithTheFileUsedInstead)
{
    WriteFile(program.File("plain"), "a file, not a folder");
    // The file "plain" stands where a folder of the chain is needed, so creating the data folder
    // fails.
    const ServerConfigLocation blocked{program.Path(), program.File("plain") + "/Quorvel/Veyra"};
    std::vector<CCamConfig> cams;
    std::vector<CInterfaceConfig> nets;
    ServerConfigLoadReport report;
    EXPECT_TRUE(LoadServerConfig(blocked, cams, nets, &report));
    // The program folder holds no configuration either, so this is still a first start and the
    // load succeeds.
    EXPECT_EQ(report.state, ServerConfigLoadReport::State::Missing);
    EXPECT_EQ(report.saveTo, programFile);
    bool named = false;
    // The whole line is compared, with the system's text for the error and both paths, so that a
    // reader can see why the file is elsewhere.
    for (const SRecordedWrite& write : m_engine.Writes())
        named = named || write.text.value_or("") == "data folder " + blocked.dataFolder +
                                                         " cannot be created (Not a directory); the configuration is "
                                                         "read from and saved to " + programFile + "\n";
    EXPECT_TRUE(named);
}

TEST_F(ServerConfigFile, ARecordThatCannotBeWrittenLeavesTheOldFile)
{
    ASSERT_TRUE(EnsureFolder(where.dataFolder));
    const std::string sample = SampleFile();
    WriteFile(dataFile, sample);
    std::vector<CCamConfig> cams;
    std::vector<CInterfaceConfig> nets;
    (void)LoadServerConfig(where, cams, nets);
    ASSERT_EQ(cams.size(), 3u);
    // One character more than the 255 which the sample saves and loads without trouble.
    cams[0].userPass = std::string(256, 'p');
    EXPECT_FALSE(SaveServerConfig(where, cams, nets));
    // The save fails as a whole and does not drop just the one camera. The old bytes are all
    // there, with the item that the load skipped.
    EXPECT_EQ(ReadFile(dataFile), sample);
    // Without a recorded line the next check would pass with nothing to search.
    EXPECT_FALSE(m_engine.Writes().empty());
    ExpectNotTraced({"pppppppp", "gate-user", "gate-admin"});
}

TEST_F(ServerConfigFile, DefaultLocationFollowsTheEnvironment)
{
    // Has to be set before the default location is asked for, and to stay in force up to
    // ExchangeConfig, which is given no location.
    ScopedEnv common("QV_COMMON_APPDATA", data.Path());
    const ServerConfigLocation defaults = ServerConfigLocation::Default();
    EXPECT_EQ(defaults.dataFolder, data.Path() + "/Quorvel/Veyra");
    EXPECT_EQ(defaults.programFolder, ProgramFolder());

    ASSERT_TRUE(EnsureFolder(defaults.dataFolder));
    WriteFile(defaults.dataFolder + "/QVVeyraSrvCfg.xml",
              "<config><cams><item type='cam' name='Env' userPass='' adminPass='' iNetPass=''/></cams></config>");
    std::vector<CCamConfig> cams;
    std::vector<CInterfaceConfig> nets;
    // With false as the first argument the lists are filled from the file. The camera named "Env"
    // exists only in the file written above, so finding it shows that the default location was
    // used.
    EXPECT_TRUE(ExchangeConfig(false, cams, nets));
    ASSERT_EQ(cams.size(), 1u);
    EXPECT_EQ(cams[0].name, "Env");
}

}   // namespace

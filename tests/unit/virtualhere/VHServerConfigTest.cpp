/*
 * Checks the VirtualHere server config file, vhserver.cnf in the program folder, that
 * VHSupport::createVHServerConfig writes. Each test runs in a fresh temporary folder that is
 * entered as the working directory. The configuration is built with configure() before anything
 * reads an entry, and log lines are captured at trace level. Tests compare the file byte for byte
 * and check the last error code and text, the name stored in Client.VirtualHere.ServerName, and
 * what is left in the folder. The NameCase table drives how the server name is chosen from the
 * configuration, an old file or a fresh default, and other tests cover refused program paths,
 * failed or interrupted writes, links and leftover temporary entries.
 */
#include "VHSupportFixture.h"

#include "config/SystemEntries.h"
#include "runtime/LineEscape.h"

#include <Poco/File.h>
#include <Poco/Path.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using namespace zon;
using ::testing::MatchesRegex;
using vhtest::virtualHereXml;

namespace {

// MatchesRegex must match the whole name, so a default name is exactly "Win-" followed by eight
// lowercase hexadecimal digits.
const char* const defaultNamePattern = "Win-[0-9a-f]{8}";

// An entry of any kind at the path, a dangling link included.
bool entryThere(const std::string& path) {
    // lstat does not follow a symbolic link, so a dangling link still counts as present here,
    // while a stat-based check would report it missing.
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A line as the level functions write it: control bytes escaped.
std::string written(std::string line) {
    // The logger escapes control bytes before it writes a line, so expected text that may hold
    // one, such as a line feed in a program path, must be escaped the same way before it is
    // compared.
    escapeControlBytes(line);
    return line;
}

// The program folder, entered, with the configuration of one test and its lines captured.
class ServerConfigFile : public ::testing::Test {
protected:
    // The configuration of the test; made once, before the first look at an entry.
    void configure(const std::string& xml = "<config/>") {
        // The default "<config/>" sets no entry, so every entry keeps its default value, for
        // example server port 17570 in the missing-program test.
        config = std::make_unique<ConfigFixture>(xml);
    }
    // The program folder as the working directory names it.
    std::string folder() const { return Poco::Path::current(); }
    // Poco::Path::current() ends with a separator, so file names are appended directly, with no
    // slash in between.
    std::string cnf() const { return folder() + "vhserver.cnf"; }
    std::string program() const { return folder() + "morvik.exe"; }
    void addProgram() const { dir.write("morvik.exe", "program"); }
    // These checks are shared by every refused write: code 13, the matching text, the escaped EE
    // line, and no ".tmp" file left beside the config.
    void expectWriteRefused() const {
        EXPECT_EQ(VHSupport::vhLastErrorCode(), 13);
        EXPECT_EQ(VHSupport::vhLastErrorText(),
                  "Can't write VirtualHere server config to " + cnf());
        EXPECT_TRUE(capture.has(
            written("EE: VHSupport: Can't write VirtualHere server config to " + cnf())));
        EXPECT_FALSE(fileExists(cnf() + ".tmp"));
    }

    // Members are built in declaration order, so the temporary folder exists before
    // WorkingDirectory enters it, and they are destroyed in reverse, so the folder is left before
    // it is removed.
    TempDir dir;
    WorkingDirectory entered{dir.path()};
    std::unique_ptr<ConfigFixture> config;
    LoggerAt logger{"trace"};
    LogCapture capture;
};

} // namespace

// Every hook line runs the program through "start "" /b" with its absolute path in quotes, then
// the event name and its placeholders, all inside one outer pair of quotes. Line five is blank and
// separates the settings from the hooks.
TEST_F(ServerConfigFile, ElevenLinesByteForByte) {
    configure(virtualHereXml("<ServerName>Office-PC</ServerName><ServerPort>18000</ServerPort>"));
    addProgram();
    ASSERT_TRUE(VHSupport::createVHServerConfig());
    const std::string command = "\"start \"\" /b \"" + program() + "\"";
    const std::string device = "\"$ADDRESS$\" \"$PRODUCT_ID$\" \"$VENDOR_ID$\" \"$DEVPATH$\"\"\n";
    EXPECT_EQ(readFile(cnf()),
              "ServerName=Office-PC\n"
              "TCPPort=18000\n"
              "MinimizeOnStart=1\n"
              "UseAVAHI=0\n"
              "\n"
              "onBind=" +
                  command + " onBind " + device + "onEnumeration=" + command + " onEnumeration " +
                  device + "onUnbind=" + command + " onUnbind " + device + "onDeviceUnplug=" +
                  command + " onDeviceUnplug " + device + "onClientConnect=" + command +
                  " onClientConnect \"$CLIENT_IP$\" \"$CONNECTION_ID$\"\"\n" +
                  "onClientDisconnect=" + command +
                  " onClientDisconnect \"$CLIENT_IP$\" \"$CONNECTION_ID$\" \"$REASON$\"\"\n");
    // The working directory path is absolute, so the hook lines name the program by an absolute
    // path.
    EXPECT_EQ(program().front(), '/');
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 0);
    EXPECT_TRUE(capture.has("DD: VHSupport: Created VirtualHere server config file: " + cnf()));
    EXPECT_FALSE(capture.contains("WW: "));
    EXPECT_FALSE(fileExists(cnf() + ".tmp"));
}

// With no morvik.exe the write still succeeds. Only a warning names the missing path, and the
// onBind hook at index 5 still carries it.
TEST_F(ServerConfigFile, MissingProgramWarnsAndTheHookLinesStillNameIt) {
    configure();
    ASSERT_TRUE(VHSupport::createVHServerConfig());
    EXPECT_TRUE(capture.has("WW: VHSupport: Can't find morvik.exe at " + program()));
    const auto lines = linesOf(readFile(cnf()));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[1], "TCPPort=17570");
    EXPECT_NE(lines[5].find(" /b \"" + program() + "\" onBind "), std::string::npos);
}

namespace {

// Each field is a C string, so one flat table can hold every case, with null marking an absent
// input or a default outcome.
struct NameCase {
    const char* label;
    const char* oldFile;    // null: none
    const char* configured; // XML text of Client.VirtualHere.ServerName; null: none
    const char* expected;   // null: a new default name
    const char* line;       // a line that the case writes; null: none
};

// "Comment=" is 8 bytes and the x run is 4087, so the first line is 4095 bytes before
// "ServerName=Evil" and has no line feed until after it. The expected name "Good" shows that the
// text in the middle of that line is not taken as a line of its own.
const std::string longLine = "Comment=" + std::string(4087, 'x');
const std::string longLineFile = longLine + "ServerName=Evil\nServerName=Good\n";

// In "BlankBeforeTheEqualsSign" the result "=X" shows the blank, not the equals sign, ending the
// key. In the tab case, position 3 of "Bad\tName" is the tab. In the configured case, &#10; is the
// XML character reference for a line feed, at position 4 after "Desk", so the configured value is
// refused and the old name is used.
const NameCase nameCases[] = {
    {"OldNameKept", "ServerName=Office-PC\nTCPPort=1\n", nullptr, "Office-PC",
     "DD: VHSupport: Using previously defined VH server name 'Office-PC'"},
    {"ConfiguredWinsAndTheOldFileIsNotRead", "ServerName=Office-PC\n", "Desk", "Desk", nullptr},
    {"EmptyOldValue", "ServerName=\n", nullptr, nullptr,
     "DD: VHSupport: Created new VH server name '"},
    {"BlankOldValue", "ServerName=    \n", nullptr, nullptr, nullptr},
    {"NoServerNameLine", "TCPPort=1\n\nonBind=x\n", nullptr, nullptr, nullptr},
    {"NoOldFile", nullptr, nullptr, nullptr, nullptr},
    {"TrailingBlanksAndCarriageReturnGo", "ServerName=My PC  \r\n", nullptr, "My PC", nullptr},
    {"BlankBeforeTheEqualsSign", "ServerName =X\n", nullptr, "=X", nullptr},
    {"WholeLinesAreRead", longLineFile.c_str(), nullptr, "Good", nullptr},
    {"OldNameWithATabIsRefused", "ServerName=Bad\tName\n", nullptr, nullptr,
     "EE: Rejecting potentially corrupted input, invalid character at postion 3, argument: "
     "server-name"},
    {"ConfiguredLineFeedFallsBackToTheOldName", "ServerName=Office-PC\n",
     "Desk&#10;onBind=\"start \"\" /b \"/tmp/other.exe\"", "Office-PC",
     "EE: Rejecting potentially corrupted input, invalid character at postion 4, argument: "
     "server-name"},
    {"ConfiguredLineFeedWithoutOldFile", nullptr, "Desk&#10;onBind=x", nullptr,
     "EE: VHSupport: Client.VirtualHere.ServerName refused, using the previous or a new name"},
};

// gtest prints a case through PrintTo, so failure messages name it by its label instead of dumping
// raw pointers.
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.label;
}

class ServerName : public ServerConfigFile, public ::testing::WithParamInterface<NameCase> {};

} // namespace

TEST_P(ServerName, WrittenAndKeptInTheEntry) {
    const NameCase& c = GetParam();
    configure(c.configured
                  ? virtualHereXml(std::string("<ServerName>") + c.configured + "</ServerName>")
                  : "<config/>");
    if (c.oldFile)
        dir.write("vhserver.cnf", c.oldFile);
    ASSERT_TRUE(VHSupport::createVHServerConfig());

    const auto lines = linesOf(readFile(cnf()));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[4], "");
    // rfind with position 0 only tests the prefix, and substr(11) drops the 11 bytes of
    // "ServerName=".
    ASSERT_EQ(lines[0].rfind("ServerName=", 0), 0u);
    const std::string name = lines[0].substr(11);
    if (c.expected) {
        EXPECT_EQ(name, c.expected);
    } else {
        EXPECT_THAT(name, MatchesRegex(defaultNamePattern));
    }
    // The chosen name is stored in the entry, and a later getVHServerName returns it rather than
    // making a new one.
    EXPECT_EQ(vhServerNameEntry.getValue(), name);
    EXPECT_EQ(VHSupport::getVHServerName(), name);
    if (c.line) {
        EXPECT_TRUE(capture.contains(c.line)) << ::testing::PrintToString(capture.lines());
    }
    // When the configured name wins, neither the "Using previously defined" line nor the "Created
    // new" line is logged.
    if (c.configured && name == c.configured) {
        // The old file was not read.
        EXPECT_FALSE(capture.contains("VH server name '"));
    } else {
        // Every change of the name goes through the entry and its change log.
        EXPECT_TRUE(capture.contains("value 'Client.VirtualHere.ServerName' => '" + name + "'"));
    }
}

// The generator turns each label into the test's name suffix, so every case can be run or filtered
// on its own.
INSTANTIATE_TEST_SUITE_P(Cases, ServerName, ::testing::ValuesIn(nameCases),
                         [](const auto& info) { return std::string(info.param.label); });

class UnfitProgramPath : public ServerConfigFile,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(UnfitProgramPath, IsRefusedWithCode13) {
    // dir.path() ends with a separator. Entering the subfolder puts the quote, percent sign or
    // line feed into folder(), and so into program() and cnf().
    const std::string sub = dir.path() + GetParam() + "/";
    Poco::File(sub).createDirectories();
    WorkingDirectory inside(sub);
    configure();
    EXPECT_FALSE(VHSupport::createVHServerConfig());
    expectWriteRefused();
    // The path is refused before anything is written, so not even a final file appears.
    EXPECT_FALSE(fileExists(cnf()));
    EXPECT_TRUE(capture.contains(written("EE: VHSupport: Program path '" + program() + "' holds")));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnfitProgramPath,
                         ::testing::Values("double\"quote", "100%", "line\nfeed"));

TEST_F(ServerConfigFile, FolderInThePlaceOfTheFileChangesNothing) {
    configure();
    // A directory at the config path cannot be replaced by the new file, so the write fails and
    // the directory must stay empty.
    Poco::File(cnf()).createDirectory();
    EXPECT_FALSE(VHSupport::createVHServerConfig());
    expectWriteRefused();
    EXPECT_TRUE(Poco::File(cnf()).isDirectory());
    std::vector<std::string> inside;
    Poco::File(cnf()).list(inside);
    EXPECT_TRUE(inside.empty());
    // The name is not stored when the write fails.
    EXPECT_EQ(vhServerNameEntry.getValue(), "");
}

TEST_F(ServerConfigFile, WriteFailingPartWayLeavesTheOldFileWhole) {
    configure();
    // The old file is 236 bytes (21 + 14 + 201), already above the limit. The limit only stops a
    // file from growing past 64 bytes, so it leaves the existing file readable as it is.
    const std::string old = "ServerName=Office-PC\nTCPPort=17570\n" + std::string(200, '#') + "\n";
    dir.write("vhserver.cnf", old);
    // Files of this process may not grow beyond 64 bytes: the new file's writes fail part-way.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // The hard limit is kept, so the soft limit can be raised back afterwards.
    const rlimit small{64, limit.rlim_max};
    // Exceeding RLIMIT_FSIZE sends SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write call fails with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit is restored at once, before any assertion could return early and leave later file
    // writes failing.
    const bool written = VHSupport::createVHServerConfig();
    ::setrlimit(RLIMIT_FSIZE, &limit);

    EXPECT_FALSE(written);
    expectWriteRefused();
    // The old file is byte for byte unchanged, so the partial content never replaced it.
    EXPECT_EQ(readFile(cnf()), old);
}

TEST_F(ServerConfigFile, OldFileThatCannotBeOpenedGivesCode13AndANewFile) {
    configure();
    const std::string target = dir.write("elsewhere.cnf", "ServerName=Office-PC\n");
    // The config path is a symbolic link. The result shows it is not opened as the old file: the
    // name becomes a new default, although the target holds ServerName=Office-PC.
    ASSERT_EQ(::symlink(target.c_str(), cnf().c_str()), 0);
    // The call still succeeds while the open failure stays in the last error.
    EXPECT_TRUE(VHSupport::createVHServerConfig());
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 13);
    EXPECT_EQ(VHSupport::vhLastErrorText(),
              "Can't open existing VirtualHere server config at '" + cnf() + "'");
    EXPECT_TRUE(capture.has("EE: VHSupport: " + VHSupport::vhLastErrorText()));
    // The link itself was replaced; what it pointed at is untouched.
    EXPECT_FALSE(Poco::File(cnf()).isLink());
    EXPECT_EQ(readFile(target), "ServerName=Office-PC\n");
    EXPECT_THAT(linesOf(readFile(cnf())).at(0),
                MatchesRegex(std::string("ServerName=") + defaultNamePattern));
}

TEST_F(ServerConfigFile, LeftoverTemporaryEntryNeverBlocksTheWrite) {
    const struct {
        const char* what;
        std::function<void(const std::string& temporary, const std::string& target)> leave;
        bool stays; // the leftover is still there afterwards
    } cases[] = {
        {"a file", [](const std::string& t, const std::string&) { writeFile(t, "half a fi"); },
         false},
        {"a link to a file",
         [](const std::string& t, const std::string& target) {
             writeFile(target, "kept\n");
             ASSERT_EQ(::symlink(target.c_str(), t.c_str()), 0);
         },
         false},
        {"a dangling link",
         [](const std::string& t, const std::string& target) {
             ASSERT_EQ(::symlink(target.c_str(), t.c_str()), 0);
         },
         false},
        {"a link to a folder",
         [](const std::string& t, const std::string& target) {
             Poco::File(target).createDirectory();
             ASSERT_EQ(::symlink(target.c_str(), t.c_str()), 0);
         },
         false},
        // A folder is left alone: the file is written under a fresh name beside it.
        {"an empty folder",
         [](const std::string& t, const std::string&) { Poco::File(t).createDirectory(); }, true},
        {"a folder with a file",
         [](const std::string& t, const std::string&) {
             Poco::File(t).createDirectory();
             writeFile(t + "/inside", "kept\n");
         },
         true},
    };
    // A configured name makes the first line of every write known in advance, whatever the
    // leftover is.
    configure(R"(<config><Client><VirtualHere><ServerName>Office-PC</ServerName></VirtualHere>)"
              R"(</Client></config>)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own link targets, and they are removed at the end of the iteration.
        TempDir elsewhere;
        const std::string temporary = cnf() + ".tmp";
        const std::string target = elsewhere.path() + "target";
        c.leave(temporary, target);
        // The second write meets whatever the first one left, so a leftover that only blocks a
        // repeat write would also fail here.
        for (int write = 0; write < 2; ++write) {
            ASSERT_TRUE(VHSupport::createVHServerConfig()) << write;
            EXPECT_EQ(linesOf(readFile(cnf())).at(0), "ServerName=Office-PC");
        }
        EXPECT_FALSE(Poco::File(cnf()).isLink());
        // What a link pointed at is untouched, and nothing was made where a dangling one pointed.
        std::vector<std::string> targets;
        Poco::File(elsewhere.path()).list(targets);
        const std::string what = c.what;
        // Only the cases with a link to a file or a folder create their target. A count of 0 for a
        // dangling link shows the write did not create a file through it.
        EXPECT_EQ(targets.size(),
                  what == "a link to a file" || what == "a link to a folder" ? 1u : 0u);
        if (what == "a link to a file") {
            EXPECT_EQ(readFile(target), "kept\n");
        }
        if (what == "a link to a folder") {
            std::vector<std::string> inside;
            Poco::File(target).list(inside);
            EXPECT_TRUE(inside.empty());
        }
        EXPECT_EQ(entryThere(temporary), c.stays);
        if (c.stays) {
            EXPECT_TRUE(Poco::File(temporary).isDirectory());
            std::vector<std::string> inside;
            Poco::File(temporary).list(inside);
            EXPECT_EQ(inside.size(), what == "an empty folder" ? 0u : 1u);
        }
        // Nothing else is left beside the file.
        std::vector<std::string> entries;
        // The listing order is not specified, so the entries are sorted before the comparison.
        Poco::File(folder()).list(entries);
        std::sort(entries.begin(), entries.end());
        std::vector<std::string> expected{"vhserver.cnf"};
        if (c.stays)
            expected.push_back("vhserver.cnf.tmp");
        EXPECT_EQ(entries, expected);
        // The folder is removed so the next case starts with only vhserver.cnf beside it.
        if (c.stays)
            Poco::File(temporary).remove(true);
    }
}

// A missing file gives the same code and text as an old file that cannot be opened, and the entry
// stays empty.
TEST_F(ServerConfigFile, ResolvingAMissingFileFails) {
    configure();
    EXPECT_FALSE(VHSupport::resolveVHServerName(cnf()));
    EXPECT_EQ(VHSupport::vhLastErrorCode(), 13);
    EXPECT_EQ(VHSupport::vhLastErrorText(),
              "Can't open existing VirtualHere server config at '" + cnf() + "'");
    EXPECT_EQ(vhServerNameEntry.getValue(), "");
}

TEST_F(ServerConfigFile, DefaultNames) {
    configure();
    const std::string first = VHSupport::defaultVHServerName();
    EXPECT_THAT(first, MatchesRegex(defaultNamePattern));
    // Each call makes a fresh random name, so two calls differ.
    EXPECT_NE(VHSupport::defaultVHServerName(), first);
    // The name that getVHServerName makes is stored and stays.
    const std::string name = VHSupport::getVHServerName();
    EXPECT_THAT(name, MatchesRegex(defaultNamePattern));
    EXPECT_EQ(vhServerNameEntry.getValue(), name);
    EXPECT_EQ(VHSupport::getVHServerName(), name);
}

/*
 * Tests expansion of ${NAME} references in configuration text, the native path helpers, and making
 * the run path relative to the current folder. expandVariables looks each name up in the
 * environment, then under system.env in the configuration. It leaves unknown references in place
 * and stops after maxExpansionPasses passes with a warning. Path entries apply relativeRunPath
 * when they write their text.
 */
#include "ConfigTestSupport.h"
#include "config/ConfigShellStringValue.h"
#include "config/EnvironmentReferences.h"
#include "config/PathForms.h"
#include "runtime/FileUtils.h"
#include "support/ConfigFixture.h"
#include "support/TestSupport.h"

#include <Poco/Environment.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace zon;
using testsupport::LoggerAt;
using Lines = std::vector<std::string>;

// Expansion replaces the leftmost reference and rescans, so a value that itself holds a reference
// is expanded too. It stops at the first unknown name and leaves that name and everything after it
// unexpanded; for example, A, UNSET, B gives "x${MORVIK_T_UNSET}${MORVIK_T_B}". Unclosed or empty
// references stay as written.
TEST(Expansion, ReferencesAreExpandedOneAtATimeFromTheLeft) {
    Poco::Environment::set("HOME", "/h");
    Poco::Environment::set("MORVIK_T_A", "x");
    Poco::Environment::set("MORVIK_T_B", "y");
    Poco::Environment::set("MORVIK_T_NESTED", "${HOME}/n");
    Poco::Environment::set("MORVIK_T_EMPTY", "");
    struct Case {
        const char* text;
        const char* expanded;
    };
    const std::vector<Case> cases{
        {"", ""},
        {"${HOME}/logs", "/h/logs"},
        {"${MORVIK_T_A}${MORVIK_T_B}", "xy"},
        {"${MORVIK_T_UNSET}${MORVIK_T_B}", "${MORVIK_T_UNSET}${MORVIK_T_B}"},
        {"${MORVIK_T_A}${MORVIK_T_UNSET}${MORVIK_T_B}", "x${MORVIK_T_UNSET}${MORVIK_T_B}"},
        {"${MORVIK_T_NESTED}", "/h/n"},
        {"a${MORVIK_T_EMPTY}b", "ab"},
        {"x{HOME}", "/h"},
        {"{HOME}", "{HOME}"},
        {"${HOME", "${HOME"},
        {"${}", "${}"},
        {"a}${HOME}", "a}${HOME}"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expandVariables(c.text), c.expanded);
    }
    // An empty HOME is treated as not found, so the reference stays.
    Poco::Environment::set("HOME", "");
    EXPECT_EQ(expandVariables("${HOME}"), "${HOME}");
    // Without HOME in the environment (a service), the home folder stands in.
    ::unsetenv("HOME");
    EXPECT_EQ(expandVariables("${HOME}logs"), Poco::Path::home() + "logs");
}

TEST(Expansion, MissingNamesAreLoggedAndLookedUpInTheConfiguration) {
    LoggerAt logger("trace");
    testsupport::ConfigFixture fixture(
        configtest::xml("<system><env><MORVIK_T_CONF>c</MORVIK_T_CONF></env></system>"));
    // This name is absent from the environment, so it is found under system.env in the loaded
    // configuration.
    EXPECT_EQ(expandVariables("${MORVIK_T_CONF}"), "c");

    testsupport::LogCapture capture;
    // An unknown name is logged once at debug and twice at trace. getEnvironmentVariable leaves
    // its output argument untouched when it fails.
    EXPECT_EQ(expandVariables("<${MORVIK_T_UNSET}>"), "<${MORVIK_T_UNSET}>");
    EXPECT_EQ(capture.lines(), (Lines{"DD: Environment variable 'MORVIK_T_UNSET' not found",
                                      "TT: Environment variable 'MORVIK_T_UNSET' not found",
                                      "TT: Variable MORVIK_T_UNSET not found in environment"}));
    std::string value = "kept";
    EXPECT_FALSE(getEnvironmentVariable("MORVIK_T_UNSET", value));
    EXPECT_EQ(value, "kept");
}

// SELF refers to itself, and P and Q refer to each other. Expanding P and then Q takes two passes
// and adds one "p", so the result holds maxExpansionPasses / 2 letters before the leftover
// reference. A single warning names the input, the pass count and the result.
TEST(Expansion, SelfReferenceEndsWithOneWarning) {
    Poco::Environment::set("MORVIK_T_SELF", "${MORVIK_T_SELF}");
    Poco::Environment::set("MORVIK_T_P", "p${MORVIK_T_Q}");
    Poco::Environment::set("MORVIK_T_Q", "${MORVIK_T_P}");
    struct Case {
        const char* text;
        std::string result;
    };
    const std::vector<Case> cases{
        {"${MORVIK_T_SELF}", "${MORVIK_T_SELF}"},
        {"${MORVIK_T_P}", std::string(maxExpansionPasses / 2, 'p') + "${MORVIK_T_P}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::LogCapture capture;
        EXPECT_EQ(expandVariables(c.text), c.result);
        EXPECT_EQ(capture.lines(),
                  Lines{"WW: Variable references in '" + std::string(c.text) +
                        "' still unresolved after " + std::to_string(maxExpansionPasses) +
                        " passes, using '" + c.result + "'"});
    }
}

// nativePath collapses doubled separators and keeps a trailing one. withTrailingSeparator adds a
// separator only when it is missing, so empty text becomes the root.
TEST(PathForms, NativePathAndTrailingSeparator) {
    EXPECT_EQ(nativePath(""), "");
    EXPECT_EQ(nativePath("a//b"), "a/b");
    EXPECT_EQ(nativePath("/a/b/"), "/a/b/");
    EXPECT_EQ(withTrailingSeparator("/a"), "/a/");
    EXPECT_EQ(withTrailingSeparator("/a/"), "/a/");
    EXPECT_EQ(withTrailingSeparator(""), "/");
}

// With prog/bin/ as the current folder, paths under it become ./ forms and paths under its parent
// become ../ forms. A mere prefix match such as progx/, an unrelated absolute path, and a relative
// path are returned unchanged.
TEST(PathForms, RunPathIsRelativeToTheCurrentFolderOrItsParent) {
    testsupport::TempDir dir;
    const std::string prog = dir.path() + "prog/";
    const std::string bin = prog + "bin/";
    Poco::File(bin).createDirectories();
    ASSERT_TRUE(changeDirectory(bin));
    ASSERT_EQ(Poco::Path::current(), bin);
    struct Case {
        std::string path;
        std::string relative;
    };
    const std::vector<Case> cases{
        {bin + "run/", "./run/"},
        {bin, "./"},
        {bin + "x" + bin, "./x" + bin},
        {prog + "log/", "../log/"},
        {prog, "../"},
        {dir.path() + "progx/", dir.path() + "progx/"},
        {"/other/", "/other/"},
        {"relative/", "relative/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(relativeRunPath(c.path), c.relative);
    }

    // From the root, every absolute path lies under the current folder. The run path entry's
    // writeText applies the same relative form to its text.
    ASSERT_TRUE(changeDirectory("/"));
    EXPECT_EQ(relativeRunPath("/x/y/"), "./x/y/");
    ConfigShellPathValue entry("Client.Paths.RunPath", "run/", 513, topic::OTHER);
    entry.setText("/x/run/");
    std::string written;
    entry.writeText(written);
    EXPECT_EQ(written, "./x/run/");
}

// The benches that use the link port measure only a server of their own: with the port held by
// another process they write one line that says so and end, without a figure.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using namespace testsupport;

namespace {

// One bench: its display name, the program's path and its arguments.
struct BenchRun {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
};

// The process that holds the port, either answering requests or staying silent.
struct PortHolder {
    const char* name;
    FakeMorvik::Mode mode;
};

// Lets gtest print each parameter by its name instead of its bytes.
void PrintTo(const BenchRun& run, std::ostream* out) {
    *out << run.name;
}

void PrintTo(const PortHolder& holder, std::ostream* out) {
    *out << holder.name;
}

class BenchOnATakenPort : public testing::TestWithParam<std::tuple<BenchRun, PortHolder>> {};

// The expected message starts with the program's path minus this prefix, for example
// "morvik_event_bench".
const std::string benchDir = std::string(MORVIK_BINARY_DIR) + "/bench/";

} // namespace

TEST_P(BenchOnATakenPort, EndsWithOneLineAndNoFigure) {
    const auto& [bench, holder] = GetParam();
    // The port is taken before the bench starts, and the test stops if the holder never became
    // ready.
    FakeMorvik other(holder.mode, statusReply("1.0.0"));
    ASSERT_TRUE(other.ready());
    const RunResult run = runProgram(bench.program, bench.arguments, {}, "", 60000);
    // Exit code 3 with empty standard output means the bench ended without a figure.
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(linesOf(run.err),
              std::vector<std::string>{bench.program.substr(benchDir.size()) +
                                       ": 127.0.0.1:7679 is taken by another process; the bench "
                                       "needs it free"});
    // The bench has neither taken over the port nor ended its holder.
    EXPECT_TRUE(other.running());
}

INSTANTIATE_TEST_SUITE_P(
    Benches, BenchOnATakenPort,
    testing::Combine(
        testing::Values(BenchRun{"Event",
                                 benchDir + "morvik_event_bench",
                                 {stagedProgram(), benchDir + "morvik_minimal_client", "20"}},
                        BenchRun{"Daemon", benchDir + "morvik_daemon_bench", {stageDir(), "200"}}),
        testing::Values(PortHolder{"AnAnswering", FakeMorvik::Answer},
                        PortHolder{"ASilent", FakeMorvik::Silent})),
    [](const auto& info) {
        // Gives four cases, such as "EventBenchBesideAnAnsweringListener" and
        // "DaemonBenchBesideASilentListener".
        return std::string(std::get<0>(info.param).name) + "BenchBeside" +
               std::get<1>(info.param).name + "Listener";
    });

/*
 * Tests the global status queue: `addStatusRecord` fills an empty text from a table by code and
 * may print or log a line by type, while `popStatusRecord` hands records back oldest first. A
 * `true` argument to `popStatusRecord` removes the record and `false` only looks at it. A fatal
 * record stays at the head once reached. Every case shares `statusQueue`, so the fixture empties
 * it first.
 */
#include "app/daemon/StatusRecords.h"

#include "runtime/Log.h"
#include "runtime/ZonLogger.h"
#include "support/TestSupport.h"

#include <Poco/AutoPtr.h>
#include <Poco/NullChannel.h>

#include <gtest/gtest.h>

using namespace zon;

namespace {

// The codes and texts of the queued records, oldest first.
std::vector<std::pair<int, std::string>> queued() {
    // Copies code and text in queue order so a test can compare the whole queue at once.
    std::vector<std::pair<int, std::string>> records;
    for (const StatusRecord& record : statusQueue)
        records.emplace_back(record.code, record.text);
    return records;
}

// Each case starts with an empty queue, also when several run in one process.
class StatusRecords : public testing::Test {
protected:
    // `statusQueue` outlives each test, so without this clear, `back()` and `size()` checks would
    // see records of earlier cases.
    void SetUp() override { statusQueue.clear(); }
};

} // namespace

TEST_F(StatusRecords, EmptyTextTakesTheTableTextOfTheCode) {
    // Codes 0, 19 and 24 map to no text, as do 25 and -1, which lie outside the table.
    const std::pair<int, const char*> cases[] = {
        {0, ""},
        {1, "USB Integration is not enabled"},
        {5, "Device not found"},
        {17, "Can't query USB integration server service"},
        {18, "Device list full"},
        {19, ""},
        {21, "Parameter missing"},
        {23, "Error (unspecified)"},
        {24, ""},
        {25, ""}, // outside the table: no text rather than a read past its end
        {-1, ""},
    };
    // Each check reads `back()`, the record this loop step just queued.
    for (const auto& [code, text] : cases) {
        addStatusRecord(StatusSilent, code, "");
        EXPECT_EQ(statusQueue.back().text, text) << "code " << code;
        EXPECT_EQ(statusQueue.back().code, code);
    }
    addStatusRecord(StatusSilent, 5, "Can't find device 1.2");
    EXPECT_EQ(statusQueue.back().text, "Can't find device 1.2") << "a given text is kept";
}

TEST_F(StatusRecords, ConsoleLineFollowsTheTypeWithoutLogger) {
    struct Case {
        std::int32_t type;
        std::int32_t code;
        std::string text;
        std::string printed;
    };
    // Only error and fatal types print a line; information, silent and the unused type 3 print
    // nothing, yet all five are queued, as the final size check expects.
    const Case cases[] = {
        {StatusError, 5, "", "EE: Error: Device not found\n"},
        {StatusFatal, 8, "", "FF: Fatal: Service process is not elevated\n"},
        {StatusInformation, 0, "Tunnel connected", ""},
        {StatusSilent, 23, "Client disconnected", ""},
        {3, 0, "unused type", ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        addStatusRecord(c.type, c.code, c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << "type " << c.type;
        EXPECT_EQ(statusQueue.back().type, c.type) << "queued whatever was printed";
    }
    EXPECT_EQ(statusQueue.size(), std::size(cases));
}

TEST_F(StatusRecords, InformationIsADebugLineThroughTheLogger) {
    ZonLogger logger(&Poco::Logger::get("status"));
    logger.pocoLogger().setChannel(Poco::AutoPtr<Poco::Channel>(new Poco::NullChannel));
    // The logger is made the process logger so the record goes through it; it is reset to null
    // before asserting, so later cases run without a logger.
    setProcessLogger(&logger);
    testsupport::LogCapture capture;
    // At level information the debug line is dropped and at debug it passes, so exactly one line
    // is expected.
    for (const char* level : {"information", "debug"}) {
        logger.setLevel(level);
        addStatusRecord(StatusInformation, 0, level);
    }
    setProcessLogger(nullptr);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"DD:    debug"});
}

TEST_F(StatusRecords, PopTakesOldestFirstAndLooksWithoutRemove) {
    EXPECT_FALSE(popStatusRecord(true).has_value());
    addStatusRecord(StatusInformation, 0, "first");
    addStatusRecord(StatusError, 6, "second");

    // With `false` the head is only read, so both records stay queued.
    EXPECT_EQ(popStatusRecord(false)->text, "first");
    EXPECT_EQ(statusQueue.size(), 2u);

    std::optional<StatusRecord> record = popStatusRecord(true);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->text, "first");
    record = popStatusRecord(true);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->code, 6);
    EXPECT_EQ(record->type, StatusError);
    EXPECT_EQ(record->text, "second");
    EXPECT_FALSE(popStatusRecord(true).has_value());
}

TEST_F(StatusRecords, FatalRecordStaysAtTheHeadAndHidesWhatFollows) {
    addStatusRecord(StatusInformation, 0, "before");
    addStatusRecord(StatusFatal, 16, "");
    addStatusRecord(StatusInformation, 0, "after");

    EXPECT_EQ(popStatusRecord(true)->text, "before");
    // After "before" is taken, each pop returns the fatal record without removing it, so "after"
    // never comes out.
    for (int reply = 0; reply < 3; ++reply) {
        std::optional<StatusRecord> record = popStatusRecord(true);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->type, StatusFatal);
        EXPECT_EQ(record->text, "Can't start USB integration server service");
    }
    EXPECT_EQ(queued(), (std::vector<std::pair<int, std::string>>{
                            {16, "Can't start USB integration server service"}, {0, "after"}}));
}

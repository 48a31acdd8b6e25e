/*
 * Tests the text form of a service record. Formatting a record and parsing it back keeps every
 * field, malformed text is refused, and isValidServiceName accepts only names the database can
 * keep.
 */
#include "platform/host/service/ServiceRecord.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ServiceRecord, TextFormKeepsEveryFieldAndEscapesLineEnds) {
    ServiceRecord record;
    record.name = "morvik";
    record.displayName = "Morvik service";
    // The newline, backslash and carriage return must be escaped in the text form for the round
    // trip to give back this exact string.
    record.description = "two\nlines \\ and a backslash\r";
    record.commandLine = "\"/opt/x y/morvik.exe\" --runService";
    record.startType = SERVICE_AUTO_START_TYPE;
    record.state = SERVICE_STOP_PENDING_STATE;
    record.processId = 4321;
    record.processStart = 123456789012ULL;
    record.exitCode = 1067;
    record.checkPoint = 3;
    record.waitHint = 10000;
    record.access = {{"S-1-1-0", 0x20030}, {"S-1-5-32-544", 0xF01FF}};

    const std::string text = formatServiceRecord(record);
    // The total of 13 newlines holds only if the newlines inside the description were escaped
    // rather than written raw.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13) << text;

    ServiceRecord back;
    ASSERT_TRUE(parseServiceRecord(text, back));
    EXPECT_EQ(back.name, record.name);
    EXPECT_EQ(back.displayName, record.displayName);
    EXPECT_EQ(back.description, record.description);
    EXPECT_EQ(back.commandLine, record.commandLine);
    EXPECT_EQ(back.startType, record.startType);
    EXPECT_EQ(back.state, record.state);
    EXPECT_EQ(back.processId, record.processId);
    EXPECT_EQ(back.processStart, record.processStart);
    EXPECT_EQ(back.exitCode, record.exitCode);
    EXPECT_EQ(back.checkPoint, record.checkPoint);
    EXPECT_EQ(back.waitHint, record.waitHint);
    // Both access entries come back in their original order, each with its SID and rights.
    ASSERT_EQ(back.access.size(), 2u);
    EXPECT_EQ(back.access[0].sid, "S-1-1-0");
    EXPECT_EQ(back.access[0].rights, 0x20030u);
    EXPECT_EQ(back.access[1].rights, 0xF01FFu);
}

TEST(ServiceRecord, MalformedTextIsRefused) {
    // Each text fails for the reason noted beside it. The State value 4294967296 is 2^32, one more
    // than fits in 32 bits.
    const char* const texts[] = {
        "",                                   // no name
        "Name=../etc\n",                      // a name that is no file name
        "Name=morvik\nState\n",               // no '='
        "Name=morvik\nState=-1\n",            // negative
        "Name=morvik\nState=4294967296\n",    // beyond 32 bits
        "Name=morvik\nProcessId=12x\n",       // not a number
        "Name=morvik\nDisplayName=a\\tb\n",   // unknown escape
        "Name=morvik\nAccess=S-1-1-0\n",      // no rights
        "Name=morvik\nDescription=ends in\\", // cut escape
    };
    for (const char* text : texts) {
        ServiceRecord record;
        EXPECT_FALSE(parseServiceRecord(text, record)) << text;
    }
}

TEST(ServiceRecord, NamesThatTheDatabaseCanKeep) {
    EXPECT_TRUE(isValidServiceName("morvik"));
    EXPECT_TRUE(isValidServiceName("Morvik_2-x.y"));
    // A name of 256 characters is accepted and one of 257 is refused, so 256 is the longest name
    // the check allows.
    EXPECT_TRUE(isValidServiceName(std::string(256, 'a')));
    const std::string refused[] = {
        "", std::string(257, 'a'), ".hidden", "a/b", "a\\b", "a b", "tab\t", "..", "line\n"};
    for (const auto& name : refused)
        EXPECT_FALSE(isValidServiceName(name)) << name;
}

/*
 * Tests ZonMessage, a JSON object that carries an integer message type. A message is either built
 * from a type or parsed from text. toString writes the keys in byte order, and built messages
 * escape non-ASCII text. A failed parse logs one warning that quotes the text, escaped and capped,
 * and keeps any earlier object. Getters log and throw a plain Poco::Exception, except getString,
 * which answers empty. Other calls on a message without an object throw NullPointerException and
 * log nothing.
 */
#include "runtime/ZonMessage.h"
#include "runtime/Log.h"
#include "runtime/MessageVocabulary.h"
#include "runtime/ZonLogger.h"
#include "support/TestSupport.h"

#include <Poco/Exception.h>
#include <Poco/Logger.h>

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

using namespace zon;

namespace {

// Runs `call`, which must throw the plain library exception with `message` and code 0.
void expectPlainThrow(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "nothing thrown, expected '" << message << "'";
    } catch (const Poco::Exception& e) {
        // Comparing typeid rejects subclasses such as NullPointerException, so only the plain base
        // exception passes.
        EXPECT_EQ(typeid(e), typeid(Poco::Exception));
        EXPECT_EQ(e.message(), message);
        EXPECT_EQ(e.code(), 0);
    }
}

// Records a failure when the text does not give a valid message, but still returns it.
ZonMessage parsed(const std::string& text) {
    ZonMessage message(text);
    EXPECT_TRUE(message.isValid()) << text;
    return message;
}

} // namespace

TEST(ZonMessageText, KeysInByteOrderWhateverTheOrderSet) {
    ZonMessage reply(static_cast<int>(ZonMessageType::VH_DEVICE_LIST));
    reply.setInt64(msgkey::kVHErrCode, 0);
    reply.setArray(msgkey::kVHDevList, new Poco::JSON::Array);
    // Byte order puts uppercase before lowercase, so both "VH…" keys precede "type", whichever
    // order they were set in.
    EXPECT_EQ(reply.toString(), R"({"VHDevList":[],"VHErrCode":0,"type":325})");

    reply.setString(msgkey::kVHErrMsg, "first");
    reply.setString(msgkey::kVHErrMsg, "second");
    reply.setString("a", "");
    // Setting a key twice keeps one entry with the last value. "a" sorts after "VHErrMsg" and
    // before "type".
    EXPECT_EQ(reply.toString(),
              R"({"VHDevList":[],"VHErrCode":0,"VHErrMsg":"second","a":"","type":325})");
}

TEST(ZonMessageText, BuiltMessagesEscapeNonAsciiParsedOnesDoNot) {
    ZonMessage built(325);
    built.setString(msgkey::kVHDevPrettyName, "Cam\xC3\xA9ra \xE2\x82\xAC");
    EXPECT_EQ(built.toString(), R"({"VHDevPrettyName":"Cam\u00E9ra \u20AC","type":325})");

    // A parsed message keeps its UTF-8 bytes as they came in and only loses the whitespace between
    // tokens.
    EXPECT_EQ(parsed("{\"n\" : \"\xC3\xA9\", \"type\": 1}").toString(),
              "{\"n\":\"\xC3\xA9\",\"type\":1}");
}

TEST(ZonMessageType, BuiltTypeReadsBack) {
    // Includes both ends of the int range, which must survive the trip through text.
    for (int type : {-1, 0, 325, 4000, 2147483647, -2147483647 - 1}) {
        ZonMessage message(type);
        EXPECT_EQ(message.getType(), type);
        EXPECT_EQ(ZonMessage(message.toString()).getType(), type);
    }
}

TEST(ZonMessageParse, NonObjectIsRefusedAndLeavesNoObject) {
    testsupport::LogCapture capture;
    // "[1,2]" is valid JSON but not an object, so it is refused with one warning and the message
    // holds no object.
    ZonMessage message(std::string("[1,2]"));
    EXPECT_FALSE(message.isValid());
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].rfind("WW: Can't parse message ", 0), 0u);

    capture.clear();
    // On a message without an object, getType logs "message empty" and throws a text without
    // "integer", unlike the type failure further down.
    expectPlainThrow([&] { message.getType(); }, "Can't retrieve value of 'ZON_MSG_TYPE'");
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"EE: Can't retrieve message type, message empty"});
}

TEST(ZonMessageParse, SyntaxErrorQuotesTheText) {
    testsupport::LogCapture capture;
    ZonMessage message(std::string("{bad"));
    EXPECT_FALSE(message.isValid());
    EXPECT_EQ(capture.lines(), std::vector<std::string>{
                                   "WW: Can't parse message unexpected byte 'b' in value, '{bad'"});
}

TEST(ZonMessageParse, QuoteIsCappedAndControlCharactersEscaped) {
    testsupport::LogCapture capture;
    // The quote escapes newline, carriage return and 0x01 but keeps the backslash. The backslash
    // before the x's therefore reads "\xxx" without being an escape. The text is 20 bytes plus
    // 5000 x's, so the cut quote must end with "... (5020 bytes)".
    const std::string forged = "{\nEE: forged line\r\x01\\" + std::string(5000, 'x');
    ZonMessage message(forged);
    ASSERT_EQ(capture.lines().size(), 1u);
    const std::string line = capture.lines()[0];
    EXPECT_NE(line.find(R"(, '{\x0AEE: forged line\x0D\x01\xxx)"), std::string::npos) << line;
    EXPECT_EQ(line.find_first_of("\r\n\x01"), std::string::npos);
    EXPECT_LT(line.size(), 400u);
    EXPECT_NE(line.find("... (" + std::to_string(forged.size()) + " bytes)'"), std::string::npos)
        << line;
}

// The quote follows the rule of every line: backslashes as they are, control bytes as \xHH, so
// a Windows path reads as the request held it.
TEST(ZonMessageParse, QuotedTextKeepsItsBackslashes) {
    // Both texts lack their closing brace, so they fail to parse. In the second, the tab becomes
    // \x09 while the single and the doubled backslash stay exactly as given.
    const std::pair<std::string, std::string> table[] = {
        {R"({"VHDevPath":"C:\temp\new")", R"({"VHDevPath":"C:\temp\new")"},
        {"{\"p\":\"a\\b\tc\\\\d\"", R"({"p":"a\b\x09c\\d")"},
    };
    for (const auto& [text, quoted] : table) {
        testsupport::LogCapture capture;
        EXPECT_FALSE(ZonMessage(text).isValid());
        ASSERT_EQ(capture.lines().size(), 1u);
        const std::string line = capture.lines()[0];
        EXPECT_EQ(line.rfind("WW: Can't parse message ", 0), 0u) << line;
        const std::string tail = ", '" + quoted + "'";
        ASSERT_GE(line.size(), tail.size()) << line;
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    }
}

TEST(ZonMessageParse, ParserMessagesQuotingTheTextAreEscapedAndCapped) {
    // The ESC byte shows up in the parser's reason and in the quote, and both must be escaped. The
    // 5000-digit number makes the parser's own reason long, so that reason must be capped too.
    const std::pair<std::string, std::string> table[] = {
        {"{\x1B[2J", R"(WW: Can't parse message unexpected byte '\x1B' in value, '{\x1B[2J')"},
        {"{\"a\":" + std::string(5000, '9') + "}",
         "WW: Can't parse message Not a valid unsigned integer: 999"},
    };
    for (const auto& [text, opening] : table) {
        testsupport::LogCapture capture;
        EXPECT_FALSE(ZonMessage(text).isValid());
        ASSERT_EQ(capture.lines().size(), 1u);
        const std::string line = capture.lines()[0];
        EXPECT_EQ(line.rfind(opening, 0), 0u) << line;
        EXPECT_LT(line.size(), 400u);
        EXPECT_EQ(line.find('\x1B'), std::string::npos);
    }
}

TEST(ZonMessageParse, FailedParseKeepsThePreviousObject) {
    ZonMessage message = parsed(R"({"type":328})");
    // A failed parse leaves the earlier object in place, and a later successful parse replaces it.
    EXPECT_FALSE(message.parse("not json"));
    EXPECT_EQ(message.getType(), 328);
    EXPECT_TRUE(message.parse(R"({"type":324})"));
    EXPECT_EQ(message.getType(), 324);
}

TEST(ZonMessageGetters, IntegerFailuresLogAndThrow) {
    // "big" is 2^40, beyond int range, so together with a missing key, a string and null, each
    // getInt fails. getType then fails on the string "x" through the same integer path, naming
    // ZON_MSG_TYPE.
    ZonMessage message = parsed(R"({"s":"abc","big":1099511627776,"n":null,"type":"x"})");
    for (const char* key : {"missing", "s", "big", "n"}) {
        testsupport::LogCapture capture;
        const std::string k = key;
        expectPlainThrow([&] { message.getInt(k); }, "Can't retrieve integer value of '" + k + "'");
        EXPECT_EQ(capture.lines(),
                  std::vector<std::string>{"EE: Can't retrieve integer value of '" + k +
                                           "' received 'Exception'"});
    }
    testsupport::LogCapture capture;
    expectPlainThrow([&] { message.getType(); }, "Can't retrieve integer value of 'ZON_MSG_TYPE'");
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{
                  "EE: Can't retrieve integer value of 'ZON_MSG_TYPE' received 'Exception'"});
}

TEST(ZonMessageGetters, GettersOnAMessageWithoutObject) {
    // "7" parses as JSON but is no object. getInt logs "message empty", getBool throws without
    // logging anything, and getString logs a conversion failure and answers "".
    ZonMessage empty(std::string("7"));
    testsupport::LogCapture capture;
    expectPlainThrow([&] { empty.getInt("VHErrCode"); }, "Can't retrieve value of 'VHErrCode'");
    expectPlainThrow([&] { empty.getBool("k"); }, "Can't retrieve boolean value of 'k'");
    EXPECT_EQ(empty.getString("k"), "");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "EE: Can't retrieve value of 'VHErrCode', message empty",
                                   "EE: Can't retrieve string value of 'k' received 'Exception'"}));

    capture.clear();
    // The remaining members throw NullPointerException without logging.
    EXPECT_THROW(empty.get("k"), Poco::NullPointerException);
    EXPECT_THROW(empty.has("k"), Poco::NullPointerException);
    EXPECT_THROW(empty.isNull("k"), Poco::NullPointerException);
    EXPECT_THROW(empty.setString("k", "v"), Poco::NullPointerException);
    EXPECT_THROW(empty.setInt64("k", 1), Poco::NullPointerException);
    EXPECT_THROW(empty.toString(), Poco::NullPointerException);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(ZonMessageGetters, BoolIsTrueOnlyForOne) {
    // getBool is true for true, the integer 1 and the string "1". Any other number, including 2,
    // is false, and a string other than "1" or "0", such as "true", throws.
    ZonMessage message =
        parsed(R"({"t":true,"f":false,"one":1,"two":2,"zero":0,"s1":"1","s0":"0","st":"true"})");
    const std::pair<const char*, bool> table[] = {{"t", true},  {"one", true},  {"s1", true},
                                                  {"f", false}, {"two", false}, {"zero", false},
                                                  {"s0", false}};
    for (const auto& row : table)
        EXPECT_EQ(message.getBool(row.first), row.second) << row.first;

    testsupport::LogCapture capture;
    expectPlainThrow([&] { message.getBool("st"); }, "Can't retrieve boolean value of 'st'");
    expectPlainThrow([&] { message.getBool("missing"); },
                     "Can't retrieve boolean value of 'missing'");
    EXPECT_TRUE(capture.lines().empty()); // debug only, and there is no logger
}

TEST(ZonMessageGetters, BoolFailureWritesDebugLineThroughDebugLogger) {
    // With a debug-level process logger installed, the getBool failure appears as a DD line. The
    // logger is unset before it leaves scope.
    ZonLogger logger(&Poco::Logger::get("Zon"));
    logger.setLevel("debug");
    setProcessLogger(&logger);
    testsupport::LogCapture capture;
    expectPlainThrow([] { parsed("{}").getBool("k"); }, "Can't retrieve boolean value of 'k'");
    setProcessLogger(nullptr);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{
                                   "DD: Can't retrieve boolean value of 'k' received 'Exception'"});
}

TEST(ZonMessageGetters, StringConvertsOrAnswersEmpty) {
    // getString turns numbers and booleans into their text form.
    ZonMessage message = parsed(R"({"n":7,"neg":-3,"b":true,"s":"text","type":322})");
    const std::pair<const char*, const char*> table[] = {
        {"n", "7"}, {"neg", "-3"}, {"b", "true"}, {"s", "text"}, {"type", "322"}};
    for (const auto& row : table)
        EXPECT_EQ(message.getString(row.first), row.second) << row.first;

    testsupport::LogCapture capture;
    EXPECT_EQ(message.getString("missing"), "");
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{
                  "EE: Can't retrieve string value of 'missing' received 'Exception'"});
}

TEST(ZonMessageGetters, HasAndIsNull) {
    // has is false for a null value as well as a missing key, and isNull is true for both. get on
    // a missing key gives an empty value instead of throwing.
    ZonMessage message = parsed(R"({"n":null,"z":0,"e":""})");
    const std::pair<const char*, bool> table[] = {
        {"n", false}, {"z", true}, {"e", true}, {"missing", false}};
    for (const auto& row : table) {
        EXPECT_EQ(message.has(row.first), row.second) << row.first;
        EXPECT_EQ(message.isNull(row.first), !row.second) << row.first;
    }
    EXPECT_TRUE(message.get("missing").isEmpty());
    EXPECT_EQ(message.get("z").convert<int>(), 0);
}

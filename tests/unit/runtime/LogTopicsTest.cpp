#include "runtime/LogTopics.h"

#include <gtest/gtest.h>

using namespace zon;

TEST(LogTopicTable, NamesAndBitsInStorageOrder) {
    struct Restore {
        ~Restore() { traceTopicMask = 0; }
    } restore;
    traceTopicMask = ~0ULL;
    EXPECT_EQ(logTopicNames(~0ULL, true),
              "BROKER,COPY,PASTE,VH,LOSSLESS,QOS,DECODER,KISOK,AUTH,CONF,KB,SMGNT,SSL,NET,OTHER,"
              "QTGUI,JS");
    // The bits that the entries and the topic lines of this program carry.
    EXPECT_EQ(logTopicNames(0x8 | 0x40 | 0x200000000ULL | 0x800000000ULL | 0x20000000000ULL, true),
              "VH,DECODER,CONF,NET,OTHER");
    EXPECT_EQ(logTopicTable[17].mask, 0u);
    EXPECT_STREQ(logTopicTable[17].name, "");
}

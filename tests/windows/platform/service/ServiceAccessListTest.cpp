/*
 * Checks the conversion between a service's discretionary access list and plain SID and rights
 * entries. accessEntriesOf reads the allowed entries of a list, and daclOf builds a new binary
 * list from an existing list and such entries. Descriptor turns descriptor-language text into the
 * lists used as input. daclText turns daclOf's bytes back into text, so each expectation reads as
 * descriptor-language text.
 */
#include "platform/win/service/ServiceAccessList.h"

#include "platform/service/ServiceManager.h"

#include <gtest/gtest.h>

#include <sddl.h>

using namespace platform;

namespace {

// A security descriptor given in the descriptor language, with its access list.
class Descriptor {
public:
    explicit Descriptor(const char* text) {
        ::ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &sd_,
                                                               nullptr);
    }
    // The converted descriptor is one block allocated by the system, so one LocalFree releases it
    // with its access list. Copying is deleted because two copies would free that block twice.
    ~Descriptor() { ::LocalFree(sd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    PACL dacl() const {
        BOOL present = FALSE, defaulted = FALSE;
        PACL list = nullptr;
        ::GetSecurityDescriptorDacl(sd_, &present, &list, &defaulted);
        // The returned list points into sd_, so it is valid only while this Descriptor lives.
        return list;
    }

private:
    PSECURITY_DESCRIPTOR sd_ = nullptr;
};

// The access list `list` in the descriptor language.
std::string daclText(std::vector<BYTE>& list) {
    // An absolute descriptor on the stack that only borrows the bytes of `list`, so nothing of it
    // needs freeing.
    SECURITY_DESCRIPTOR sd;
    ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&sd, TRUE, reinterpret_cast<PACL>(list.data()), FALSE);
    char* text = nullptr;
    // A failed conversion gives "(none)", so the comparison fails with readable text.
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorA(
            &sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
        return "(none)";
    std::string result = text;
    ::LocalFree(text);
    return result;
}

TEST(ServiceAccessList, ReadsTheAllowedEntriesAndRebuildsTheListAroundTheDenials) {
    const Descriptor existing("D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(D;;WD;;;BG)(A;;RP;;;WD)");
    ASSERT_NE(existing.dacl(), nullptr);
    std::vector<ServiceAccessEntry> access;
    ASSERT_TRUE(accessEntriesOf(existing.dacl(), access));
    ASSERT_EQ(access.size(), 2u);
    EXPECT_EQ(access[0].sid, "S-1-5-18");
    EXPECT_EQ(access[0].rights, 0x201FDu);
    EXPECT_EQ(access[1].sid, everyoneSid);
    EXPECT_EQ(access[1].rights, SERVICE_START_ACCESS);

    access[1].rights = SERVICE_START_ACCESS | SERVICE_STOP_ACCESS | READ_CONTROL_ACCESS;
    access.push_back({"S-1-5-32-545", SERVICE_QUERY_STATUS_ACCESS});
    std::vector<BYTE> list;
    ASSERT_TRUE(daclOf(existing.dacl(), access, list));
    // The existing denial comes first, then the allowed entries in order. Everyone's rights now
    // read RPWPRC (start, stop, read control), and the added Users entry reads LC (query status).
    EXPECT_EQ(daclText(list),
              "D:(D;;WD;;;BG)(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;RPWPRC;;;WD)(A;;LC;;;BU)");

    std::vector<ServiceAccessEntry> reread;
    ASSERT_TRUE(accessEntriesOf(reinterpret_cast<PACL>(list.data()), reread));
    // The denial is no allowed entry, so only the two kept entries and the one added are read
    // back, with everyone second.
    ASSERT_EQ(reread.size(), 3u);
    EXPECT_EQ(reread[1].sid, everyoneSid);
    EXPECT_EQ(reread[1].rights, access[1].rights);
}

TEST(ServiceAccessList, EdgeCases) {
    // No list at all grants everyone everything; an empty list grants nothing.
    std::vector<ServiceAccessEntry> access;
    ASSERT_TRUE(accessEntriesOf(nullptr, access));
    ASSERT_EQ(access.size(), 1u);
    EXPECT_EQ(access[0].sid, everyoneSid);
    EXPECT_EQ(access[0].rights, SERVICE_ALL_ACCESS_RIGHTS);
    const Descriptor empty("D:");
    // The same vector is passed again, so accessEntriesOf must replace what the earlier call left
    // in it.
    ASSERT_TRUE(accessEntriesOf(empty.dacl(), access));
    EXPECT_TRUE(access.empty());

    std::vector<BYTE> list;
    ASSERT_TRUE(daclOf(nullptr, {{everyoneSid, SERVICE_START_ACCESS}}, list));
    EXPECT_EQ(daclText(list), "D:(A;;RP;;;WD)");
    // A SID text that cannot be parsed makes daclOf fail and leaves ERROR_INVALID_SID as the
    // thread's last error.
    EXPECT_FALSE(daclOf(nullptr, {{"S-1-x", SERVICE_START_ACCESS}}, list));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID));
}

} // namespace

/*
 * Translates between a service's Windows DACL and the list of allowed entries the service
 * manager's callers read and write. accessEntriesOf reads the allowed ACEs out as SID text with
 * their rights, and daclOf builds a new binary list that keeps the old non-allowed entries and
 * appends an allowed ACE for each given entry.
 */
#include "platform/win/service/ServiceAccessList.h"

#include "platform/service/ServiceManager.h"

#include <sddl.h>

#include <algorithm>
#include <memory>

namespace platform {

namespace {

// Frees what the security calls allocate with LocalAlloc.
struct LocalFreer {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

// The ACE calls take the list as writable even where they only read it.
PACL writable(const ACL* list) {
    return const_cast<PACL>(list);
}

} // namespace

bool accessEntriesOf(const ACL* dacl, std::vector<ServiceAccessEntry>& access) {
    if (dacl == nullptr) {
        // A null DACL grants all access to everyone, so it reads as one entry for the everyone SID
        // with all rights.
        access = {{everyoneSid, SERVICE_ALL_ACCESS_RIGHTS}};
        return true;
    }
    std::vector<ServiceAccessEntry> entries;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(writable(dacl), i, &ace))
            return false;
        // Denied and other ACE types are skipped, so they never appear in the result; daclOf keeps
        // them when writing.
        if (static_cast<const ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        char* sidText = nullptr;
        if (!::ConvertSidToStringSidA(&allowed->SidStart, &sidText))
            return false;
        // The LocalAlloc'd text is freed at the end of this pass, after push_back has copied it
        // into the entry.
        std::unique_ptr<char, LocalFreer> owned(sidText);
        entries.push_back({sidText, allowed->Mask});
    }
    // The output is replaced only on success; any early false leaves it as it was.
    access = std::move(entries);
    return true;
}

bool daclOf(const ACL* current, const std::vector<ServiceAccessEntry>& access,
            std::vector<BYTE>& list) {
    std::vector<const ACE_HEADER*> kept;
    DWORD size = sizeof(ACL);
    BYTE revision = ACL_REVISION;
    if (current != nullptr) {
        // The list takes the higher of the base revision and the current one, so the kept ACEs can
        // be added under it.
        revision = std::max<BYTE>(revision, current->AclRevision);
        for (DWORD i = 0; i < current->AceCount; ++i) {
            void* ace = nullptr;
            if (!::GetAce(writable(current), i, &ace))
                return false;
            const auto* header = static_cast<const ACE_HEADER*>(ace);
            if (header->AceType == ACCESS_ALLOWED_ACE_TYPE)
                continue;
            kept.push_back(header);
            size += header->AceSize;
        }
    }
    std::vector<std::unique_ptr<void, LocalFreer>> sids;
    for (const ServiceAccessEntry& entry : access) {
        PSID sid = nullptr;
        if (!::ConvertStringSidToSidA(entry.sid.c_str(), &sid))
            return false;
        sids.emplace_back(sid);
        // An allowed ACE is its header and mask followed by the SID, whose first DWORD overlaps
        // SidStart; so a 12-byte SID adds 12 - 4 + 12 = 20 bytes.
        size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sid);
    }
    // A list's size is a whole number of 32-bit words.
    size = (size + 3) & ~DWORD{3};
    list.assign(size, 0);
    auto* built = reinterpret_cast<PACL>(list.data());
    if (!::InitializeAcl(built, size, revision))
        return false;
    for (const ACE_HEADER* header : kept)
        if (!::AddAce(built, revision, MAXDWORD, const_cast<ACE_HEADER*>(header), header->AceSize))
            return false;
    // sids[i] belongs to access[i] because both were filled in the same order.
    for (std::size_t i = 0; i < access.size(); ++i)
        if (!::AddAccessAllowedAce(built, revision, access[i].rights, sids[i].get()))
            return false;
    return true;
}

} // namespace platform

#include "config/DeprecatedKeys.h"

#include "config/ConfigEntry.h"
#include "runtime/LogTopics.h"

#include <Poco/Util/AbstractConfiguration.h>

namespace zon {

namespace {

// One rename: the key an older configuration used, the key read now, and the version named in the
// warning.
struct Row {
    const char* oldKey;
    const char* newKey;
    const char* version;
};

// Looked up in this order: of two rows for the same new key the first present old key wins.
const Row rows[] = {
    {"Server.Video.AvgBitRate", "Server.Video.Encoding.H264.AvgBitRate", "v8.2.0"},
    {"Server.WelcomeMessage.Text", "Server.Customization.Message.Text", "v15.0.2"},
    {"Server.WelcomeMessage.Timeout", "Server.Customization.Message.Timeout", "v15.0.2"},
    {"Server.LogFile", "Server.Log.FileName", "v15.0.2"},
    {"Server.LogFileSize", "Server.Log.FileSize", "v15.0.2"},
    {"Server.LogLevel", "Server.Log.Level", "v15.0.2"},
    {"Server.LogFileNumber", "Server.Log.FileNumber", "v15.0.2"},
    {"Server.BootLogFile", "Server.Log.ServiceLogFile", "v15.0.2"},
    {"Server.X11Display", "Server.X11.Display", "v15.0.2"},
    {"Server.X11Seat", "Server.X11.Seat", "v15.0.2"},
    {"Server.X11DisplayMananger", "Server.X11.DisplayMananger", "v15.0.2"},
    {"Server.Address", "Server.Network.Address", "v15.0.2"},
    {"Server.UseIPv4", "Server.Network.UseIPv4", "v15.0.2"},
    {"Server.UseIPv6", "Server.Network.UseIPv6", "v15.0.2"},
    {"Server.RedirectHTTPPort", "Server.Network.RedirectHTTP", "v15.0.2"},
    {"Server.Timeouts.ClientDeadInterval", "Server.Network.Timeouts.ClientDeadInterval", "v15.0.2"},
    {"Server.Timeouts.ClientResponseInterval", "Server.Network.Timeouts.ClientResponseInterval",
     "v15.0.2"},
    {"Server.Timeouts.VideoSend", "Server.Network.Timeouts.VideoSend", "v15.0.2"},
    {"Server.Timeouts.Receive", "Server.Network.Timeouts.Receive", "v15.0.2"},
    {"Server.Timeouts.CtrlSend", "Server.Network.Timeouts.CtrlSend", "v15.0.2"},
    {"Server.Timeouts.WSConnect", "Server.Network.Timeouts.Connect", "v15.0.2"},
    {"Server.PathPrefix", "Server.Web.PathPrefix", "v15.0.2"},
    {"Server.ConcurrentThreads", "Server.Web.ConcurrentThreads", "v15.0.2"},
    {"Server.WebCaching.Enabled", "Server.Web.Caching.Enabled", "v15.0.2"},
    {"Server.Security.SameSite", "Server.Web.CookiesSameSite", "v15.0.2"},
    {"Server.Port", "Server.Network.Port", "v15.0.2"},
    {"Server.Secure", "Server.Network.Secure", "v15.0.2"},
    {"Server.LocalCursor", "Server.LocalCursor.Enabled", "v15.0.2"},
    {"Server.LocalCursorInterval", "Server.LocalCursor.Interval", "v15.0.2"},
    {"Server.Log.UseSystemLog", "Server.Log.SystemLog.Enabled", "v15.0.2"},
    {"Server.QoS.Debug", "Server.QoS.Debug.Enabled", "v15.0.2"},
    {"Server.AutoLock", "Server.Misc.AutoLock.Enabled", "v15.0.2"},
    {"Server.MultiUser.MaxClientCount", "Server.Collaboration.MaxClientCount", "v15.0.2"},
    {"Server.MultiUser.MaxVideoSourceNumber", "Server.Collaboration.MaxVideoSourceNumber",
     "v15.0.2"},
    {"Server.MultiUser.ClientUpdateInterval", "Server.Collaboration.UpdateInterval", "v15.0.2"},
    {"Server.MultiUser.ConfirmConnectInterval", "Server.Collaboration.Guests.ConfirmInterval",
     "v15.0.2"},
    {"Server.MultiUser.GuestsEnabled", "Server.Collaboration.Guests.Enabled", "v15.0.2"},
    {"Server.MultiUser.GuestReconnectInterval", "Server.Collaboration.Guests.ReconnectInterval",
     "v15.0.2"},
    {"Server.MultiUser.HostReconnectInterval", "Server.Collaboration.Guests.HostReconnectInterval",
     "v15.0.2"},
    {"Server.MultiUser.MaxInviteTime", "Server.Collaboration.Guests.MaxInviteTime", "v15.0.2"},
    {"Server.MultiUser.ReconfirmGuests", "Server.Collaboration.Guests.Reconfirm", "v15.0.2"},
    {"Server.VideoSource", "Server.Video.VideoSource", "v15.0.3"},
    {"Server.Video.IntraRefresh", "Server.Video.Refresh.Rate", "v15.0.3"},
    {"Server.LocalHostAccessLimited", "Server.Misc.LocalHostRestricted", "v15.0.3"},
    {"Server.LocalHostAccessLimited", "Server.Misc.IdleUserTimeout", "v15.0.3"},
    {"Server.StartDelay", "Server.Misc.StartDelay", "v15.0.3"},
    {"Server.SystemLog", "Server.Log.SystemLog.Enabled", "v15.0.2"},
};

// The one row whose warning was published with a stray blank in its first word.
const std::string misspeltOldKey = "Server.MultiUser.HostReconnectInterval";

// Each row yields one record with warnFlag "true". For example, the Server.Port row gives "Config
// file property 'Server.Port' is deprecated as of v15.0.2. Use 'Server.Network.Port' instead."
std::vector<DeprecatedProperty> buildTable() {
    std::vector<DeprecatedProperty> table;
    for (const Row& row : rows) {
        const std::string oldKey = row.oldKey;
        // The old key is compared by its text, so every row with that old key gets the other
        // opening.
        const std::string opening =
            oldKey == misspeltOldKey ? "Config fil e property '" : "Config file property '";
        // The fields follow the order of DeprecatedProperty: new key, old key, warning text, flag.
        table.push_back({row.newKey, oldKey,
                         opening + oldKey + "' is deprecated as of " + row.version + ". Use '" +
                             row.newKey + "' instead.",
                         "true"});
    }
    return table;
}

} // namespace

const std::vector<DeprecatedProperty>& deprecatedPropertyTable() {
    // The table is a function-local static, built once on the first call; later calls return the
    // same vector.
    static const std::vector<DeprecatedProperty> table = buildTable();
    return table;
}

std::string resolveDeprecatedKey(const std::string& key, bool& found, bool warn) {
    // found is cleared first, so it is false on every path that returns key itself.
    found = false;
    Poco::Util::AbstractConfiguration* configuration = appConfiguration();
    // Without a configuration no old key can be tested, so the current key is returned.
    if (configuration == nullptr)
        return key;
    for (const DeprecatedProperty& row : deprecatedPropertyTable()) {
        // Only presence is tested, so an old key holding any text, even empty, is taken. For
        // example, a request for "Server.Log.SystemLog.Enabled" tests "Server.Log.UseSystemLog"
        // before "Server.SystemLog", and when both are present the first is returned.
        if (row.newKey != key || !configuration->hasProperty(row.oldKey))
            continue;
        found = true;
        // buildTable sets every flag to "true", so in practice only warn decides whether the
        // warning is written.
        if (warn && row.warnFlag == "true")
            topicWarning(topic::CONF, row.warningText);
        // The scan ends at the first match, so later rows for the same new key are never tested
        // and at most one warning is written per call.
        return row.oldKey;
    }
    return key;
}

} // namespace zon

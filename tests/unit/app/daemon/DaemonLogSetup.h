// The configuration that the daemon log's tests start from.
#pragma once

#include "config/ZonBaseConfig.h"
#include "support/ConfigFixture.h"
#include "support/PlatformPaths.h"
#include "support/TestSupport.h"

#include <Poco/File.h>

#include <string>

namespace testsupport {

// The program folder and the log folder (logs/) in a temporary folder, and a temporary folder of
// the test's own as the system's.
struct LogSetup {
    explicit LogSetup(const std::string& logXml = "") {
        fixture.set("application.dir", dir.path());
        fixture.addXml("<config><Client><Paths><LogPath>" + logFolder() +
                       "</LogPath></Paths></Client>" + logXml + "</config>");
        Poco::File(logFolder()).createDirectories();
        setTempFolder(temp.path());
        zon::ZonBaseConfig::initPaths();
    }
    std::string logFolder() const { return dir.path() + nativeForm("logs/"); }

    TempDir dir;
    TempDir temp;
    ConfigFixture fixture;
};

} // namespace testsupport

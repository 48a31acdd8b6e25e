// A temporary installation entered as the program folder, for the VirtualHere support inside
// the test process: the stand-in library journals its calls, and the servers that it starts
// end by themselves soon when a failed test leaves them behind.
#pragma once

#include "common/virtualhere/VHProgramDir.h"
#include "common/virtualhere/VHSupport.h"
#include "support/ConfigFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace vhtest {

inline std::string virtualHereXml(const std::string& body) {
    return "<config><Client><VirtualHere>" + body + "</VirtualHere></Client></config>";
}

class SupportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        zon::vhProgramDir = install.programDir();
        ::setenv("MORVIK_SIM_VHLIB_JOURNAL", install.journal().c_str(), 1);
        ::setenv("MORVIK_SIM_SERVER_LIFETIME", "60", 1);
    }

    // The support started in server mode with the configuration `xml`.
    void start(const std::string& xml = "<config/>") {
        config = std::make_unique<testsupport::ConfigFixture>(xml);
        zon::VHSupport::init(zon::VHSupport::VHServerMode, install.programDir());
    }
    std::string server() const { return install.programDir() + "qxvhwin64.exe"; }
    // The operations of the journal, from its `from`th line on.
    std::vector<std::string> journalOperations(std::size_t from = 0) const {
        std::vector<std::string> operations;
        const auto journal = testsupport::readJournal(install.journal());
        for (std::size_t i = from; i < journal.size(); ++i)
            operations.push_back(journal[i].at(0));
        return operations;
    }

    testsupport::ProcessScope scope;
    testsupport::Installation install;
    testsupport::WorkingDirectory entered{install.programDir()};
    std::unique_ptr<testsupport::ConfigFixture> config;
    testsupport::LoggerAt logger{"trace"};
    testsupport::LogCapture capture;
};

} // namespace vhtest

// Test helper for code that writes to the process log: moves the test process into a
// fresh temporary folder (so parallel test processes never share "qd_log.txt"), opens the
// logger there and reads back what was written since the last look.
#pragma once

#include "QDLogger.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace quendra::test {

class QDLogCapture {
public:
    // Opens the log once per process, in a new temporary folder.
    static void ensureOpen()
    {
        if (QDLogger::isEnabled())
            return;
        std::string folder = "/tmp/qd_log_test_XXXXXX";
        if (mkdtemp(folder.data()) != nullptr && chdir(folder.c_str()) == 0)
            QDLogger::open();
    }

    // The whole log file.
    static std::string readAll()
    {
        std::ifstream file("qd_log.txt", std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // What was written since the previous call of `readNew` in this process.
    static std::string readNew()
    {
        static std::size_t seen = 0;
        const std::string all = readAll();
        const std::string fresh = all.size() > seen ? all.substr(seen) : std::string();
        seen = all.size();
        return fresh;
    }
};

} // namespace quendra::test

// Options of a command line by name. The system reads no command-line options at present: nothing fills
// the map or sets the flag, so a parser answers no option and a clear flag.
#pragma once

#include "QDMap.h"
#include "QDString.h"

namespace quendra {

class QDCommandLineParser {
public:
    QDCommandLineParser() = default;
    virtual ~QDCommandLineParser();

    virtual bool getFlag() const;
    // Copies the option's value out and answers true; false (value untouched) when there is no such option.
    virtual bool getOption(const QDString& name, QDString& value) const;

private:
    QDMap<QDString, QDString> options_;
    bool flag_ = false;
};

} // namespace quendra

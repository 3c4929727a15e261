/*
 * Answers queries straight from a name-to-value map and a flag, passing the map's lookup result on
 * unchanged.
 */
#include "QDCommandLineParser.h"

namespace quendra {

QDCommandLineParser::~QDCommandLineParser() = default;

bool QDCommandLineParser::getFlag() const { return flag_; }

bool QDCommandLineParser::getOption(const QDString& name, QDString& value) const
{
    return options_.lookup(name, value);
}

} // namespace quendra

// The error object that readers of stored data throw: a result code saying what failed
// and a message saying it in words. Copies share one message string.
#pragma once

#include "QDSmartPtr.h"
#include "QDString.h"

#include <cstdint>

namespace quendra {

class QDException {
public:
    QDException(int32_t code, const char* message);
    QDException(const QDException& other) = default;
    QDException& operator=(const QDException& other) = default;
    virtual ~QDException();

    int32_t getCode() const { return code_; }
    // A shared copy of the message pointer.
    QDSmartPtr<QDString> getMessage() const { return message_; }

private:
    int32_t code_;
    QDSmartPtr<QDString> message_;
};

} // namespace quendra

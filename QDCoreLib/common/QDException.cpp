/*
 * Wraps the message text in a heap-allocated string held by a smart pointer.
 */
#include "QDException.h"

namespace quendra {

QDException::QDException(int32_t codeValue, const char* text) : code_(codeValue), message_(new QDString(text)) {}

QDException::~QDException() = default;

} // namespace quendra

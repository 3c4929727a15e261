/*
 * Yields one term per call: two starting terms, then the sum of the previous two, reduced by a
 * non-zero modulus.
 */
#include "QDFibonacci.h"

namespace quendra {

QDFibonacci::QDFibonacci(int32_t modulus) : modulus_(modulus) {}

QDFibonacci::~QDFibonacci() = default;

int32_t QDFibonacci::next()
{
    const int32_t position = count_;
    if (count_ < INT32_MAX)
        ++count_;
    if (position == 0)
        return firstTerm_;
    if (position == 1)
        return secondTerm_;
    // Added in 64 bits so the sum cannot overflow; without a modulus its low 32 bits are kept.
    const int64_t sum = int64_t{previous_} + int64_t{current_};
    const int32_t term =
        modulus_ != 0 ? static_cast<int32_t>(sum % modulus_) : static_cast<int32_t>(static_cast<uint32_t>(sum));
    previous_ = current_;
    current_ = term;
    return term;
}

} // namespace quendra

// Number sequence used by the genotype translator.
#pragma once

#include <cstdint>

namespace quendra {

// The Fibonacci sequence 0, 1, 1, 2, 3, 5, ... each term after the second reduced modulo the modulus
// (signed remainder). A modulus of 0 reduces nothing: terms then wrap around in 32 bits.
class QDFibonacci {
public:
    explicit QDFibonacci(int32_t modulus);
    virtual ~QDFibonacci();

    virtual const char* getClassName() const { return "QDFibonacci"; }

    // The next term.
    int32_t next();
    // Number of terms answered so far.
    int32_t getCount() const { return count_; }

private:
    int32_t firstTerm_ = 0;
    int32_t secondTerm_ = 1;
    int32_t previous_ = 0;
    int32_t current_ = 1;
    int32_t modulus_;
    int32_t count_ = 0;
};

} // namespace quendra

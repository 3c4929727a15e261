/*
 * Holds a byte text in one heap buffer, kept zero-terminated, with its length and capacity tracked
 * beside it, and offers editing, searching, number parsing and storage in a chunk tree. Replacing
 * the content ends in storeBytes or makeEmpty, while appending ends in appendBytes, so growth and
 * termination are handled in few places. A string that has never received text may have no buffer
 * at all; getText then gives null, which differs from an empty text. The capacity never exceeds
 * the bytes allocated, and the text length never exceeds the capacity.
 */
#include "QDString.h"

#include "QDRiffPacker.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

namespace quendra {

namespace {

constexpr uint32_t kStringChunkId = 0x73747220; // "str "
constexpr int32_t kMinimumGrowth = 256;

// Tests against a fixed list of characters, so the result does not depend on the locale as
// std::isspace does.
bool isCBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// For a decimal text that does not fit a double: true when it is too large, false when
// it is too small. Looks at the position of the first significant digit and the exponent.
bool decimalOverflows(const char* p)
{
    // The sign of this value is enough for the answer: a number outside the range of a double is
    // either far above 1 or far below it. "123e400" gives 2 + 400 = 402, too large; "0.001e-400"
    // gives -3 - 400 = -403, too small.
    int64_t magnitude = 0; // decimal exponent of the first significant digit
    bool seenSignificant = false;
    int64_t integerDigits = 0;
    while (isDigit(*p)) {
        // Leading zeros are not counted: "0012" has two integer digits and therefore magnitude 1.
        if (*p != '0' || seenSignificant) {
            seenSignificant = true;
            ++integerDigits;
        }
        ++p;
    }
    if (seenSignificant) {
        magnitude = integerDigits - 1;
    }
    if (*p == '.') {
        ++p;
        int64_t position = 0;
        while (isDigit(*p)) {
            ++position;
            // Only the first nonzero digit after the point sets the magnitude, and only when the
            // integer part was zero: "0.05" gives -2.
            if (!seenSignificant && *p != '0') {
                seenSignificant = true;
                magnitude = -position;
            }
            ++p;
        }
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') {
            negative = *p == '-';
            ++p;
        }
        int64_t exponent = 0;
        while (isDigit(*p)) {
            // Further digits are consumed but no longer added once the exponent reaches
            // 1000000000, so a long run of them cannot overflow the 64-bit value.
            if (exponent < 1000000000)
                exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude >= 0;
}

} // namespace

QDString::QDString() = default;

QDString::QDString(const char* text) { assignText(text); }

// Copies exactly dataLength bytes, zero bytes included. A later copy of the string goes through
// getText and strlen and so ends at the first zero byte.
QDString::QDString(const char* data, int32_t dataLength)
{
    if (data != nullptr && dataLength > 0)
        storeBytes(data, dataLength);
}

QDString::QDString(const QDSmartPtr<QDRiffPacker>& chunk) { readRiff(chunk); }

// Here the capacity equals the allocated size, terminator included, whereas the growth paths
// allocate one byte more than they record. Code that compares against capacity_ must hold for
// both.
QDString::QDString(int32_t initialCapacity)
{
    if (initialCapacity > 0) {
        buffer_ = new char[static_cast<std::size_t>(initialCapacity)];
        buffer_[0] = '\0';
        capacity_ = initialCapacity;
    }
}

QDString::QDString(const QDString& other) { assignText(other.getText()); }

// Assigning a string to itself needs no special test, because storeBytes finishes copying before
// it frees the old buffer.
QDString& QDString::operator=(const QDString& other)
{
    copyAssign(other);
    return *this;
}

QDString::~QDString() { delete[] buffer_; }

const char* QDString::getClassName() const { return "QDString"; }

QDSmartPtr<QDString> QDString::cloneShared() const { return QDSmartPtr<QDString>(clone()); }

// The caller owns the returned object; cloneShared hands that ownership to a new counter.
QDString* QDString::clone() const { return new QDString(*this); }

// The text goes into a "str " child without its terminator. A string without a buffer and an empty
// one both give a chunk with no child, so the difference between them is not stored.
QDSmartPtr<QDRiffPacker> QDString::writeRiff(uint32_t id) const
{
    QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(id));
    if (buffer_ != nullptr && textLen_ > 0)
        chunk->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kStringChunkId, buffer_, textLen_)));
    return chunk;
}

// Replaces the current text. A missing chunk or a missing "str " child is not an error and leaves
// the string empty.
void QDString::readRiff(const QDSmartPtr<QDRiffPacker>& chunk)
{
    if (chunk.isEmpty()) {
        makeEmpty();
        return;
    }
    const QDSmartPtr<QDRiffPacker> text = chunk->findChild(kStringChunkId, 0);
    if (text.isEmpty()) {
        makeEmpty();
        return;
    }
    // A text holds no zero byte: stored bytes end at the first one, so what is read, copied and
    // written again is the same text.
    const char* bytes = static_cast<const char*>(static_cast<const void*>(text->getConstData()));
    // With the five stored bytes 'a', 'b', 0, 'c', 'd' the search stops at offset 2 and the text
    // becomes "ab". Without a zero byte the full stored length is taken.
    const int32_t stored = text->getDataLength();
    const void* zero = (bytes != nullptr && stored > 0) ? std::memchr(bytes, 0, static_cast<size_t>(stored)) : nullptr;
    assignBytes(bytes, zero != nullptr ? static_cast<int32_t>(static_cast<const char*>(zero) - bytes) : stored);
}

// The destination needs length() + 1 bytes, as the terminator is copied too. Without a buffer
// nothing is written, not even a terminator, and the answer is still true.
bool QDString::copyTo(char* destination) const
{
    if (destination != nullptr && buffer_ != nullptr)
        std::memcpy(destination, buffer_, static_cast<std::size_t>(textLen_) + 1);
    return true;
}

// The pointer refers to the internal buffer, so it is valid only until a change reallocates it or
// the string is destroyed.
const char* QDString::getText() const { return buffer_; }

// Keeps the low 32 bits of the 64-bit result: "4294967297" gives 1.
int32_t QDString::toInt() const { return buffer_ != nullptr ? static_cast<int32_t>(parseInteger(buffer_)) : 0; }

int64_t QDString::toInt64() const { return buffer_ != nullptr ? parseInteger(buffer_) : 0; }

// Parses the longest numeric prefix, so "12abc" gives 12, and a text with no number gives 0. The
// work is done by from_chars, which ignores the locale but takes neither leading blanks nor a plus
// sign; both are consumed first.
double QDString::toDouble() const
{
    if (buffer_ == nullptr)
        return 0.0;
    const char* p = buffer_;
    const char* end = buffer_ + textLen_;
    while (p < end && isCBlank(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // The sign is taken above; from_chars would accept a second minus.
    if (p == end || *p == '+' || *p == '-')
        return 0.0;

    double value = 0.0;
    const std::from_chars_result result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument)
        return 0.0;
    // from_chars leaves the value unmodified for both overflow and underflow, so the digits are
    // examined again to choose between infinity and zero. The sign is applied afterwards.
    if (result.ec == std::errc::result_out_of_range)
        value = decimalOverflows(p) ? HUGE_VAL : 0.0;
    return negative ? -value : value;
}

char QDString::charAt(int32_t position) const
{
    if (buffer_ == nullptr || position < 0 || position >= textLen_)
        return '\0';
    return buffer_[position];
}

// A range that does not fit is refused, not shortened: on "abcdef", (2, 3) gives "cde" but (4, 3)
// gives a string without a buffer, since 7 exceeds 6. The sum is taken in 64 bits so that large
// arguments cannot wrap.
QDString QDString::substring(int32_t start, int32_t count) const
{
    if (start < 0 || count < 0 || static_cast<int64_t>(start) + count > textLen_ || buffer_ == nullptr)
        return QDString();
    return QDString(buffer_ + start, count);
}

// Keeps newlines and the bytes 32 to 126, dropping tabs, carriage returns and non-ASCII bytes:
// "a\tb\r\n" becomes "ab\n".
QDString QDString::printableCopy() const
{
    QDString result;
    if (buffer_ == nullptr)
        return result;
    // Filtering can only shorten the text, so this one reservation lets the loop write straight
    // into the buffer without bounds checks. It also gives an empty source a real buffer for the
    // terminator.
    result.reserve(textLen_);
    int32_t kept = 0;
    for (int32_t i = 0; i < textLen_; ++i) {
        const unsigned char c = static_cast<unsigned char>(buffer_[i]);
        if (c == '\n' || (c >= 32 && c <= 126))
            result.buffer_[kept++] = static_cast<char>(c);
    }
    result.buffer_[kept] = '\0';
    result.textLen_ = kept;
    return result;
}

void QDString::copyAssign(const QDString& other) { assignString(other); }

// Bytes are compared as signed values, so those from 0x80 up sort before ASCII: 0xE9 counts as -23
// and precedes 'a'. When one text is a prefix of the other, the shorter is less. A string without
// a buffer has length 0, so the loop never reads it.
bool QDString::isLessThan(const QDString& other) const
{
    const int32_t common = textLen_ < other.textLen_ ? textLen_ : other.textLen_;
    for (int32_t i = 0; i < common; ++i) {
        const signed char a = static_cast<signed char>(buffer_[i]);
        const signed char b = static_cast<signed char>(other.buffer_[i]);
        if (a != b)
            return a < b;
    }
    return textLen_ < other.textLen_;
}

bool QDString::isNotLessThan(const QDString& other) const { return !isLessThan(other); }

int32_t QDString::length() const { return textLen_; }

bool QDString::equalsText(const char* text) const
{
    return buffer_ != nullptr && text != nullptr && std::strcmp(buffer_, text) == 0;
}

bool QDString::equals(const QDSmartPtr<QDString>& other) const { return !other.isEmpty() && equals(*other); }

// Compares up to the first zero byte. A string without a buffer equals nothing, not even another
// one without a buffer.
bool QDString::equals(const QDString& other) const
{
    return buffer_ != nullptr && other.buffer_ != nullptr && std::strcmp(buffer_, other.buffer_) == 0;
}

// An empty text matches at each position from 0 up to and including length().
bool QDString::matchesAt(const char* text, int32_t position) const
{
    if (text == nullptr || buffer_ == nullptr || position < 0)
        return false;
    const std::size_t textSize = std::strlen(text);
    if (static_cast<uint64_t>(position) + textSize > static_cast<uint64_t>(textLen_))
        return false;
    return std::memcmp(buffer_ + position, text, textSize) == 0;
}

// A negative start searches from the beginning. The terminator lies outside the searched range.
int32_t QDString::findChar(char character, int32_t start) const
{
    if (buffer_ == nullptr)
        return -1;
    for (int32_t i = start < 0 ? 0 : start; i < textLen_; ++i)
        if (buffer_[i] == character)
            return i;
    return -1;
}

// With null bytes and a count of 0 or more, this can enlarge the buffer but leaves the text
// unchanged.
void QDString::appendBytes(const char* bytes, int32_t count)
{
    if (count < 0)
        return;
    // Checked before the 32-bit sums below, which therefore cannot overflow even with the minimum
    // growth added.
    if (static_cast<int64_t>(textLen_) + count + kMinimumGrowth >= INT32_MAX)
        throw std::bad_alloc();

    // The old buffer is freed only after the bytes are copied: they may lie inside it.
    char* oldBuffer = nullptr;
    if (textLen_ + count + 1 > capacity_) {
        // At least doubled, so a text built by many small appends is copied a bounded number of times.
        const int32_t added = count + 1 > kMinimumGrowth ? count + 1 : kMinimumGrowth;
        // With capacity 256, length 250 and 10 new bytes, 261 are needed; length plus minimum
        // growth gives 506 and doubling gives 512, so 512 is chosen.
        const int64_t doubled = std::min<int64_t>(2 * static_cast<int64_t>(capacity_), INT32_MAX - 1);
        const auto newCapacity =
            static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(textLen_) + added, doubled));
        char* grown = new char[static_cast<std::size_t>(newCapacity) + 1];
        if (buffer_ != nullptr && textLen_ > 0)
            std::memcpy(grown, buffer_, static_cast<std::size_t>(textLen_));
        grown[textLen_] = '\0';
        oldBuffer = buffer_;
        buffer_ = grown;
        capacity_ = newCapacity;
    }
    if (bytes != nullptr && count > 0) {
        std::memmove(buffer_ + textLen_, bytes, static_cast<std::size_t>(count));
        textLen_ += count;
        buffer_[textLen_] = '\0';
    }
    delete[] oldBuffer;
}

void QDString::appendString(const QDSmartPtr<QDString>& other)
{
    if (!other.isEmpty())
        appendText(other->getText());
}

void QDString::appendText(const char* text)
{
    if (text == nullptr)
        return;
    const std::size_t size = std::strlen(text);
    if (size >= static_cast<std::size_t>(INT32_MAX))
        throw std::bad_alloc();
    appendBytes(text, static_cast<int32_t>(size));
}

// Only shortens: a position at or past the end, or a negative one, changes nothing. The capacity
// is kept for later appends.
void QDString::truncate(int32_t position)
{
    if (position >= 0 && position < textLen_) {
        textLen_ = position;
        buffer_[position] = '\0';
    }
}

void QDString::assignString(const QDString& other) { assignText(other.getText()); }

void QDString::assignBytes(const char* bytes, int32_t count)
{
    if (bytes == nullptr || count <= 0) {
        makeEmpty();
        return;
    }
    storeBytes(bytes, count);
}

void QDString::assignText(const char* text)
{
    if (text == nullptr) {
        makeEmpty();
        return;
    }
    const std::size_t size = std::strlen(text);
    if (size >= static_cast<std::size_t>(INT32_MAX) - 2)
        throw std::bad_alloc();
    // An empty text still gets a buffer, so that getText afterwards returns "" and not null.
    if (size == 0) {
        reserve(1);
        textLen_ = 0;
        buffer_[0] = '\0';
        return;
    }
    storeBytes(text, static_cast<int32_t>(size));
}

// Ensures room for n characters plus the terminator and keeps the text. The comparison is made in
// 64 bits because n + 1 would overflow for the largest n.
void QDString::reserve(int32_t n)
{
    if (n < 0 || capacity_ >= static_cast<int64_t>(n) + 1)
        return;
    if (n >= INT32_MAX)
        throw std::bad_alloc();
    char* grown = new char[static_cast<std::size_t>(n) + 1];
    if (buffer_ != nullptr && textLen_ > 0) {
        const int32_t kept = textLen_ < capacity_ ? textLen_ : capacity_;
        std::memcpy(grown, buffer_, static_cast<std::size_t>(kept));
        grown[kept] = '\0';
    } else {
        grown[0] = '\0';
    }
    delete[] buffer_;
    buffer_ = grown;
    capacity_ = n;
}

QDString QDString::toLowerCase() const
{
    QDString result(*this);
    for (int32_t i = 0; i < result.textLen_; ++i) {
        const char c = result.buffer_[i];
        if (c >= 'A' && c <= 'Z')
            result.buffer_[i] = static_cast<char>(c + ('a' - 'A'));
    }
    return result;
}

// Returns the first match position or -1. The length checks come first, so a string without a
// buffer is never read; an empty pattern is found at 0.
int32_t QDString::findNoCase(const QDString& pattern) const
{
    const QDString lowered = pattern.toLowerCase();
    const int32_t patternLength = lowered.textLen_;
    if (patternLength > textLen_)
        return -1;
    if (patternLength == 0)
        return 0;
    for (int32_t position = 0; position + patternLength <= textLen_; ++position) {
        int32_t i = 0;
        for (; i < patternLength; ++i) {
            const int c = static_cast<signed char>(buffer_[position + i]);
            const int p = static_cast<signed char>(lowered.buffer_[i]);
            // The pattern is already lowered, so a text byte matches when it is equal or lies 32
            // below, as 'A' (65) does to 'a' (97). This avoids a lowered copy of the searched
            // text.
            if (c != p && c + 32 != p)
                break;
        }
        if (i == patternLength)
            return position;
    }
    return -1;
}

// Strict counterpart of parseInteger: bad input gives no value, so it can be told apart from a
// real 0. A plus sign is refused, as are blanks between the minus and the digits.
std::optional<int64_t> QDString::parseExactInteger(const char* text, bool blanksAround)
{
    if (text == nullptr)
        return std::nullopt;
    const char* p = text;
    if (blanksAround)
        while (*p == ' ' || *p == '\t')
            ++p;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    int64_t value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Leading zeros count towards the nine digits, so "0000000001" is refused. Accepted values
        // lie within ±999999999 and fit 32 bits.
        if (++digits > 9)
            return std::nullopt;
        value = value * 10 + (*p - '0');
    }
    if (blanksAround)
        while (*p == ' ' || *p == '\t')
            ++p;
    if (digits == 0 || *p != 0)
        return std::nullopt;
    return negative ? -value : value;
}

// One character that is not a digit makes the whole result 0, including a plus sign or a trailing
// blank: "12x" gives 0, not 12.
int64_t QDString::parseInteger(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    int64_t sign = 1;
    if (*p == '-') {
        sign = -1;
        ++p;
    }
    // Unsigned arithmetic makes an overlong number wrap modulo 2^64 without undefined behaviour,
    // and lets "-9223372036854775808" come out exactly.
    uint64_t value = 0;
    for (; *p != '\0'; ++p) {
        if (!isDigit(*p))
            return 0;
        value = value * 10u + static_cast<uint64_t>(*p - '0');
    }
    return static_cast<int64_t>(value * static_cast<uint64_t>(sign));
}

// Null gives -1, which keeps it distinct from an empty text with length 0.
int32_t QDString::textLength(const char* text)
{
    if (text == nullptr)
        return -1;
    return static_cast<int32_t>(std::strlen(text));
}

// Copies the terminator as well, and memmove allows the two ranges to overlap.
void QDString::copyText(char* destination, const char* text)
{
    if (destination != nullptr && text != nullptr)
        std::memmove(destination, text, std::strlen(text) + 1);
}

// Callers pass non-null bytes and a positive count. Storing 5 bytes in a new string allocates 7
// and records capacity 6, so a following text of up to 4 bytes reuses the buffer.
void QDString::storeBytes(const char* bytes, int32_t count)
{
    // Same room as reserve (count + 1) gives; the old buffer outlives the copy because the
    // bytes may lie inside it.
    if (count >= INT32_MAX - 2)
        throw std::bad_alloc();
    if (capacity_ >= count + 2) {
        std::memmove(buffer_, bytes, static_cast<std::size_t>(count));
    } else {
        char* grown = new char[static_cast<std::size_t>(count) + 2];
        std::memcpy(grown, bytes, static_cast<std::size_t>(count));
        delete[] buffer_;
        buffer_ = grown;
        capacity_ = count + 1;
    }
    buffer_[count] = '\0';
    textLen_ = count;
}

// Keeps the buffer and its capacity for reuse; a string that had no buffer still has none
// afterwards.
void QDString::makeEmpty()
{
    if (buffer_ != nullptr)
        buffer_[0] = '\0';
    textLen_ = 0;
}

} // namespace quendra

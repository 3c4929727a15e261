#include "QDString.h"

#include "QDRiffPacker.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

namespace quendra {

namespace {

constexpr uint32_t kStringChunkId = 0x73747220; // "str "
constexpr int32_t kMinimumGrowth = 256;

bool isCBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// For a decimal text that does not fit a double: true when it is too large, false when
// it is too small. Looks at the position of the first significant digit and the exponent.
bool decimalOverflows(const char* p)
{
    int64_t magnitude = 0; // decimal exponent of the first significant digit
    bool seenSignificant = false;
    int64_t integerDigits = 0;
    while (isDigit(*p)) {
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

QDString::QDString(const char* data, int32_t dataLength)
{
    if (data != nullptr && dataLength > 0)
        storeBytes(data, dataLength);
}

QDString::QDString(const QDSmartPtr<QDRiffPacker>& chunk) { readRiff(chunk); }

QDString::QDString(int32_t initialCapacity)
{
    if (initialCapacity > 0) {
        buffer = new char[static_cast<std::size_t>(initialCapacity)];
        buffer[0] = '\0';
        capacity = initialCapacity;
    }
}

QDString::QDString(const QDString& other) { assignText(other.getText()); }

QDString& QDString::operator=(const QDString& other)
{
    copyAssign(other);
    return *this;
}

QDString::~QDString() { delete[] buffer; }

const char* QDString::getClassName() const { return "QDString"; }

QDSmartPtr<QDString> QDString::cloneShared() const { return QDSmartPtr<QDString>(clone()); }

QDString* QDString::clone() const { return new QDString(*this); }

QDSmartPtr<QDRiffPacker> QDString::writeRiff(uint32_t id) const
{
    QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(id));
    if (buffer != nullptr && textLen > 0)
        chunk->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kStringChunkId, buffer, textLen)));
    return chunk;
}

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
    assignBytes(static_cast<const char*>(static_cast<const void*>(text->getConstData())), text->getDataLength());
}

bool QDString::copyTo(char* destination) const
{
    if (destination != nullptr && buffer != nullptr)
        std::memcpy(destination, buffer, static_cast<std::size_t>(textLen) + 1);
    return true;
}

const char* QDString::getText() const { return buffer; }

int32_t QDString::toInt() const { return buffer != nullptr ? static_cast<int32_t>(parseInteger(buffer)) : 0; }

int64_t QDString::toInt64() const { return buffer != nullptr ? parseInteger(buffer) : 0; }

double QDString::toDouble() const
{
    if (buffer == nullptr)
        return 0.0;
    const char* p = buffer;
    const char* end = buffer + textLen;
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
    if (result.ec == std::errc::result_out_of_range)
        value = decimalOverflows(p) ? HUGE_VAL : 0.0;
    return negative ? -value : value;
}

char QDString::charAt(int32_t position) const
{
    if (buffer == nullptr || position < 0 || position >= textLen)
        return '\0';
    return buffer[position];
}

QDString QDString::substring(int32_t start, int32_t count) const
{
    if (start < 0 || count < 0 || static_cast<int64_t>(start) + count > textLen || buffer == nullptr)
        return QDString();
    return QDString(buffer + start, count);
}

QDString QDString::printableCopy() const
{
    QDString result;
    if (buffer == nullptr)
        return result;
    result.reserve(textLen);
    int32_t kept = 0;
    for (int32_t i = 0; i < textLen; ++i) {
        const unsigned char c = static_cast<unsigned char>(buffer[i]);
        if (c == '\n' || (c >= 32 && c <= 126))
            result.buffer[kept++] = static_cast<char>(c);
    }
    result.buffer[kept] = '\0';
    result.textLen = kept;
    return result;
}

void QDString::copyAssign(const QDString& other) { assignString(other); }

bool QDString::isLessThan(const QDString& other) const
{
    const int32_t common = textLen < other.textLen ? textLen : other.textLen;
    for (int32_t i = 0; i < common; ++i) {
        const signed char a = static_cast<signed char>(buffer[i]);
        const signed char b = static_cast<signed char>(other.buffer[i]);
        if (a != b)
            return a < b;
    }
    return textLen < other.textLen;
}

bool QDString::isNotLessThan(const QDString& other) const { return !isLessThan(other); }

int32_t QDString::length() const { return textLen; }

bool QDString::equalsText(const char* text) const
{
    return buffer != nullptr && text != nullptr && std::strcmp(buffer, text) == 0;
}

bool QDString::equals(const QDSmartPtr<QDString>& other) const { return !other.isEmpty() && equals(*other); }

bool QDString::equals(const QDString& other) const
{
    return buffer != nullptr && other.buffer != nullptr && std::strcmp(buffer, other.buffer) == 0;
}

bool QDString::matchesAt(const char* text, int32_t position) const
{
    if (text == nullptr || buffer == nullptr || position < 0)
        return false;
    const std::size_t textSize = std::strlen(text);
    if (static_cast<uint64_t>(position) + textSize > static_cast<uint64_t>(textLen))
        return false;
    return std::memcmp(buffer + position, text, textSize) == 0;
}

int32_t QDString::findChar(char character, int32_t start) const
{
    if (buffer == nullptr)
        return -1;
    for (int32_t i = start < 0 ? 0 : start; i < textLen; ++i)
        if (buffer[i] == character)
            return i;
    return -1;
}

void QDString::appendBytes(const char* bytes, int32_t count)
{
    if (count < 0)
        return;
    if (static_cast<int64_t>(textLen) + count + kMinimumGrowth >= INT32_MAX)
        throw std::bad_alloc();

    // The old buffer is freed only after the bytes are copied: they may lie inside it.
    char* oldBuffer = nullptr;
    if (textLen + count + 1 > capacity) {
        const int32_t added = count + 1 > kMinimumGrowth ? count + 1 : kMinimumGrowth;
        const int32_t newCapacity = textLen + added;
        char* grown = new char[static_cast<std::size_t>(newCapacity) + 1];
        if (buffer != nullptr && textLen > 0)
            std::memcpy(grown, buffer, static_cast<std::size_t>(textLen));
        grown[textLen] = '\0';
        oldBuffer = buffer;
        buffer = grown;
        capacity = newCapacity;
    }
    if (bytes != nullptr && count > 0) {
        std::memmove(buffer + textLen, bytes, static_cast<std::size_t>(count));
        textLen += count;
        buffer[textLen] = '\0';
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

void QDString::truncate(int32_t position)
{
    if (position >= 0 && position < textLen) {
        textLen = position;
        buffer[position] = '\0';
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
    if (size == 0) {
        reserve(1);
        textLen = 0;
        buffer[0] = '\0';
        return;
    }
    storeBytes(text, static_cast<int32_t>(size));
}

void QDString::reserve(int32_t n)
{
    if (n < 0 || capacity >= static_cast<int64_t>(n) + 1)
        return;
    if (n >= INT32_MAX)
        throw std::bad_alloc();
    char* grown = new char[static_cast<std::size_t>(n) + 1];
    if (buffer != nullptr && textLen > 0) {
        const int32_t kept = textLen < capacity ? textLen : capacity;
        std::memcpy(grown, buffer, static_cast<std::size_t>(kept));
        grown[kept] = '\0';
    } else {
        grown[0] = '\0';
    }
    delete[] buffer;
    buffer = grown;
    capacity = n;
}

QDString QDString::toLowerCase() const
{
    QDString result(*this);
    for (int32_t i = 0; i < result.textLen; ++i) {
        const char c = result.buffer[i];
        if (c >= 'A' && c <= 'Z')
            result.buffer[i] = static_cast<char>(c + ('a' - 'A'));
    }
    return result;
}

int32_t QDString::findNoCase(const QDString& pattern) const
{
    const QDString lowered = pattern.toLowerCase();
    const int32_t patternLength = lowered.textLen;
    if (patternLength > textLen)
        return -1;
    if (patternLength == 0)
        return 0;
    for (int32_t position = 0; position + patternLength <= textLen; ++position) {
        int32_t i = 0;
        for (; i < patternLength; ++i) {
            const int c = static_cast<signed char>(buffer[position + i]);
            const int p = static_cast<signed char>(lowered.buffer[i]);
            if (c != p && c + 32 != p)
                break;
        }
        if (i == patternLength)
            return position;
    }
    return -1;
}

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
    uint64_t value = 0;
    for (; *p != '\0'; ++p) {
        if (!isDigit(*p))
            return 0;
        value = value * 10u + static_cast<uint64_t>(*p - '0');
    }
    return static_cast<int64_t>(value * static_cast<uint64_t>(sign));
}

int32_t QDString::textLength(const char* text)
{
    if (text == nullptr)
        return -1;
    return static_cast<int32_t>(std::strlen(text));
}

void QDString::copyText(char* destination, const char* text)
{
    if (destination != nullptr && text != nullptr)
        std::memmove(destination, text, std::strlen(text) + 1);
}

void QDString::storeBytes(const char* bytes, int32_t count)
{
    // Same room as reserve (count + 1) gives; the old buffer outlives the copy because the
    // bytes may lie inside it.
    if (count >= INT32_MAX - 2)
        throw std::bad_alloc();
    if (capacity >= count + 2) {
        std::memmove(buffer, bytes, static_cast<std::size_t>(count));
    } else {
        char* grown = new char[static_cast<std::size_t>(count) + 2];
        std::memcpy(grown, bytes, static_cast<std::size_t>(count));
        delete[] buffer;
        buffer = grown;
        capacity = count + 1;
    }
    buffer[count] = '\0';
    textLen = count;
}

void QDString::makeEmpty()
{
    if (buffer != nullptr)
        buffer[0] = '\0';
    textLen = 0;
}

} // namespace quendra

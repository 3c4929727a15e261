// The 8-bit text string of the libraries. It owns a zero-terminated buffer (null until
// something is assigned or reserved) that appends grow in steps of at least 256 bytes,
// and stores itself in a chunk tree as a chunk holding one "str " child.
//
// Capacity is the room the buffer is known to have; the text always fits with its
// terminating zero. Operations check their ranges and do nothing (or answer false, -1
// or an empty string) on null arguments; a text may be assigned or appended from inside
// the string itself.
#pragma once

#include "QDSmartPtr.h"

#include <cstdint>
#include <optional>

namespace quendra {

class QDRiffPacker;

class QDString {
public:
    // No buffer, capacity 0, length 0.
    QDString();
    // A copy of the zero-terminated text; null gives a string without buffer.
    QDString(const char* text);
    // A copy of length bytes with a terminating zero; empty for null data or length <= 0.
    QDString(const char* data, int32_t length);
    // The text of the chunk's first "str " child (`readRiff`).
    explicit QDString(const QDSmartPtr<QDRiffPacker>& chunk);
    // A buffer of that many bytes holding an empty text; no buffer for 0 or less.
    explicit QDString(int32_t capacity);
    QDString(const QDString& other);
    QDString& operator=(const QDString& other);
    virtual ~QDString();

    virtual const char* getClassName() const;
    virtual QDSmartPtr<QDString> cloneShared() const;
    virtual QDString* clone() const;
    // A new chunk with the id holding one "str " child with the characters (no
    // terminating zero); an empty string gives the chunk without child.
    virtual QDSmartPtr<QDRiffPacker> writeRiff(uint32_t id) const;
    // Takes the data of the chunk's first "str " child up to its first zero byte as the
    // text; without one (or without a chunk) the string becomes empty.
    virtual void readRiff(const QDSmartPtr<QDRiffPacker>& chunk);
    // Copies the text with its terminating zero; nothing when either pointer is null.
    virtual bool copyTo(char* destination) const;
    // The zero-terminated text, null for a string without buffer.
    virtual const char* getText() const;
    virtual int32_t toInt() const;
    virtual int64_t toInt64() const;
    // Reads the text as a decimal number with '.' as the decimal point whatever the
    // process locale; stops at the first character that does not fit; 0 when none does.
    virtual double toDouble() const;
    // The byte at the position; 0 outside the string.
    virtual char charAt(int32_t position) const;
    // Count characters from start; an empty string when they do not all lie in the text.
    virtual QDString substring(int32_t start, int32_t count) const;
    // Keeps newlines and the bytes 32 to 126, drops every other byte.
    virtual QDString printableCopy() const;
    virtual void copyAssign(const QDString& other);
    // Byte-wise comparison of signed 8-bit values; on a common prefix the shorter is less.
    virtual bool isLessThan(const QDString& other) const;
    virtual bool isNotLessThan(const QDString& other) const;
    virtual int32_t length() const;
    virtual bool equalsText(const char* text) const;
    // True when both strings have a buffer and equal texts; a string without buffer
    // equals nothing, not even another one.
    virtual bool equals(const QDSmartPtr<QDString>& other) const;
    // True when the text occurs at the position.
    virtual bool matchesAt(const char* text, int32_t position) const;
    // The first position at or after start holding the character, -1 when none.
    virtual int32_t findChar(char character, int32_t start) const;
    // Appends count bytes (growing first); a null source leaves the text unchanged.
    virtual void appendBytes(const char* bytes, int32_t count);
    virtual void appendString(const QDSmartPtr<QDString>& other);
    virtual void appendText(const char* text);
    // Cuts the text to the position when it is shorter than the text.
    virtual void truncate(int32_t position);
    virtual void assignString(const QDString& other);
    // A null source or a count of 0 or less empties the string.
    virtual void assignBytes(const char* bytes, int32_t count);
    // A null text empties the string.
    virtual void assignText(const char* text);
    // Makes room for n characters and a terminating zero.
    virtual void reserve(int32_t n);

    // The same comparison for a string held by value.
    bool equals(const QDString& other) const;

    // A copy with the letters A to Z lowered.
    QDString toLowerCase() const;
    // The first position of the pattern ignoring case, -1 when absent; 0 for an empty pattern.
    int32_t findNoCase(const QDString& pattern) const;

    // Blanks and tabs, an optional minus sign, then decimal digits only (64-bit, wrapping);
    // anything else answers 0.
    static int64_t parseInteger(const char* text);
    // An optional minus sign and one to nine decimal digits, nothing else (blanks and tabs around them
    // only when `blanksAround`); nothing for null or any other text. For stored numbers that must be
    // exactly that, where `parseInteger`'s 0 for bad text would be read as a value.
    static std::optional<int64_t> parseExactInteger(const char* text, bool blanksAround = false);
    // The length of a zero-terminated text; -1 for null.
    static int32_t textLength(const char* text);
    // Copies a text with its terminator; nothing when either pointer is null.
    static void copyText(char* destination, const char* text);

private:
    // Replaces the text by count bytes (count >= 1) that may lie inside this string.
    void storeBytes(const char* bytes, int32_t count);
    // Sets the length to 0 and writes a zero into an existing buffer.
    void makeEmpty();

    char* buffer_ = nullptr;
    int32_t capacity_ = 0;
    int32_t textLen_ = 0;
};

} // namespace quendra

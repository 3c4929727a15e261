/*
 * Keeps a tag's name in a fixed array and its attributes as one run of zero-terminated strings
 * with a count beside it. New pairs go to the end of the run, and lookups walk it from the front
 * by string length, so the count and the block must change together. The opening text is produced
 * by the same walk, with each value escaped on the way out.
 */
#include "QDXmlTag.h"

#include "QDString.h"

#include <cstdio>
#include <cstring>

namespace quendra {

QDXmlTag::QDXmlTag() { name_[0] = 0; }

QDXmlTag::QDXmlTag(const char* name)
{
    name_[0] = 0;
    setName(name);
}

QDXmlTag::QDXmlTag(const QDXmlTag& other)
    : nameLength_(other.nameLength_), kind_(other.kind_), attributeCount_(other.attributeCount_), block_(other.block_)
{
    std::memcpy(name_, other.name_, sizeof(name_));
}

QDXmlTag& QDXmlTag::operator=(const QDXmlTag& other)
{
    if (this != &other) {
        std::memcpy(name_, other.name_, sizeof(name_));
        nameLength_ = other.nameLength_;
        kind_ = other.kind_;
        attributeCount_ = other.attributeCount_;
        block_ = other.block_;
    }
    return *this;
}

QDXmlTag::~QDXmlTag() = default;

void QDXmlTag::addAttribute(const char* name, const char* value)
{
    // Null becomes an empty string so that a pair still adds exactly two strings; a missing half
    // would shift every later name and value.
    if (name == nullptr)
        name = "";
    if (value == nullptr)
        value = "";
    // The terminators are stored too, being the only separators in the block: "id" with "7" adds 5
    // bytes, three for the name and two for the value.
    const size_t nameBytes = std::strlen(name) + 1;
    const size_t valueBytes = std::strlen(value) + 1;
    block_.insert(block_.end(), name, name + nameBytes);
    block_.insert(block_.end(), value, value + valueBytes);
    ++attributeCount_;
}

void QDXmlTag::setName(const char* name)
{
    nameLength_ = 0;
    name_[0] = 0;
    if (name == nullptr)
        return;
    for (const char* p = name; *p != 0; ++p)
        appendToName(*p);
}

void QDXmlTag::appendToName(char c)
{
    // At 63 characters the terminator sits in the last byte of the array, so nothing more fits. A
    // zero is dropped because it would make nameLength_ disagree with the text's real end.
    if (nameLength_ >= kMaxNameLength || c == 0)
        return;
    name_[nameLength_++] = c;
    name_[nameLength_] = 0;
}

int32_t QDXmlTag::pairOffset(int32_t index) const
{
    if (index < 0 || index >= attributeCount_)
        return -1;
    // Each pair costs two skips, so index 2 steps over four strings. Reading pairs by index
    // restarts this walk each time, whereas findAttribute and appendOpeningText go through the
    // block once.
    size_t offset = 0;
    for (int32_t i = 0; i < index; ++i) {
        offset += std::strlen(block_.data() + offset) + 1; // name
        offset += std::strlen(block_.data() + offset) + 1; // value
    }
    return static_cast<int32_t>(offset);
}

// The pointer lies inside block_, so it holds only until the tag is next changed by addAttribute,
// clear or assignment.
const char* QDXmlTag::getAttributeNameAt(int32_t index) const
{
    const int32_t offset = pairOffset(index);
    return offset < 0 ? nullptr : block_.data() + offset;
}

const char* QDXmlTag::getAttributeValueAt(int32_t index) const
{
    const int32_t offset = pairOffset(index);
    if (offset < 0)
        return nullptr;
    const char* pairName = block_.data() + offset;
    return pairName + std::strlen(pairName) + 1;
}

const char* QDXmlTag::findAttribute(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    size_t offset = 0;
    for (int32_t i = 0; i < attributeCount_; ++i) {
        const char* pairName = block_.data() + offset;
        const char* pairValue = pairName + std::strlen(pairName) + 1;
        if (std::strcmp(pairName, name) == 0)
            return pairValue;
        offset = static_cast<size_t>(pairValue - block_.data()) + std::strlen(pairValue) + 1;
    }
    return nullptr;
}

void QDXmlTag::clear()
{
    nameLength_ = 0;
    name_[0] = 0;
    kind_ = 0;
    attributeCount_ = 0;
    block_.clear();
}

void QDXmlTag::appendEscaped(QDString& out, const char* value)
{
    if (value == nullptr)
        return;
    // runStart marks the first byte not yet written, so plain characters are copied in runs. For
    // a<b, "a" is written, then the entity, and the run restarts at "b", which the copy after the
    // loop writes.
    const char* runStart = value;
    const char* p = value;
    for (; *p != 0; ++p) {
        // Taken as unsigned so that bytes above 127, as in UTF-8 text, are not negative and
        // mistaken for control characters.
        const auto c = static_cast<unsigned char>(*p);
        const char* entity = nullptr;
        char reference[8];
        switch (c) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        case '"':
            entity = "&quot;";
            break;
        default:
            // Line breaks and tabs would be turned into blanks by other XML readers, other control
            // characters cannot appear raw: all of them are written as character references.
            if (c < 0x20) {
                // The longest reference, &#31; for the value 31, takes 5 characters and the
                // terminator.
                std::snprintf(reference, sizeof(reference), "&#%u;", static_cast<unsigned>(c));
                entity = reference;
            }
            break;
        }
        if (entity != nullptr) {
            if (p > runStart)
                out.appendBytes(runStart, static_cast<int32_t>(p - runStart));
            out.appendText(entity);
            runStart = p + 1;
        }
    }
    if (p > runStart)
        out.appendBytes(runStart, static_cast<int32_t>(p - runStart));
}

// The kind is not consulted: a self-closing tag is also written in opening form, and the caller
// adds the closing tag.
void QDXmlTag::appendOpeningText(QDString& out) const
{
    out.appendText("<");
    out.appendText(name_);
    // Without attributes the block may have no storage, but the pointer is then not read.
    const char* pair = block_.data();
    for (int32_t i = 0; i < attributeCount_; ++i) {
        const char* pairValue = pair + std::strlen(pair) + 1;
        out.appendText(" ");
        out.appendText(pair);
        out.appendText("=\"");
        appendEscaped(out, pairValue);
        out.appendText("\"");
        pair = pairValue + std::strlen(pairValue) + 1;
    }
    out.appendText(">");
}

} // namespace quendra

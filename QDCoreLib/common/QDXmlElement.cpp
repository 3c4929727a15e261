/*
 * Answers attribute questions from the element's own tag and writes the element tree as indented
 * text. Getters look the attribute up in the tag and convert or wrap what they find, while the
 * typed setters turn a value into text and append it as one more pair. For output, toText makes
 * the string and appendTextForm writes the opening tag, asks the inherited content for its
 * children and calls itself on each of them one level deeper.
 */
#include "QDXmlElement.h"

#include <cstdio>
#include <cstring>

namespace quendra {

namespace {

QDSmartPtr<QDString> sharedTextOrEmpty(const char* text)
{
    if (text == nullptr || text[0] == 0)
        return {};
    return QDSmartPtr<QDString>(new QDString(text));
}

void appendBlanks(QDString& out, int32_t count)
{
    static const char kBlanks[] = "                                ";
    // The literal's terminator is left out of the chunk size, so no zero byte gets into the
    // output.
    constexpr int32_t kChunk = static_cast<int32_t>(sizeof(kBlanks) - 1);
    while (count > 0) {
        const int32_t n = count < kChunk ? count : kChunk;
        out.appendBytes(kBlanks, n);
        count -= n;
    }
}

} // namespace

QDXmlElement::QDXmlElement() = default;

QDXmlElement::QDXmlElement(const char* text) { loadText(text); }

QDXmlElement::QDXmlElement(const QDXmlTag& tag) : tag_(tag) {}

QDXmlElement::QDXmlElement(const QDXmlElement& other) : QDXmlData(other), tag_(other.tag_) {}

QDXmlElement::~QDXmlElement() = default;

QDObject* QDXmlElement::clone() const { return new QDXmlElement(*this); }

const char* QDXmlElement::getClassName() const { return "QDXmlElement"; }

uint32_t QDXmlElement::getClassId() const { return kClassId; }

bool QDXmlElement::hasTagName(const char* name) const
{
    return name != nullptr && std::strcmp(tag_.getName(), name) == 0;
}

void QDXmlElement::setTagName(const char* name) { tag_ = QDXmlTag(name); }

QDSmartPtr<QDString> QDXmlElement::getAttributeNameAt(int32_t index) const
{
    return sharedTextOrEmpty(tag_.getAttributeNameAt(index));
}

QDSmartPtr<QDString> QDXmlElement::getAttributeValueAt(int32_t index) const
{
    return sharedTextOrEmpty(tag_.getAttributeValueAt(index));
}

// Unlike getAttributeValueAt, a present attribute with an empty value gives a string object here,
// so callers can tell it from a missing one.
QDSmartPtr<QDString> QDXmlElement::getAttribute(const char* name) const
{
    const char* value = tag_.findAttribute(name);
    if (value == nullptr)
        return {};
    return QDSmartPtr<QDString>(new QDString(value));
}

bool QDXmlElement::getBoolAttribute(const char* name) const
{
    const char* value = tag_.findAttribute(name);
    return value != nullptr && std::strcmp(value, "QD_TRUE") == 0;
}

bool QDXmlElement::hasTrueAttribute(const char* name) const { return getBoolAttribute(name); }

int32_t QDXmlElement::getIntAttribute(const char* name) const
{
    const char* value = tag_.findAttribute(name);
    if (value == nullptr)
        return -1;
    return QDString(value).toInt();
}

uint8_t QDXmlElement::getByteAttribute(const char* name) const
{
    if (tag_.findAttribute(name) == nullptr)
        return 255;
    // The cast keeps the low 8 bits: "300" reads as 44. A stored "255" or "-1" gives 255, the same
    // answer as a missing attribute.
    return static_cast<uint8_t>(getIntAttribute(name));
}

int32_t QDXmlElement::getColorIdAttribute() const { return getIntAttribute("color_id"); }

void QDXmlElement::setAttribute(const char* name, const char* text) { tag_.addAttribute(name, text); }

void QDXmlElement::setBoolAttribute(const char* name, bool flag)
{
    tag_.addAttribute(name, flag ? "QD_TRUE" : "QD_FALSE");
}

void QDXmlElement::setIntAttribute(const char* name, int32_t value)
{
    // The longest value, -2147483648, needs 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    tag_.addAttribute(name, text);
}

void QDXmlElement::setLongAttribute(const char* name, int32_t value) { setIntAttribute(name, value); }

void QDXmlElement::setByteAttribute(const char* name, uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%d", static_cast<int>(value));
    tag_.addAttribute(name, text);
}

QDSmartPtr<QDString> QDXmlElement::toText(int32_t level)
{
    QDSmartPtr<QDString> result(new QDString());
    // A starting estimate: the raw content plus room for tags, while indentation and escaping can
    // take the result beyond it.
    result->reserve(getTextLength() + 512);
    appendTextForm(*result, level);
    return result;
}

void QDXmlElement::appendTextForm(QDString& out, int32_t level)
{
    // Levels come from the nesting of parsed documents; a caller's wild level is kept within reason.
    level = level < 0 ? 0 : (level > 1000000 ? 1000000 : level);
    // After the clamp 4 * level is at most 4,000,000, so it cannot overflow; level 2 gives 8
    // blanks.
    appendBlanks(out, 4 * level);
    tag_.appendOpeningText(out);
    out.appendText("\n");
    // This call may parse the raw text, which is why writing an element is not a const operation.
    const int32_t count = getChildCount();
    for (int32_t i = 0; i < count; ++i) {
        QDSmartPtr<QDXmlElement> child = getChild(i);
        if (child)
            child->appendTextForm(out, level + 1);
    }
    // The closing tag gets its own line even without children, so an empty element takes two
    // lines.
    appendBlanks(out, 4 * level);
    out.appendText("</");
    out.appendText(tag_.getName());
    out.appendText(">\n");
}

} // namespace quendra

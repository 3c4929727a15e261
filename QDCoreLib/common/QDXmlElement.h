// An XML element: a tag with its attributes and the element content of QDXmlData. Attributes are read and
// written as text, booleans as "QD_TRUE" / "QD_FALSE" and numbers in decimal.
#pragma once

#include "QDXmlData.h"
#include "QDXmlTag.h"

#include <cstdint>

namespace quendra {

class QDXmlElement : public QDXmlData {
public:
    static constexpr uint32_t kClassId = 0xC00014;

    QDXmlElement();
    // A whole document: the text is the content whose elements become the children.
    explicit QDXmlElement(const char* text);
    explicit QDXmlElement(const QDXmlTag& tag);
    QDXmlElement(const QDXmlElement& other);
    ~QDXmlElement() override;

    QDObject* clone() const override;
    const char* getClassName() const override;
    uint32_t getClassId() const override;

    const char* getTagName() const { return tag_.getName(); }
    bool hasTagName(const char* name) const;
    // Replaces the tag by a new one with that name; the attributes are dropped.
    void setTagName(const char* name);
    const QDXmlTag& getTag() const { return tag_; }
    QDXmlTag& getTag() { return tag_; }

    // Name or value of the attribute at the index; empty when there is none or its text is empty.
    QDSmartPtr<QDString> getAttributeNameAt(int32_t index) const;
    QDSmartPtr<QDString> getAttributeValueAt(int32_t index) const;
    // Value of the first attribute with that name; empty when there is none.
    QDSmartPtr<QDString> getAttribute(const char* name) const;
    // True only when the attribute exists and its value is "QD_TRUE".
    bool getBoolAttribute(const char* name) const;
    bool hasTrueAttribute(const char* name) const;
    // The value read as a decimal integer (0 when it is not one); -1 when there is no such attribute.
    int32_t getIntAttribute(const char* name) const;
    // The integer value cut to 8 bits; 255 when there is no such attribute.
    uint8_t getByteAttribute(const char* name) const;
    int32_t getColorIdAttribute() const;

    // Each setter appends a pair; an attribute of the same name is not replaced (readers find the first).
    void setAttribute(const char* name, const char* text);
    void setBoolAttribute(const char* name, bool flag);
    void setIntAttribute(const char* name, int32_t value);
    // The value is a 32-bit integer, as it is in the files of the system.
    void setLongAttribute(const char* name, int32_t value);
    void setByteAttribute(const char* name, uint8_t value);

    // The element, its attributes and its children (parsed when out of date), indented by 4 blanks a level.
    // Other text content is not written.
    QDSmartPtr<QDString> toText(int32_t level);
    // `toText` appended to an existing string.
    void appendTextForm(QDString& out, int32_t level);

private:
    QDXmlTag tag_;
};

} // namespace quendra

// One XML tag as the reader sees it: a name, a kind (opening, closing, self-closing) and the attribute
// pairs in the order they were written. Values are held as plain text; the writers escape them.
#pragma once

#include <cstdint>
#include <vector>

namespace quendra {

class QDString;

class QDXmlTag {
public:
    // Longest tag or attribute name the reader keeps, in characters; longer names are cut.
    static constexpr int32_t kMaxNameLength = 63;
    // Longest attribute value the reader keeps, in characters; longer values are cut.
    static constexpr int32_t kMaxValueLength = 4095;

    static constexpr int32_t kClosing = -1;
    static constexpr int32_t kSelfClosing = 0;
    static constexpr int32_t kOpening = 1;

    QDXmlTag();
    explicit QDXmlTag(const char* name);
    QDXmlTag(const QDXmlTag& other);
    QDXmlTag& operator=(const QDXmlTag& other);
    virtual ~QDXmlTag();

    // Appends a name/value pair; an attribute of the same name already present is kept, readers find it first.
    void addAttribute(const char* name, const char* value);

    const char* getName() const { return name_; }
    // Replaces the name (cut to kMaxNameLength characters); the attributes stay.
    void setName(const char* name);
    // Appends one character to the name; characters past kMaxNameLength are dropped.
    void appendToName(char c);

    int32_t getKind() const { return kind_; }
    void setKind(int32_t kind) { kind_ = kind; }

    int32_t getAttributeCount() const { return attributeCount_; }
    // Name or value of the pair at the index, or null when the index is not below the count.
    const char* getAttributeNameAt(int32_t index) const;
    const char* getAttributeValueAt(int32_t index) const;
    // Value of the first attribute with that name, or null when there is none.
    const char* findAttribute(const char* name) const;

    // Empties the name and the attributes and sets the kind to 0.
    void clear();

    // Appends `<name a="v" ...>` to the text, with every value escaped so that any text reads back unchanged.
    void appendOpeningText(QDString& out) const;

    // Appends the value with the XML escapes the reader understands (&amp; &lt; &gt; &quot; and character
    // references for control characters).
    static void appendEscaped(QDString& out, const char* value);

private:
    // Offset into the block of the pair at the index, or -1.
    int32_t pairOffset(int32_t index) const;

    char name_[kMaxNameLength + 1];
    int32_t nameLength_ = 0;
    int32_t kind_ = 0;
    int32_t attributeCount_ = 0;
    // The pairs packed one after another, each the zero-terminated name then the zero-terminated value.
    std::vector<char> block_;
};

} // namespace quendra

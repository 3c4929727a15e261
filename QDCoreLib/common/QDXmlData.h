// The content of an XML element: its raw text and the child elements parsed from that text.
//
// An element keeps what lies between its opening and closing tags as raw text. Its children are parsed
// from that text only when they are first asked for after a change, and each child again keeps its own
// raw content, so a deep document is parsed one level at a time. Every append marks the children out of
// date: child objects obtained before an append are not the element's children afterwards.
#pragma once

#include "QDObject.h"
#include "QDSmartPtr.h"
#include "QDString.h"
#include "QDVector.h"

#include <cstdint>

namespace quendra {

class QDXmlElement;
class QDXmlTag;

class QDXmlData : public QDObject {
public:
    // Elements nested deeper than this below a parsed document are not parsed into children, so a
    // hostile file cannot make the recursive walks (copy, `toText`, destruction) exhaust the stack.
    static constexpr int32_t kMaxNesting = 256;

    QDXmlData();
    QDXmlData(const QDXmlData& other);
    QDXmlData& operator=(const QDXmlData&) = delete;
    ~QDXmlData() override;

    QDObject* clone() const override;
    const char* getClassName() const override;

    // Text building: each append marks the children out of date.
    void appendChar(char c);
    void appendBytes(const char* bytes, int32_t count);
    void appendText(const char* text);
    void appendString(const QDSmartPtr<QDString>& text);
    // Appends a text, growing the buffer once for all of it.
    void loadText(const char* text);
    // Bytes added to the buffer when it is full; at least 128.
    void setGrowStep(int32_t bytes);
    // Appends the element's text form indented by tabs: its tag with the attributes, its raw content
    // unchanged, and its closing tag.
    void appendElement(int32_t indentCount, const QDXmlElement& element);

    // The raw text (never null) and its length in characters.
    const char* getText() const;
    int32_t getTextLength() const { return textLength_; }

    // Children, parsed from the text when it changed since the last question.
    int32_t getChildCount();
    QDSmartPtr<QDXmlElement> getChild(int32_t index);
    // The n-th child (counting only those) whose tag name equals the name; empty when none.
    QDSmartPtr<QDXmlElement> findChild(const char* name, int32_t index);
    QDSmartPtr<QDXmlElement> findFirstChild(const char* name);
    int32_t countChildrenNamed(const char* name);
    void parseChildren();
    // Every child in its `toText` form at level 0, concatenated.
    QDSmartPtr<QDString> childrenToText();

    // Reads the tag whose "<" lies at the position into the tag record; answers the position of the
    // ">" that ends it, or 0 when the text ends first. Attribute values come back unescaped.
    int32_t parseTagAt(QDXmlTag& tag, int32_t position) const;

protected:
    void scanChildren();
    void updateChildren();

private:
    // Makes room for `count` more characters and the terminator; false when allocation fails.
    bool reserveFor(int32_t count);

    char* text_ = nullptr;
    // Bytes added to the buffer when it is full.
    int32_t growStep_ = 128;
    int32_t textLength_ = 0;
    int32_t capacity_ = 0;
    QDVector<QDSmartPtr<QDXmlElement>> children_;
    bool childrenOutOfDate_ = true;
    // How many elements enclose this one in the document it was parsed from (0 for a document).
    int32_t nestingLevel_ = 0;
};

} // namespace quendra

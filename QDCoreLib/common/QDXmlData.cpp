/*
 * Holds XML as one growing, zero-terminated buffer and splits it into child elements only when
 * they are asked for. Appending puts bytes at the end and marks the child list out of date; the
 * child queries first bring the list up to date, which rescans the whole text. The scan reads one
 * tag after another, tracks only how deep it is inside the open child, and hands that child the
 * raw text between its tags. Deeper levels are therefore not split here but left to each child.
 * Allocation failures do not throw: the text keeps what it had before.
 */
#include "QDXmlData.h"

#include "QDXmlElement.h"
#include "QDXmlTag.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quendra {

namespace {

constexpr int32_t kInitialCapacity = 256;
constexpr int32_t kMinGrowStep = 128;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Processing instructions ("<?xml ...?>"), declarations and comments ("<!-- -->") and tags without a
// name are not elements.
bool isMarkupDeclaration(const QDXmlTag& tag)
{
    // The tag reader gives only "/" a meaning of its own before a name, so "<?xml" arrives here
    // with the name "?xml" and "<!--" with a name starting with "!". A first character of 0 means
    // an empty name, as in "<>".
    const char first = tag.getName()[0];
    return first == '?' || first == '!' || first == 0;
}

// A text collected character by character into a fixed buffer; characters past the limit are dropped.
template <int32_t Limit>
struct BoundedText {
    // One character more than the limit, for the terminating zero that every change keeps in
    // place.
    char chars[Limit + 1];
    int32_t length = 0;

    BoundedText() { chars[0] = 0; }
    void clear()
    {
        length = 0;
        chars[0] = 0;
    }
    void append(char c)
    {
        // A zero is skipped because it would end the text early for readers that use it as a C
        // string.
        if (length < Limit && c != 0) {
            chars[length++] = c;
            chars[length] = 0;
        }
    }
    void appendText(const char* text)
    {
        for (; *text != 0; ++text)
            append(*text);
    }
    void appendCodePoint(uint32_t cp)
    {
        // Encodes the code point as one to four UTF-8 bytes. For example 0x20AC takes the
        // three-byte branch: 0xE0 | 2 is E2, 0x80 | 2 is 82 and 0x80 | 0x2C is AC.
        if (cp < 0x80) {
            append(static_cast<char>(cp));
        } else if (cp < 0x800) {
            append(static_cast<char>(0xC0 | (cp >> 6)));
            append(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            append(static_cast<char>(0xE0 | (cp >> 12)));
            append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            append(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            append(static_cast<char>(0xF0 | (cp >> 18)));
            append(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            append(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
};

// Longest entity name kept between "&" and ";" ("#x10FFFF" is 8 characters).
constexpr int32_t kMaxEntityLength = 10;

// The character an entity stands for, appended to the value; false when it is not one the reader knows.
template <int32_t Limit>
bool decodeEntity(const BoundedText<kMaxEntityLength>& entity, BoundedText<Limit>& value)
{
    // Names are compared with case, so "AMP" is not known and is left for the caller to keep as
    // text.
    const char* e = entity.chars;
    if (std::strcmp(e, "amp") == 0)
        value.append('&');
    else if (std::strcmp(e, "lt") == 0)
        value.append('<');
    else if (std::strcmp(e, "gt") == 0)
        value.append('>');
    else if (std::strcmp(e, "quot") == 0)
        value.append('"');
    else if (std::strcmp(e, "apos") == 0)
        value.append('\'');
    else if (e[0] == '#') {
        // Digits start after "#x" for hexadecimal and after "#" for decimal: "#x41" and "#65" both
        // give 65, the letter A.
        const bool hex = e[1] == 'x' || e[1] == 'X';
        const char* digits = e + (hex ? 2 : 1);
        if (*digits == 0)
            return false;
        uint32_t cp = 0;
        for (const char* d = digits; *d != 0; ++d) {
            uint32_t digit;
            if (*d >= '0' && *d <= '9')
                digit = static_cast<uint32_t>(*d - '0');
            else if (hex && *d >= 'a' && *d <= 'f')
                digit = static_cast<uint32_t>(*d - 'a' + 10);
            else if (hex && *d >= 'A' && *d <= 'F')
                digit = static_cast<uint32_t>(*d - 'A' + 10);
            else
                return false;
            cp = cp * (hex ? 16u : 10u) + digit;
            // Checked after each digit, not once at the end: the value stays at or below 0x10FFFF
            // before the next multiplication, so a long run of digits cannot overflow 32 bits.
            if (cp > 0x10FFFF)
                return false;
        }
        // Zero would be dropped by the append, and the range D800 to DFFF holds UTF-16 surrogates,
        // which are not characters by themselves.
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        value.appendCodePoint(cp);
    } else
        return false;
    return true;
}

} // namespace

QDXmlData::QDXmlData()
{
    // When this allocation fails the pointer is null, which the other methods allow for; getText
    // then answers an empty text.
    text_ = new (std::nothrow) char[kInitialCapacity];
    if (text_ != nullptr) {
        text_[0] = 0;
        capacity_ = kInitialCapacity;
    }
}

QDXmlData::QDXmlData(const QDXmlData& other)
    : QDObject(other), childrenOutOfDate_(other.childrenOutOfDate_), nestingLevel_(other.nestingLevel_)
{
    const int32_t capacity = std::max(other.textLength_ + 1, kInitialCapacity);
    text_ = new (std::nothrow) char[capacity];
    if (text_ != nullptr) {
        capacity_ = capacity;
        if (other.textLength_ > 0)
            std::memcpy(text_, other.text_, static_cast<size_t>(other.textLength_));
        textLength_ = other.textLength_;
        text_[textLength_] = 0;
    } else {
        // A copy without text must not carry children that its text does not contain. Setting the
        // flag skips the copying below and makes the next query scan again.
        childrenOutOfDate_ = true;
    }
    // Children are copied as new elements, so that changing one in the copy leaves the source
    // alone. A list that is out of date is not worth copying, since the first query rebuilds it
    // from the text.
    if (!childrenOutOfDate_) {
        const int32_t count = other.children_.size();
        for (int32_t i = 0; i < count; ++i) {
            const QDSmartPtr<QDXmlElement>* child = other.children_.itemPtrAt(i);
            if (child != nullptr && *child)
                children_.append(QDSmartPtr<QDXmlElement>(new QDXmlElement(**child)));
        }
    }
}

QDXmlData::~QDXmlData()
{
    children_.clear();
    delete[] text_;
}

QDObject* QDXmlData::clone() const { return new QDXmlData(*this); }

const char* QDXmlData::getClassName() const { return "QDXmlData"; }

// Makes room for the count of further bytes plus the terminating zero. On false the buffer and its
// text are unchanged, so the caller can simply give up the append.
bool QDXmlData::reserveFor(int32_t count)
{
    const int64_t needed = static_cast<int64_t>(textLength_) + count + 1;
    if (needed <= capacity_)
        return true;
    // At least doubled, so a document built by many appends is copied a bounded number of times.
    const int64_t doubled = std::min<int64_t>(2 * static_cast<int64_t>(capacity_), INT32_MAX);
    // The largest of three sizes wins. With capacity 256, 200 bytes held, 100 to add and a step of
    // 128, the candidates are 384, 301 and 512, so 512 is allocated. The sums are 64-bit so that
    // they cannot overflow before the limit is checked.
    const int64_t capacity = std::max({static_cast<int64_t>(capacity_) + growStep_, needed, doubled});
    if (capacity > INT32_MAX)
        return false;
    char* grown = new (std::nothrow) char[static_cast<size_t>(capacity)];
    if (grown == nullptr)
        return false;
    if (textLength_ > 0)
        std::memcpy(grown, text_, static_cast<size_t>(textLength_));
    grown[textLength_] = 0;
    delete[] text_;
    text_ = grown;
    capacity_ = static_cast<int32_t>(capacity);
    return true;
}

void QDXmlData::appendChar(char c) { appendBytes(&c, 1); }

void QDXmlData::appendBytes(const char* bytes, int32_t count)
{
    if (bytes == nullptr || count <= 0)
        return;
    // Set before room is reserved, so a failed append costs no more than a rescan of the unchanged
    // text.
    childrenOutOfDate_ = true;
    if (!reserveFor(count))
        return;
    std::memmove(text_ + textLength_, bytes, static_cast<size_t>(count));
    textLength_ += count;
    text_[textLength_] = 0;
}

void QDXmlData::appendText(const char* text)
{
    // The length is capped before the cast, since a larger one could turn negative as a 32-bit
    // count and be ignored.
    if (text != nullptr)
        appendBytes(text, static_cast<int32_t>(std::min<size_t>(std::strlen(text), INT32_MAX - 1)));
}

void QDXmlData::appendString(const QDSmartPtr<QDString>& text)
{
    if (text)
        appendBytes(text->getText(), text->length());
}

// Adds to the text already held rather than replacing it.
void QDXmlData::loadText(const char* text)
{
    if (text == nullptr)
        return;
    const size_t length = std::min<size_t>(std::strlen(text), INT32_MAX - 1);
    // A step of the whole length plus the zero lets the buffer reach its final size in one
    // allocation. Afterwards the step drops to the minimum, not to a value set earlier.
    setGrowStep(static_cast<int32_t>(length) + 1);
    appendBytes(text, static_cast<int32_t>(length));
    setGrowStep(kMinGrowStep);
}

// Values below the minimum are raised to it, so callers may pass a content length of 0.
void QDXmlData::setGrowStep(int32_t bytes) { growStep_ = std::max(bytes, kMinGrowStep); }

void QDXmlData::appendElement(int32_t indentCount, const QDXmlElement& element)
{
    QDString line;
    for (int32_t i = 0; i < indentCount; ++i)
        line.appendText("\t");
    element.getTag().appendOpeningText(line);
    line.appendText("\n");
    appendBytes(line.getText(), line.length());

    setGrowStep(element.getTextLength());
    // The content goes in exactly as the element holds it; the indent applies only to the opening
    // and closing tags.
    appendBytes(element.getText(), element.getTextLength());

    QDString closing;
    for (int32_t i = 0; i < indentCount; ++i)
        closing.appendText("\t");
    closing.appendText("</");
    closing.appendText(element.getTagName());
    closing.appendText(">\n");
    appendBytes(closing.getText(), closing.length());
}

// Never null. The pointer is good only until the next append, which may move the text to a new
// buffer.
const char* QDXmlData::getText() const { return text_ != nullptr ? text_ : ""; }

void QDXmlData::updateChildren()
{
    if (childrenOutOfDate_)
        parseChildren();
}

int32_t QDXmlData::getChildCount()
{
    updateChildren();
    return children_.size();
}

QDSmartPtr<QDXmlElement> QDXmlData::getChild(int32_t index)
{
    updateChildren();
    // Tested here because reading a missing index from the vector would log an error.
    if (index < 0 || index >= children_.size())
        return {};
    return children_.itemAt(index);
}

// The index counts only children with this name: among a, b, a, asking for "a" with index 1 gives
// the third child. An empty pointer means there is no such child.
QDSmartPtr<QDXmlElement> QDXmlData::findChild(const char* name, int32_t index)
{
    updateChildren();
    if (name == nullptr || index < 0)
        return {};
    const int32_t count = children_.size();
    for (int32_t i = 0; i < count; ++i) {
        const QDSmartPtr<QDXmlElement>* child = children_.itemPtrAt(i);
        if (child != nullptr && *child && (*child)->hasTagName(name)) {
            if (index == 0)
                return *child;
            --index;
        }
    }
    return {};
}

QDSmartPtr<QDXmlElement> QDXmlData::findFirstChild(const char* name) { return findChild(name, 0); }

int32_t QDXmlData::countChildrenNamed(const char* name)
{
    updateChildren();
    if (name == nullptr)
        return 0;
    int32_t found = 0;
    const int32_t count = children_.size();
    for (int32_t i = 0; i < count; ++i) {
        const QDSmartPtr<QDXmlElement>* child = children_.itemPtrAt(i);
        if (child != nullptr && *child && (*child)->hasTagName(name))
            ++found;
    }
    return found;
}

void QDXmlData::parseChildren()
{
    // The list is rebuilt from the text alone, so changes made to an earlier child object are not
    // carried over.
    children_.clear();
    scanChildren();
    childrenOutOfDate_ = false;
}

// Writes the text anew from the parsed children, so loose text between them, declarations and
// comments are left out.
QDSmartPtr<QDString> QDXmlData::childrenToText()
{
    QDSmartPtr<QDString> result(new QDString());
    // This call also brings the list up to date, which the direct reads below depend on.
    const int32_t count = getChildCount();
    for (int32_t i = 0; i < count; ++i) {
        const QDSmartPtr<QDXmlElement>* child = children_.itemPtrAt(i);
        if (child != nullptr && *child)
            (*child)->appendTextForm(*result, 0);
    }
    return result;
}

// Reads one tag from the position, character by character, and answers the index of its ">", or 0
// when the text ends first; the tag then keeps what was read so far. For <a b="1"/> at position 0
// the name is a, the attribute b is added at the second quote, the "/" makes the tag self-closing
// and the answer is 9.
int32_t QDXmlData::parseTagAt(QDXmlTag& tag, int32_t position) const
{
    enum class State { start, kind, name, betweenAttributes, attributeName, toEquals, toQuote, value };

    tag.clear();
    if (text_ == nullptr || position < 0)
        return 0;

    State state = State::start;
    BoundedText<QDXmlTag::kMaxNameLength> attributeName;
    BoundedText<QDXmlTag::kMaxValueLength> value;
    BoundedText<kMaxEntityLength> entity;
    bool inEntity = false;
    char quote = '"';
    // A value opened by "/" in place of a quote (an old lenient form) still ends the tag at ">".
    bool slashOpened = false;

    for (int32_t i = position; i < textLength_; ++i) {
        const char c = text_[i];
        // Inside a quoted value ">" is ordinary text, so "x>y" does not cut the tag short.
        if (c == '>' && (state != State::value || slashOpened))
            return i;

        switch (state) {
        case State::start:
            // Lets the position stand on the "<" itself or on blanks before it.
            if (isBlank(c) || c == '<')
                break;
            state = State::kind;
            [[fallthrough]];
        case State::kind:
            state = State::name;
            if (c == '/') {
                tag.setKind(QDXmlTag::kClosing);
                break;
            }
            tag.setKind(QDXmlTag::kOpening);
            [[fallthrough]];
        case State::name:
            if (isBlank(c))
                state = State::betweenAttributes;
            else if (c == '/') {
                // "<a/>" closes itself; a "/" in a closing tag changes nothing.
                if (tag.getKind() == QDXmlTag::kOpening)
                    tag.setKind(QDXmlTag::kSelfClosing);
                state = State::betweenAttributes;
            } else
                tag.appendToName(c);
            break;
        case State::betweenAttributes:
            if (isBlank(c))
                break;
            if (c == '/') {
                if (tag.getKind() == QDXmlTag::kOpening)
                    tag.setKind(QDXmlTag::kSelfClosing);
                break;
            }
            // This character already belongs to the attribute's name, hence the fall into the next
            // case. An attribute is added only once its value is closed, so <a b> yields no
            // attribute.
            attributeName.clear();
            state = State::attributeName;
            [[fallthrough]];
        case State::attributeName:
            if (isBlank(c))
                state = State::toEquals;
            else if (c == '=')
                state = State::toQuote;
            else
                attributeName.append(c);
            break;
        case State::toEquals:
            if (c == '=')
                state = State::toQuote;
            break;
        case State::toQuote:
            // Blanks between "=" and the quote are skipped, so b = "1" reads like b="1".
            if (c == '"' || c == '\'' || c == '/') {
                slashOpened = c == '/';
                quote = slashOpened ? '"' : c;
                value.clear();
                inEntity = false;
                state = State::value;
            }
            break;
        case State::value:
            if (inEntity) {
                if (c == ';') {
                    inEntity = false;
                    // An unknown reference is put back as written: "&nbsp;" stays those six
                    // characters in the value.
                    if (!decodeEntity(entity, value)) {
                        value.append('&');
                        value.appendText(entity.chars);
                        value.append(';');
                    }
                    break;
                }
                // In "a&b" the closing quote is no name character, so "&b" goes into the value as
                // text and the quote then ends it. In "&&amp;" the second "&" ends the first
                // attempt and starts a new one, giving "&&".
                const bool nameChar =
                    (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#';
                if (nameChar && entity.length < kMaxEntityLength) {
                    entity.append(c);
                    break;
                }
                // Not a reference after all: the "&" and what followed it are plain text, and this
                // character is read as usual.
                inEntity = false;
                value.append('&');
                value.appendText(entity.chars);
            }
            // Only the kind of quote that opened the value closes it, so an apostrophe may stand
            // inside double quotes.
            if (c == quote) {
                tag.addAttribute(attributeName.chars, value.chars);
                slashOpened = false;
                state = State::betweenAttributes;
            } else if (c == '&') {
                inEntity = true;
                entity.clear();
            } else
                value.append(c);
            break;
        }
    }
    return 0;
}

// Collects the top-level elements of the text. At most one child is open at a time; it joins the
// list when its closing tag is found or the text runs out, so the list keeps document order.
void QDXmlData::scanChildren()
{
    // Elements at the nesting limit keep their text but report no children, which bounds the depth
    // of any walk down the tree.
    if (nestingLevel_ >= kMaxNesting || text_ == nullptr)
        return;

    QDSmartPtr<QDXmlElement> child;
    int32_t contentStart = 0;
    int32_t depth = 0;
    int32_t i = 0;
    while (i < textLength_) {
        if (text_[i] != '<') {
            ++i;
            continue;
        }
        QDXmlTag tag;
        const int32_t end = parseTagAt(tag, i);
        const bool declaration = isMarkupDeclaration(tag);
        if (end == 0) {
            // The text ends inside this tag: an opening tag still gives its child, without text; an open
            // child takes the rest of the text.
            if (!child && !declaration && tag.getKind() == QDXmlTag::kOpening) {
                QDSmartPtr<QDXmlElement> last(new QDXmlElement(tag));
                last->nestingLevel_ = nestingLevel_ + 1;
                children_.append(last);
            }
            break;
        }
        if (!child) {
            if (!declaration && tag.getKind() == QDXmlTag::kOpening) {
                child.reset(new QDXmlElement(tag));
                child->nestingLevel_ = nestingLevel_ + 1;
                // The content starts right after the ">" of the opening tag, which itself counts
                // as the first level.
                contentStart = end + 1;
                depth = 1;
            } else if (!declaration && tag.getKind() == QDXmlTag::kSelfClosing) {
                QDSmartPtr<QDXmlElement> empty(new QDXmlElement(tag));
                empty->nestingLevel_ = nestingLevel_ + 1;
                children_.append(empty);
            }
            // Closing tags and declarations outside a child are ignored.
        } else {
            // The kind's number is used as the change in depth, so an opening kind must be
            // positive and a closing one negative. In <a><a></a></a> the depth runs 1, 2, 1, 0,
            // and only the last tag closes the outer child.
            if (!declaration)
                depth += tag.getKind();
            // The name must match as well. In <a></b></a> the stray </b> brings the depth to 0 but
            // does not end the child; </a> then does, and </b> stays in its content.
            if (depth <= 0 && std::strcmp(tag.getName(), child->getTagName()) == 0) {
                // Sizes the child's buffer for its whole content at once.
                child->setGrowStep(i - contentStart);
                child->appendBytes(text_ + contentStart, i - contentStart);
                children_.append(child);
                // Empties the variable so that the next tag is read as a sibling and the code
                // after the loop does not add this child twice.
                child.release();
                depth = 0;
            }
        }
        // Going on behind the whole tag keeps a "<" inside an attribute value from being taken for
        // a new tag.
        i = end + 1;
    }
    // A child whose closing tag never came: "<a>xy" gives a child a with the text "xy".
    if (child) {
        child->setGrowStep(textLength_ - contentStart);
        child->appendBytes(text_ + contentStart, textLength_ - contentStart);
        children_.append(child);
    }
}

} // namespace quendra

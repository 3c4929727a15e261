// Fuzz target for the XML reader: any bytes parse into a tree without a crash, every attribute reads,
// and the tree written with `toText` parses back into the same tree (names and attributes at every level).
#include "QDXmlElement.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quendra;

namespace {

void dump(QDXmlData& data, std::string& out)
{
    const int32_t count = data.getChildCount();
    for (int32_t i = 0; i < count; ++i) {
        QDSmartPtr<QDXmlElement> child = data.getChild(i);
        if (!child)
            std::abort();
        out += '<';
        out += child->getTagName();
        const QDXmlTag& tag = child->getTag();
        for (int32_t a = 0; a < tag.getAttributeCount(); ++a) {
            out += ' ';
            out += tag.getAttributeNameAt(a);
            out += '=';
            out += tag.getAttributeValueAt(a);
            out += '\x01';
        }
        // The typed readers must answer for any value.
        if (tag.getAttributeCount() > 0) {
            const char* name = tag.getAttributeNameAt(0);
            (void)child->getIntAttribute(name);
            (void)child->getByteAttribute(name);
            (void)child->getBoolAttribute(name);
            (void)child->getAttribute(name);
        }
        out += '>';
        dump(*child, out);
        out += "</>";
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    QDXmlElement document(text.c_str());
    std::string tree;
    dump(document, tree);

    // A copy made after parsing copies the parsed children.
    QDXmlElement copy(document);
    std::string copied;
    dump(copy, copied);
    if (copied != tree)
        std::abort();

    const QDSmartPtr<QDString> written = document.childrenToText();
    QDXmlElement reread(written->getText() != nullptr ? written->getText() : "");
    std::string rereadTree;
    dump(reread, rereadTree);
    if (rereadTree != tree)
        std::abort();

    // The tab writer with raw content must not fail either.
    QDXmlData tabs;
    if (document.getChildCount() > 0)
        tabs.appendElement(1, *document.getChild(0));
    (void)tabs.getChildCount();
    return 0;
}

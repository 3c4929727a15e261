// The XML reader and writers: a table of documents and the element trees they parse into, typed
// attributes, write -> read round trips of awkward text, and every written document checked by xmllint.
#include "QDXmlElement.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace quendra;

namespace {

// The tree under an element as text: name[attr=value,...]{children}, siblings separated by blanks.
std::string dumpChildren(QDXmlData& data)
{
    std::string out;
    for (int32_t i = 0; i < data.getChildCount(); ++i) {
        QDSmartPtr<QDXmlElement> child = data.getChild(i);
        // The blank goes before each child but the first, so a childless element gives an empty
        // string and expected trees need no trailing blank.
        if (i > 0)
            out += " ";
        out += child->getTagName();
        const QDXmlTag& tag = child->getTag();
        // Brackets appear only when there are attributes: a bare element gives b{}, while one with
        // an empty value gives a[x=]{}.
        if (tag.getAttributeCount() > 0) {
            out += "[";
            for (int32_t a = 0; a < tag.getAttributeCount(); ++a) {
                if (a > 0)
                    out += ',';
                out += tag.getAttributeNameAt(a);
                out += '=';
                out += tag.getAttributeValueAt(a);
            }
            out += "]";
        }
        // Braces are written even without children. Names and values go in unescaped, so the dump
        // is for comparing trees and cannot be parsed back reliably.
        out += '{';
        out += dumpChildren(*child);
        out += '}';
    }
    return out;
}

// One row of the parse table. The first field also becomes the test's name, and the tree is in the
// format of dumpChildren.
struct ParseCase {
    const char* what;
    std::string document;
    std::string tree;
};

// Seven characters over the 63 that the long-name row expects to remain. It must stay above the
// table, because objects in one source file are initialised in order and the table's rows copy it.
const std::string kLongName(70, 'n');

// Malformed input has a fixed result too. For example, in <a></a><b x="1 the text ends inside the
// second tag, so b appears but its unfinished attribute does not. The reference &#xe9; must come
// out as the two UTF-8 bytes C3 A9.
const ParseCase kParseCases[] = {
    {"declaration then one element", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root a=\"1\">\n</root>\n",
     "root[a=1]{}"},
    {"same-name siblings", "<item n=\"1\"></item>\n<item n=\"2\"></item>", "item[n=1]{} item[n=2]{}"},
    {"nested element named like its parent", "<a><a x=\"in\"></a><b></b></a><c></c>", "a{a[x=in]{} b{}} c{}"},
    {"deeper nesting", "<a>\n\t<b>\n\t\t<c k=\"v\">\n\t\t</c>\n\t</b>\n</a>", "a{b{c[k=v]{}}}"},
    {"self-closing with a blank", "<a />\n<b/>", "a{} b{}"},
    {"self-closing with attributes", "<a x=\"1\"/><b y=\"2\" /><c></c>", "a[x=1]{} b[y=2]{} c{}"},
    {"self-closing child inside an element", "<a><b/><b /></a>", "a{b{} b{}}"},
    {"attributes across lines and tabs", "<a\n\tx=\"1\"\n\ty = \"2\"\n></a>", "a[x=1,y=2]{}"},
    {"single-quoted value", "<a x='say \"hi\"'></a>", "a[x=say \"hi\"]{}"},
    {"empty value", "<a x=\"\"></a>", "a[x=]{}"},
    {"escapes and character references", "<a v=\"&lt;&amp;&gt;&quot;&apos;&#65;&#x42;&#xe9;&#10;\"></a>",
     "a[v=<&>\"'AB\xC3\xA9\n]{}"},
    {"unknown and broken references stay as text", "<a v=\"&foo; & x &#xZZ; &#0; &&amp;\"></a>",
     "a[v=&foo; & x &#xZZ; &#0; &&]{}"},
    {"a > inside a quoted value", "<a v=\"1>2\" w=\"3\"></a>", "a[v=1>2,w=3]{}"},
    {"comment and doctype are not elements", "<!DOCTYPE x><!-- note --><a></a>", "a{}"},
    {"tags without a name are not elements", "<></>< /><a><></a>", "a{}"},
    {"text content is not an element", "<a>hello<b></b>world</a>", "a{b{}}"},
    {"missing closing tag takes the rest", "<a><b></b>", "a{b{}}"},
    {"stray closing tag before an element", "</x><a></a>", "a{}"},
    {"text ending inside an opening tag", "<a></a><b x=\"1", "a{} b{}"},
    {"a slash in a closing tag does not make an element", "<a></</a></a/><b/>", "a{} b{}"},
    {"mismatched closing tag inside an element", "<a><b></c></a><d></d>", "a{b{}} d{}"},
    {"empty document", "", ""},
    {"long name is cut to 63 characters", "<" + kLongName + "></" + kLongName + "><z></z>",
     std::string(63, 'n') + "{} z{}"},
    {"long value is cut to 4095 characters", "<a v=\"" + std::string(5000, 'x') + "\"></a>",
     "a[v=" + std::string(4095, 'x') + "]{}"},
};

class QDXmlParse : public testing::TestWithParam<ParseCase> {};

// The element made from text stands for the document itself and has no tag in the dump; the
// top-level elements are its children.
TEST_P(QDXmlParse, DocumentGivesTree)
{
    QDXmlElement document(GetParam().document.c_str());
    EXPECT_EQ(dumpChildren(document), GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(Documents, QDXmlParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so two rows must not differ in punctuation alone.
                             // "self-closing with a blank" becomes self_closing_with_a_blank.
                             std::string name;
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             for (const char* p = info.param.what; *p != 0; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(QDXmlElement, ChildrenAreFoundByNameAndKeepTheirRawText)
{
    QDXmlElement document("<item n=\"1\"></item><other/><item n=\"2\"><sub/></item>");
    EXPECT_EQ(document.countChildrenNamed("item"), 2);
    // The index counts only children of that name: item 1 is the third child of the document,
    // after the other element.
    EXPECT_EQ(document.findChild("item", 1)->getIntAttribute("n"), 2);
    EXPECT_EQ(document.findFirstChild("item")->getIntAttribute("n"), 1);
    // An index past the end, a negative index or an unknown name gives an empty pointer. With two
    // items and three children, 2 and 3 are the first indices out of range.
    EXPECT_TRUE(document.findChild("item", 2).isEmpty());
    EXPECT_TRUE(document.findFirstChild("missing").isEmpty());
    EXPECT_TRUE(document.getChild(3).isEmpty());
    EXPECT_TRUE(document.getChild(-1).isEmpty());
    // The text of an element is its inner markup as written, not the text form of its parsed
    // children.
    EXPECT_STREQ(document.findChild("item", 1)->getText(), "<sub/>");
    EXPECT_EQ(document.findFirstChild("other")->getTextLength(), 0);
}

TEST(QDXmlElement, TypedAttributes)
{
    QDXmlElement element;
    element.setTagName("colour");
    element.setIntAttribute("neg", -5);
    element.setAttribute("plus", "+5");
    element.setAttribute("blank", "5 ");
    // The lowest value is the edge case for conversion both ways, since its magnitude, 2147483648,
    // does not fit a positive int32_t.
    element.setLongAttribute("min", INT32_MIN);
    element.setByteAttribute("byte", 200);
    element.setIntAttribute("big", 300);
    element.setIntAttribute("color_id", 0x1019);
    element.setBoolAttribute("flag", true);
    element.setBoolAttribute("flag", false); // a second pair; readers find the first
    element.setAttribute("word", "true");

    EXPECT_STREQ(element.getAttribute("neg")->getText(), "-5");
    EXPECT_EQ(element.getIntAttribute("neg"), -5);
    // A leading plus or a trailing blank makes the whole number unreadable, which gives 0; an
    // attribute that is absent gives -1 instead.
    EXPECT_EQ(element.getIntAttribute("plus"), 0);
    EXPECT_EQ(element.getIntAttribute("blank"), 0);
    EXPECT_EQ(element.getIntAttribute("missing"), -1);
    EXPECT_STREQ(element.getAttribute("min")->getText(), "-2147483648");
    EXPECT_EQ(element.getIntAttribute("min"), INT32_MIN);
    EXPECT_EQ(element.getByteAttribute("byte"), 200);
    // Only the low eight bits remain: 300 - 256 = 44. In the same way, the -1 of a missing
    // attribute corresponds to 255.
    EXPECT_EQ(element.getByteAttribute("big"), 44);
    EXPECT_EQ(element.getByteAttribute("missing"), 255);
    EXPECT_EQ(element.getColorIdAttribute(), 0x1019);
    EXPECT_TRUE(element.getBoolAttribute("flag"));
    EXPECT_TRUE(element.hasTrueAttribute("flag"));
    // Setting a name again adds a pair instead of replacing the first. The two flags sit at
    // indices 7 and 8, ten pairs exist in all, and so index 10 is the first one out of range.
    EXPECT_STREQ(element.getAttributeValueAt(8)->getText(), "QD_FALSE");
    EXPECT_TRUE(element.getAttributeValueAt(10).isEmpty());
    // Booleans have their own written words, so the plain word "true" does not count as true.
    EXPECT_FALSE(element.getBoolAttribute("word"));
    EXPECT_FALSE(element.getBoolAttribute("missing"));
    EXPECT_TRUE(element.getAttribute("missing").isEmpty());
    EXPECT_STREQ(element.getAttributeNameAt(0)->getText(), "neg");
    EXPECT_TRUE(element.getAttributeNameAt(11).isEmpty());

    QDXmlElement plain;
    plain.setTagName("x");
    EXPECT_EQ(plain.getColorIdAttribute(), -1);
    element.setTagName("renamed");
    EXPECT_STREQ(element.getTagName(), "renamed");
    EXPECT_EQ(element.getTag().getAttributeCount(), 0) << "a new tag drops the attributes";
}

// A tree with text that needs escaping: quotes, ampersands, angle brackets, line breaks, non-ASCII.
QDXmlElement makeAwkwardTree()
{
    QDXmlElement root;
    root.setTagName("xml_wrapper");
    root.setAttribute("path", "C:\\Sounds\\\"Best\" & <new>.qd_preset");
    // Holds UTF-8 sequences of two, three and four bytes.
    root.setAttribute("name", "Caf\xC3\xA9 \xE2\x99\xAB \xF0\x9F\x8E\xB9 \xE6\x97\xA5\xE6\x9C\xAC");
    root.setAttribute("lines", "one\ntwo\tthree\r");
    root.setAttribute("apos", "it's");
    root.setBoolAttribute("on", true);

    QDXmlElement inner;
    inner.setTagName("renderer_display_midi_map");
    inner.setIntAttribute("channel", -1);
    QDXmlElement leaf;
    leaf.setTagName("map");
    // The value itself contains the characters &amp;, so its ampersand must be escaped once more
    // on writing, or reading would shorten it to a single &.
    leaf.setAttribute("label", "a=\"b\" c='d' &amp;");
    // Children are appended before their parent is, because appending writes an element out as
    // text at that moment; later changes to it would not reach the parent.
    inner.appendElement(1, leaf);
    inner.appendElement(1, leaf);
    root.appendElement(0, inner);
    return root;
}

TEST(QDXmlElement, ToTextThenParseGivesTheSameTree)
{
    QDXmlElement root = makeAwkwardTree();
    const QDSmartPtr<QDString> text = root.toText(0);
    QDXmlElement parsed(text->getText());
    ASSERT_EQ(parsed.getChildCount(), 1);

    // Parsing puts the root one level below the document, so the original is wrapped once to bring
    // both dumps to the same level.
    QDXmlElement wrapper;
    wrapper.appendElement(0, root);
    EXPECT_EQ(dumpChildren(parsed), dumpChildren(wrapper));
    // Both dumps have been through the writer and the parser, so a loss common to both would go
    // unnoticed there. These checks compare with the original strings.
    EXPECT_STREQ(parsed.getChild(0)->getAttribute("path")->getText(), "C:\\Sounds\\\"Best\" & <new>.qd_preset");
    EXPECT_STREQ(parsed.getChild(0)->getAttribute("lines")->getText(), "one\ntwo\tthree\r");
    EXPECT_STREQ(parsed.findFirstChild("xml_wrapper")
                     ->findFirstChild("renderer_display_midi_map")
                     ->findChild("map", 1)
                     ->getAttribute("label")
                     ->getText(),
                 "a=\"b\" c='d' &amp;");

    // Levels indent by four blanks.
    const std::string written = text->getText();
    EXPECT_NE(written.find("\n    <renderer_display_midi_map channel=\"-1\">\n        <map "), std::string::npos);
}

TEST(QDXmlElement, AppendElementWritesTabsAndTheRawContent)
{
    QDXmlElement leaf;
    leaf.setTagName("leaf");
    leaf.setAttribute("q", "\"");
    QDXmlElement inner;
    inner.setTagName("inner");
    inner.appendElement(1, leaf);
    QDXmlData out;
    // Only the tags of the appended element get the two tabs. The leaf keeps the single tab it
    // received when it was appended to inner, because existing content is copied without new
    // indentation.
    out.appendElement(2, inner);
    EXPECT_STREQ(out.getText(), "\t\t<inner>\n\t<leaf q=\"&quot;\">\n\t</leaf>\n\t\t</inner>\n");
}

TEST(QDXmlElement, ManyAppendedElementsMoveTheTextFewTimes)
{
    // 4000 small elements, as a colour map or a MIDI map writes them: a buffer grown by a fixed step
    // would be copied thousands of times.
    QDXmlElement map(QDXmlTag("map"));
    const char* buffer = nullptr;
    int moves = 0;
    for (int32_t i = 0; i < 4000; ++i) {
        QDXmlElement entry(QDXmlTag("entry"));
        entry.setIntAttribute("index", i);
        map.appendElement(1, entry);
        // The address is only compared, never read through. The first append counts as a move from
        // null, while growth in place does not count.
        if (map.getText() != buffer) {
            buffer = map.getText();
            ++moves;
        }
    }
    EXPECT_EQ(map.getChildCount(), 4000);
    EXPECT_STREQ(map.getChild(3999)->getAttribute("index")->getText(), "3999");
    // The text comes to about 127,000 bytes. Doubling from a single byte would reach that in 17
    // moves, so 24 leaves room for other growth factors but not for fixed steps.
    EXPECT_LE(moves, 24);
}

TEST(QDXmlElement, AppendingMakesTheChildrenOutOfDate)
{
    QDXmlElement document("<a></a>");
    QDSmartPtr<QDXmlElement> first = document.getChild(0);
    first->setAttribute("seen", "1");
    EXPECT_NE(std::string(document.childrenToText()->getText()).find("seen"), std::string::npos)
        << "changes to a child show in the parent's text form";
    // Changing the raw text discards the parsed children. They are read again from that text,
    // which never contained the attribute set on the child object, so that change is lost.
    document.appendText("<b></b>");
    EXPECT_EQ(document.getChildCount(), 2);
    // The pointer still held in first keeps the old child alive, so a new child cannot reuse its
    // address and the comparison is meaningful.
    EXPECT_NE(document.getChild(0).get(), first.get());
    EXPECT_EQ(std::string(document.childrenToText()->getText()).find("seen"), std::string::npos);
}

TEST(QDXmlElement, CopyAndCloneAreIndependent)
{
    QDXmlElement document("<a x=\"1\"><b/></a>");
    // Counting the children makes sure they are parsed before the copy is taken, so the copy is
    // made from an element that already holds child objects.
    ASSERT_EQ(document.getChildCount(), 1);
    QDXmlElement copy(document);
    EXPECT_EQ(dumpChildren(copy), dumpChildren(document));
    EXPECT_NE(copy.getChild(0).get(), document.getChild(0).get());
    // The caller owns the clone, hence the unique_ptr. It comes back as the base type, so reading
    // its children needs a cast.
    std::unique_ptr<QDObject> clone(document.clone());
    EXPECT_STREQ(clone->getClassName(), "QDXmlElement");
    EXPECT_EQ(clone->getClassId(), 0xC00014u);
    EXPECT_EQ(dumpChildren(*dynamic_cast<QDXmlElement*>(clone.get())), "a[x=1]{b{}}");
}

TEST(QDXmlElement, DeepNestingStopsAtTheLimit)
{
    std::string text;
    // No tag is closed, and a missing closing tag takes the rest of the text, so each element
    // nests in the one before.
    for (int i = 0; i < 1000; ++i)
        text += "<a>";
    QDXmlElement document(text.c_str());
    int depth = 0;
    QDSmartPtr<QDXmlElement> node = document.getChild(0);
    while (node) {
        ++depth;
        node = node->getChild(0);
    }
    // At the limit getChild gives an empty pointer, which ends the walk. The limit must stay below
    // 1000 for this check to mean anything.
    EXPECT_EQ(depth, QDXmlData::kMaxNesting);
    EXPECT_GT(document.childrenToText()->length(), 0);
}

// Runs xmllint on the text; skipped when xmllint is not installed.
void expectXmllintAccepts(const std::string& text, const char* what)
{
    // The skip returns from this helper only; the calling test continues with its next statement.
    if (std::system("command -v xmllint > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint is not installed";
    // The process id keeps test programs running at the same time apart; calls within one process
    // reuse the name in turn.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qd_xml_" + std::to_string(getpid()) + ".xml");
    {
        // The inner scope closes the file, and so flushes it, before xmllint reads it. Binary mode
        // keeps line breaks exactly as written.
        std::ofstream file(path, std::ios::binary);
        file << text;
    }
    const std::string command = "xmllint --noout '" + path.string() + "' 2>&1";
    // A failed expectation does not return, so the temporary file is still removed.
    EXPECT_EQ(std::system(command.c_str()), 0) << what << ":\n" << text;
    std::filesystem::remove(path);
}

TEST(QDXmlElement, XmllintAcceptsEveryWrittenDocument)
{
    QDXmlElement root = makeAwkwardTree();
    // The text form of a whole tree.
    expectXmllintAccepts(root.toText(0)->getText(), "toText");
    // A document written the way the system writes files: the children of a wrapper.
    QDXmlElement wrapper;
    wrapper.setTagName("xml_wrapper");
    // The wrapper gets exactly one child, because its own tag is not written below and a
    // well-formed document needs a single root element.
    wrapper.appendElement(0, root);
    expectXmllintAccepts(wrapper.childrenToText()->getText(), "childrenToText");
    // The tab form with raw content, as appended.
    QDXmlData tabs;
    tabs.appendElement(0, root);
    expectXmllintAccepts(tabs.getText(), "appendElement");
    // Reading a written document and writing it again gives a document as good.
    QDXmlElement reread(root.toText(0)->getText());
    // The parsed document has no tag of its own, so its children are written instead of the
    // element itself.
    expectXmllintAccepts(reread.childrenToText()->getText(), "re-written");
}

} // namespace

// The text check in front of JUCE's XML parser: what we and other tools write passes, everything that parser
// could expand, loop on, recurse into or misread is refused.

#include "patchtext/XmlTextCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One input for the check, paired with a label that the loops print beside a failed expectation so
// the report names the case that broke.
struct Case
{
    const char* what;
    std::string text;
};

// Elements nested to the given level inside a root, each level written as `open`.
std::string nestedTo(int levels, const std::string& open)
{
    // The root counts as level 1, so each loop runs levels - 1 times; nestedTo(3, "<a>") gives
    // "<PATCH><a><a></a></a></PATCH>". The closers are always "</a>", so an `open` that carries
    // extra text after its "<a" changes only what lies between the real tags, not how many levels
    // there are.
    std::string text = "<PATCH>";
    for (int level = 2; level <= levels; ++level)
        text += open;
    for (int level = 2; level <= levels; ++level)
        text += "</a>";
    return text + "</PATCH>";
}

std::string withInnermost(std::string nested, const std::string& element)
{
    // The first "</" is the first closer, right after the last opener, so `element` lands at the
    // innermost level and adds one level of its own. With the plain "<a>" openers used here no
    // "</" comes earlier: nestedTo(maxNesting - 1) plus "<b/>" puts the empty leaf exactly at
    // maxNesting.
    return nested.insert(nested.find("</"), element);
}

// Plain concatenation; zero times gives an empty string.
std::string repeated(const std::string& piece, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Short names for the limits, so the boundary cases below read as limit, limit - 1 and limit + 1.
constexpr size_t referencesPerValue = xmlcheck::maxReferencesPerValue;
constexpr size_t nodes = xmlcheck::maxNodes;

} // namespace

TEST(XmlTextCheck, WellFormedPatchesAndStatesPass)
{
    // Each limit is reached exactly here and passed by one in the test that follows. The root is a
    // node, so nodes - 1 empty elements fit, and each "<a/>x" costs two nodes, so (nodes - 1) / 2
    // of them fit. A decimal reference of 12 digits (10 zeros plus "65") and a hexadecimal one of
    // 8 digits (6 zeros plus "41") pass, while 13 and 9 digits are refused. The bound on
    // references holds per attribute value: 10000 of them in text pass.
    const std::vector<Case> cases = {
        {"as JUCE writes a file",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PATCH version=\"1\">\r\n  <MODULE id=\"0\" "
         "type=\"output\" x=\"0\" row=\"0\"/>\r\n</PATCH>\r\n"},
        {"as JUCE writes a state",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <SURRGARTEN editorWidth=\"0\"><PARAM id=\"volume\" "
         "value=\"0.0\"/><PATCH version=\"1\"><MODULE id=\"0\"><PARAM id=\"a\" value=\"1\"/></MODULE>"
         "</PATCH></SURRGARTEN>"},
        {"predefined entities in any case", "<PATCH a=\"&lt;&gt;&amp;&quot;&apos;\">&AMP;&Lt;</PATCH>"},
        {"numeric references", "<PATCH a=\"&#1;&#9;&#228;&#xE4;&#X1F600;&#1114111;&#xD7FF;&#xE000;&#x10FFFF;\"/>"},
        {"markup characters where they are text", "<PATCH a=\"/>\" b='a>' c='\"'>/> ]]> --></PATCH>"},
        {"comments everywhere", "<!-- a --><PATCH><!-- <a><a> --><MODULE/><!----></PATCH>\n<!-- <? -->"},
        {"a CDATA section", "<PATCH><![CDATA[<a><a><?x?><!DOCTYPE]]>t</PATCH>"},
        {"instructions before the root", "<?xml version=\"1.0\"?><?style x?><PATCH/>"},
        {"white space inside tags", "<PATCH\n\tversion = '1'\r\n><MODULE id=\"1\"x=\"2\" /></PATCH >"},
        {"UTF-8 beyond ASCII", "<Gr\xc3\xb6\xc3\x9f"
                               "e \xc3\xa4=\"\xe2\x82\xac \xf0\x9f\x8e\xb9 \xf4\x8f\xbf\xbf\"/>"},
        {"a closing tag of another name", "<patch></PATCH>"},
        {"nesting up to the limit", nestedTo(xmlcheck::maxNesting, "<a>")},
        {"nesting up to the limit with an empty leaf",
         withInnermost(nestedTo(xmlcheck::maxNesting - 1, "<a>"), "<b/>")},
        {"the longest references JUCE reads",
         "<PATCH a=\"&#" + std::string(10, '0') + "65;&#x" + std::string(6, '0') + "41;\"/>"},
        {"as many references in a value as may be", "<PATCH a=\"" + repeated("&amp;", referencesPerValue) + "\"/>"},
        {"as many in each of many values",
         "<PATCH" + repeated(" a=\"" + repeated("&#65;", referencesPerValue) + "\"", 3) + "/>"},
        {"references in text beyond any value's bound", "<PATCH>" + repeated("&amp;", 10000) + "</PATCH>"},
        {"as many elements as may be", "<PATCH>" + repeated("<a/>", nodes - 1) + "</PATCH>"},
        {"as many elements and runs of text as may be", "<PATCH>" + repeated("<a/>x", (nodes - 1) / 2) + "</PATCH>"},
    };
    // Every case must pass; the streamed label is printed only when one does not.
    for (const auto& c : cases)
        EXPECT_TRUE(xmlcheck::xmlTextIsSafe(c.text)) << c.what;
}

// Most refused inputs differ from a passing case in a single detail, so each one pins down one
// rule of the check.
TEST(XmlTextCheck, RefusesWhatTheParserCouldMisread)
{
    // The explicit length keeps embedded NUL bytes; built from a bare const char*, the string
    // would end at the first NUL and the case would test nothing.
    const auto bytes = [](const char* text, size_t length) { return std::string(text, length); };
    const int tooDeep = xmlcheck::maxNesting + 1;

    // In the hidden-nesting cases each opener carries "/>" as text, "/>" inside a quoted value, or
    // "</a>" inside a comment. Each level is still really open, so the depth must be counted from
    // real tags only. The numeric-reference case sits in a child element, so the per-value bound
    // holds below the root too.
    const std::vector<Case> cases = {
        {"nothing", ""},
        {"white space only", " \r\n"},
        {"a document type", "<!DOCTYPE PATCH><PATCH/>"},
        {"a document type in lower case", "<!doctype PATCH><PATCH/>"},
        {"a document type after a comment", "<!-- x --><!DOCTYPE PATCH [<!ENTITY a \"b\">]><PATCH/>"},
        {"an entity declaration inside", "<PATCH><!ENTITY a \"b\"></PATCH>"},
        {"a document type after the root", "<PATCH/><!DOCTYPE PATCH>"},
        {"an undeclared entity in a value", "<PATCH a=\"&lol;\"/>"},
        {"an undeclared entity in text", "<PATCH>&lol;</PATCH>"},
        {"an entity that looks like markup", "<PATCH>&<a>;</PATCH>"},
        {"an ampersand alone", "<PATCH a=\"R&B\"/>"},
        {"an unterminated reference", "<PATCH a=\"&amp\"/>"},
        {"a reference without digits", "<PATCH a=\"&#;&#x;\"/>"},
        {"a reference to NUL", "<PATCH a=\"&#0;\"/>"},
        {"a reference to a surrogate", "<PATCH a=\"&#xD800;\"/>"},
        {"a reference beyond U+10FFFF", "<PATCH a=\"&#x110000;\"/>"},
        {"a decimal reference too long", "<PATCH a=\"&#" + std::string(11, '0') + "65;\"/>"},
        {"a hexadecimal reference too long", "<PATCH a=\"&#x" + std::string(7, '0') + "41;\"/>"},
        {"a reference with a stray letter", "<PATCH a=\"&#6a;\"/>"},
        {"a hexadecimal reference unterminated before the quote", "<PATCH a=\"&#x41\"/>"},
        {"an instruction followed by text", "<PATCH><?x?>t</PATCH>"},
        {"an instruction alone inside", "<PATCH><?x?></PATCH>"},
        {"an instruction after the root", "<PATCH/><?x?>"},
        {"a bracket in a value", "<PATCH a=\"<b>\"/>"},
        {"an unquoted value", "<PATCH a=1/>"},
        {"an attribute without value", "<PATCH a/>"},
        {"a value quoted after white space that is not ASCII", "<PATCH a=\xc2\xa0\"1\"/>"},
        {"a space after the bracket", "< PATCH/>"},
        {"a closing tag without name", "<PATCH></>"},
        {"a closing tag with more in it", "<PATCH></PATCH x>"},
        {"an unterminated comment", "<PATCH><!-- </PATCH>"},
        {"an unterminated CDATA section", "<PATCH><![CDATA[ </PATCH>"},
        {"an unterminated instruction", "<?xml <PATCH/>"},
        {"an unterminated value", "<PATCH a=\"/>"},
        {"an unclosed root", "<PATCH><MODULE/>"},
        {"text before the root", "x<PATCH/>"},
        {"text after the root", "<PATCH/>x"},
        {"a second root", "<PATCH/><PATCH/>"},
        {"nesting beyond the limit", nestedTo(tooDeep, "<a>")},
        {"nesting beyond the limit with an empty leaf", withInnermost(nestedTo(xmlcheck::maxNesting, "<a>"), "<b/>")},
        {"nesting hidden behind text", nestedTo(tooDeep, "<a>/>")},
        {"nesting hidden behind attribute values", nestedTo(tooDeep, "<a x=\"/>\">")},
        {"nesting hidden behind comments", nestedTo(tooDeep, "<a><!--</a>-->")},
        {"a NUL byte", bytes("<PATCH/>\0", 9)},
        {"a NUL byte inside", bytes("<PATCH a=\"\0\"/>", 14)},
        {"an overlong form", "<PATCH a=\"\xc0\xaf\"/>"},
        {"an overlong bracket", "<PATCH>\xc0\xbc"
                                "a></PATCH>"},
        {"an overlong three-byte form", "<PATCH a=\"\xe0\x80\xaf\"/>"},
        {"an overlong four-byte form", "<PATCH a=\"\xf0\x80\x80\xaf\"/>"},
        {"a surrogate", "<PATCH a=\"\xed\xa0\x80\"/>"},
        {"beyond U+10FFFF", "<PATCH a=\"\xf4\x90\x80\x80\"/>"},
        {"a lead byte that never starts a character", "<PATCH a=\"\xf8\x88\x80\x80\x80\"/>"},
        {"a lone continuation byte", "<PATCH a=\"\x80\"/>"},
        {"a sequence cut short", "<PATCH a=\"\xc3(\"/>"},
        {"a sequence cut by the end", "<PATCH/>\xe2\x82"},
        {"a reference more in a value than may be", "<PATCH a=\"" + repeated("&amp;", referencesPerValue + 1) + "\"/>"},
        {"a numeric reference more in a value than may be",
         "<PATCH><a b=\"" + repeated("x&#128512;", referencesPerValue + 1) + "\"/></PATCH>"},
        {"an element more than may be", "<PATCH>" + repeated("<a/>", nodes) + "</PATCH>"},
        {"a CDATA section more than may be", "<PATCH>" + repeated("<![CDATA[]]>", nodes) + "</PATCH>"},
        {"a run of text more than may be", "<PATCH>" + repeated("<a/>x", nodes / 2) + "</PATCH>"},
    };
    // Every case must be refused.
    for (const auto& c : cases)
        EXPECT_FALSE(xmlcheck::xmlTextIsSafe(c.text)) << c.what;
}

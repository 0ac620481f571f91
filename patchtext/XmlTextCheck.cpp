#include "patchtext/XmlTextCheck.h"

#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace xmlcheck
{
namespace
{

// Shortest forms only, no surrogates, nothing beyond U+10FFFF and no NUL. JUCE's decoder reads an overlong
// form as the ASCII character it spells (0xC0 0xBC is '<'), which would slip markup past the scan below,
// and it cuts the text at a NUL, which would hide whatever follows from this check.
bool isStrictUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t following = 0;
        unsigned char secondLow = 0x80; // the second byte's range rules out overlong forms and surrogates
        unsigned char secondHigh = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            following = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            following = 2;
            secondLow = lead == 0xe0 ? 0xa0 : 0x80;
            secondHigh = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            following = 3;
            secondLow = lead == 0xf0 ? 0x90 : 0x80;
            secondHigh = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if (text.size() - i <= following)
            return false;
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (second < secondLow || second > secondHigh)
            return false;
        for (size_t k = 2; k <= following; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                return false;
        i += following + 1;
    }
    return true;
}

// JUCE's parser skips these between tokens (a superset of XML's white space).
bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Every character JUCE's parser may take into a name, and more: a name read here is never shorter than
// JUCE's, so wherever the two part, JUCE reads the rest of the tag as text, one level higher.
bool isNameChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' ||
           u == ':' || u == '.' || u >= 0x80;
}

bool isReferableCodePoint(uint64_t c)
{
    return c != 0 && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Walks the text as JUCE's parser tokenises it, without recursion, and stops at the first thing that
// parser could mistake, loop on, expand or recurse too deeply into.
class Scanner
{
public:
    explicit Scanner(std::string_view textToScan) : text(textToScan) {}

    bool documentIsSafe()
    {
        // The prolog may hold the XML declaration, instructions and comments; never a document type.
        if (!skipMisc(true) || !at("<") || !nameCharAt(pos + 1) || !rootElement())
            return false;
        // Nothing after the root but white space and comments.
        return skipMisc(false) && pos == text.size();
    }

private:
    bool at(std::string_view prefix) const { return text.substr(pos).starts_with(prefix); }
    bool nameCharAt(size_t index) const { return index < text.size() && isNameChar(text[index]); }

    void skipSpace()
    {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
    }

    bool skipPast(size_t openingLength, std::string_view terminator)
    {
        const auto end = text.find(terminator, pos + openingLength);
        if (end == std::string_view::npos)
            return false;
        pos = end + terminator.size();
        return true;
    }

    bool name()
    {
        const auto start = pos;
        while (nameCharAt(pos))
            ++pos;
        return pos > start;
    }

    // JUCE keeps every element and attribute name it reads in one sorted pool, and each new name moves every
    // name sorted behind it: a text of a few megabytes with a different name on every element or attribute
    // takes minutes to read. What we write uses a few dozen names.
    bool newName()
    {
        const auto start = pos;
        if (!name())
            return false;
        names.insert(text.substr(start, pos - start));
        return names.size() <= maxDistinctNames;
    }

    bool skipMisc(bool instructionsAllowed)
    {
        for (;;)
        {
            skipSpace();
            if (at("<!--"))
            {
                if (!skipPast(4, "-->"))
                    return false;
            }
            else if (instructionsAllowed && at("<?"))
            {
                if (!skipPast(2, "?>"))
                    return false;
            }
            else
                return true;
        }
    }

    // The root and everything inside it. Inside an element, JUCE's parser skips an instruction and then
    // rolls back to read the text after it, meeting the instruction again for ever; every "<!" but a
    // comment or CDATA section would be a declaration. Both are refused as a stray "<".
    bool rootElement()
    {
        int depth = 0;
        bool inText = false;
        do
        {
            if (pos >= text.size())
                return false;
            if (text[pos] == '<')
            {
                if (!markup(depth))
                    return false;
                inText = false;
                continue;
            }
            // Counted whole, white space too, as though every run became an object; JUCE's parser drops
            // runs of white space, so a file written with line breaks counts about twice its elements.
            if (!inText && !newNode())
                return false;
            inText = true;
            if (text[pos] == '&')
            {
                if (!reference())
                    return false;
            }
            else
                ++pos;
        } while (depth > 0);
        return true;
    }

    bool markup(int& depth)
    {
        if (at("<!--"))
            return skipPast(4, "-->");
        if (at("<![CDATA["))
            return newNode() && skipPast(9, "]]>");
        if (at("</"))
        {
            --depth;
            return endTag();
        }
        bool empty = false;
        if (!newNode() || !startTag(empty) || depth + 1 > maxNesting)
            return false;
        if (!empty)
            ++depth;
        return true;
    }

    bool newNode() { return ++nodes <= maxNodes; }

    bool startTag(bool& empty)
    {
        ++pos;
        if (!newName())
            return false;
        for (;;)
        {
            skipSpace();
            if (at("/>"))
            {
                pos += 2;
                empty = true;
                return true;
            }
            if (at(">"))
            {
                ++pos;
                empty = false;
                return true;
            }
            if (!newName())
                return false;
            skipSpace();
            if (!at("="))
                return false;
            ++pos;
            skipSpace();
            if (!attributeValue())
                return false;
        }
    }

    // Quoted, as JUCE's parser reads only quoted values; a "<" inside would be malformed, and refusing it
    // keeps text that JUCE might read outside a tag free of markup.
    bool attributeValue()
    {
        if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
            return false;
        const char quote = text[pos++];
        size_t references = 0;
        while (pos < text.size() && text[pos] != quote)
        {
            if (text[pos] == '<')
                return false;
            if (text[pos] == '&')
            {
                if (++references > maxReferencesPerValue || !reference())
                    return false;
            }
            else
                ++pos;
        }
        if (pos >= text.size())
            return false;
        ++pos;
        return true;
    }

    // JUCE's parser finds the end of a closing tag by its first ">", whatever the name.
    bool endTag()
    {
        pos += 2;
        if (!name())
            return false;
        skipSpace();
        if (!at(">"))
            return false;
        ++pos;
        return true;
    }

    // The five predefined entities (in any case, as JUCE reads them) and numeric references to a code
    // point, written the way JUCE's parser consumes exactly; any other name would need a document type,
    // and a malformed reference makes JUCE's parser step over the quote or bracket after it.
    bool reference()
    {
        ++pos;
        for (const std::string_view entity : {"amp;", "lt;", "gt;", "quot;", "apos;"})
            if (equalsIgnoringCase(text.substr(pos, entity.size()), entity))
            {
                pos += entity.size();
                return true;
            }

        if (!at("#"))
            return false;
        ++pos;
        const bool hex = at("x") || at("X");
        if (hex)
            ++pos;
        const size_t maxDigits = hex ? 8 : 12; // beyond these JUCE's parser reports an error and reads on
        uint64_t codePoint = 0;
        size_t digits = 0;
        for (; pos < text.size() && text[pos] != ';'; ++pos, ++digits)
        {
            const int value =
                hex ? hexDigitValue(text[pos]) : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
            if (value < 0 || digits == maxDigits)
                return false;
            codePoint = codePoint * (hex ? 16 : 10) + static_cast<uint64_t>(value);
        }
        if (pos >= text.size() || digits == 0 || !isReferableCodePoint(codePoint))
            return false;
        ++pos;
        return true;
    }

    static bool equalsIgnoringCase(std::string_view a, std::string_view lowerCase)
    {
        if (a.size() != lowerCase.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
        {
            const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
            if (c != lowerCase[i])
                return false;
        }
        return true;
    }

    std::string_view text;
    size_t pos = 0;
    std::unordered_set<std::string_view> names;
    size_t nodes = 0;
};

} // namespace

bool xmlTextIsSafe(std::string_view text)
{
    return isStrictUtf8(text) && Scanner(text).documentIsSafe();
}

} // namespace xmlcheck

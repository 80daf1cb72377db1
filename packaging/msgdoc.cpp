// msgdoc - writes the DIAGNOSTICS list of the manual page from the message
// catalogue, so that the page names every number the command can put, with
// the text the user sees.
//
//   msgdoc FILE   roff text: one tagged paragraph per message number
//
// In a text, %1 to %3 stand for the inserts; the page shows them as words
// after their type, in angle brackets and italics, so that they stand apart
// from the text also where the page is read without fonts: <name> (a text:
// an option, a path, a variable), <number>, or <error> (the system's error
// text).

#include "doctext.h"
#include "vymsg_catalogue.h"

#include <cstdio>
#include <string>

namespace {

struct message {
    int number;
    const char *severity;
    const char *types;
    const char *text;
};

struct site_text {
    int number;
    int site;
    const char *text;
};

#define VY_MSGDOC_ROW(num, sev, types, text) message{num, sev, types, text},
constexpr message kMessages[] = {VY_MSG_CATALOGUE(VY_MSGDOC_ROW)};
#undef VY_MSGDOC_ROW

#define VY_MSGDOC_SITE(num, site, text) site_text{num, site, text},
constexpr site_text kSiteTexts[] = {VY_MSG_SITE_TEXTS(VY_MSGDOC_SITE)};
#undef VY_MSGDOC_SITE

const char *type_word(char type)
{
    switch (type) {
    case 'S': return "name";
    case 'I': return "number";
    case 'E': return "error";
    }
    return "insert";
}

// The text with each %n replaced by the placeholder of the insert's type;
// a type that occurs more than once is numbered (<name1>, <name2>).
std::string with_inserts(const char *text, const std::string &types)
{
    std::string out;
    for (const char *p = text; *p != '\0'; ++p) {
        int n = p[1] - '0';
        if (p[0] != '%' || n < 1 || n > static_cast<int>(types.size())) {
            out += vydoc::roff(std::string(1, *p));
            continue;
        }
        char type = types[n - 1];
        std::string word = type_word(type);
        int same = 0, rank = 0;
        for (int i = 0; i < static_cast<int>(types.size()); ++i) {
            if (types[i] == type) {
                ++same;
                if (i < n)
                    ++rank;
            }
        }
        if (same > 1)
            word += std::to_string(rank);
        out += "<\\fI" + word + "\\fP>";
        ++p;
    }
    return out;
}

std::string diagnostics()
{
    std::string s = ".\\\" Generated from the message catalogue by msgdoc: do not edit.\n";
    for (const message &m : kMessages) {
        s += ".TP\n.BR " + std::to_string(m.number) + " \" (" + m.severity + ")\"\n";
        s += with_inserts(m.text, m.types) + "\n";
        // The sites with a text of their own, those with the same text together.
        std::string sites;
        for (size_t i = 0; i < sizeof kSiteTexts / sizeof kSiteTexts[0]; ++i) {
            const site_text &t = kSiteTexts[i];
            bool seen = false;
            for (size_t j = 0; j < i; ++j)
                seen = seen || (kSiteTexts[j].number == t.number &&
                                std::string(kSiteTexts[j].text) == t.text);
            if (t.number != m.number || seen)
                continue;
            std::string list;
            int count = 0;
            for (const site_text &u : kSiteTexts) {
                if (u.number == t.number && std::string(u.text) == t.text) {
                    list += std::string(count ? ", " : "") + std::to_string(u.site);
                    ++count;
                }
            }
            sites += ".PP\nAt site" + std::string(count > 1 ? "s " : " ") + list + ": " +
                     with_inserts(t.text, m.types) + "\n";
        }
        if (!sites.empty())
            s += ".RS\n" + sites + ".RE\n";
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: msgdoc FILE\n");
        return 2;
    }
    std::string text = diagnostics();
    return vydoc::write_text_file(argv[1], text);
}

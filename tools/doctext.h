// doctext.h - what the documentation generators share: roff text for the
// manual page, and writing a generated file.
#ifndef VYTOOLS_DOCTEXT_H
#define VYTOOLS_DOCTEXT_H

#include <cstdio>
#include <string>

namespace vydoc {

// Roff: a minus sign is \-, a backslash \e, and a line must not begin
// with a control character.
inline std::string roff(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '-')
            out += "\\-";
        else if (c == '\\')
            out += "\\e";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out = "\\&" + out;
    return out;
}

// Writes text to path; 0, or 1 after a line on standard error.
inline int write_text_file(const char *path, const std::string &text)
{
    std::FILE *f = std::fopen(path, "w");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
        std::fclose(f) != 0) {
        std::perror(path);
        return 1;
    }
    return 0;
}

} // namespace vydoc

#endif

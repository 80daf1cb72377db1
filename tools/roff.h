// roff.h - text for the manual page: a minus sign is \-, a backslash \e,
// and a line must not begin with a control character.
#ifndef VYTOOLS_ROFF_H
#define VYTOOLS_ROFF_H

#include <string>

namespace vydoc {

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

} // namespace vydoc

#endif

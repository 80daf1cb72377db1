// trace.h - the trace lines the tests expect, written as the message
// library writes them.
#ifndef VYTEST_TRACE_H
#define VYTEST_TRACE_H

#include <string>
#include <type_traits>

namespace vytest {

inline std::string trace_insert(long long v) { return std::to_string(v); }

inline std::string trace_insert(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// One message line from its inserts already written as JSON and joined by
// commas, for tables whose insert types are known only when they run.
inline std::string trace_line(int number, int site, const std::string &json_inserts)
{
    return "{\"msg\":" + std::to_string(number) + ",\"kind\":10,\"cmd\":11,\"site\":" +
           std::to_string(site) + ",\"inserts\":[" + json_inserts + "]}";
}

// One message line: {"msg":N,"kind":10,"cmd":11,"site":S,"inserts":[…]};
// integer inserts become numbers, text inserts strings.
template <typename... Inserts>
std::string trace_msg(int number, int site, const Inserts &...inserts)
{
    std::string list;
    [[maybe_unused]] auto add = [&list](const auto &v) {
        if (!list.empty())
            list += ',';
        if constexpr (std::is_integral_v<std::decay_t<decltype(v)>>)
            list += trace_insert(static_cast<long long>(v));
        else
            list += trace_insert(std::string(v));
    };
    (add(inserts), ...);
    return trace_line(number, site, list);
}

inline const std::string kTraceUsage = R"({"usage":3})";
inline const std::string kTraceUsageExtended = R"({"usage":16})";

} // namespace vytest

#endif

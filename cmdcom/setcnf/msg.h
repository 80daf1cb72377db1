// msg.h - how the command puts its numbered messages: every call is checked
// against the catalogue's insert types when it is compiled.  A refusal is a
// message judged but not yet put: the command puts it, and the read-only
// companion words it in its own output (a whole-file check, a plan).
#ifndef SETCNF_MSG_H
#define SETCNF_MSG_H

#include "msg_inserts.h"
#include "vymsg.h"
#include "vymsg_catalogue.h"
#include "vymsg_sites.h"

#include <string_view>
#include <type_traits>

namespace setcnf::msg {

constexpr std::string_view insert_types(int number)
{
#define SETCNF_MSG_TYPES(n, sev, types, text) \
    if (number == (n))                        \
        return types;
    VY_MSG_CATALOGUE(SETCNF_MSG_TYPES)
#undef SETCNF_MSG_TYPES
    return "?";
}

template <typename T>
constexpr bool insert_fits(char type)
{
    if (type == 'S')
        return std::is_convertible_v<T, const char *>;
    return std::is_same_v<T, int>;
}

template <typename... Inserts>
constexpr bool inserts_fit([[maybe_unused]] std::string_view types)
{
    [[maybe_unused]] std::size_t i = 0;
    return (true && ... && insert_fits<Inserts>(types[i++]));
}

// For the routines that take the command number from their caller.
template <int Number, typename... Inserts>
void put_cmd(int command, vysite::site site, Inserts... inserts)
{
    constexpr std::string_view types = insert_types(Number);
    static_assert(types != "?", "message number not in the catalogue");
    static_assert(types.size() == sizeof...(Inserts), "wrong number of inserts");
    static_assert(inserts_fit<Inserts...>(types), "insert of the wrong type");
    vy_err_MsgPut(Number, VY_MSG_KIND_COMMAND, command, site, inserts...);
}

template <int Number, typename... Inserts>
void put(vysite::site site, Inserts... inserts)
{
    put_cmd<Number>(VY_CMD_SETCNF, site, inserts...);
}

// A message of the command with its site and inserts; number 0: none.
struct refusal {
    int number = 0;
    vysite::site site = vysite::none;
    vymsg::insert ins[3] = {};
    int count = 0;

    explicit operator bool() const { return number != 0; }
};

template <typename T>
vymsg::insert insert_of(T value)
{
    vymsg::insert in;
    if constexpr (std::is_convertible_v<T, const char *>)
        in.s = value;
    else
        in.i = value;
    return in;
}

// The refusal of message Number at site, checked as put<Number> is.
template <int Number, typename... Inserts>
refusal refuse(vysite::site site, Inserts... inserts)
{
    constexpr std::string_view types = insert_types(Number);
    static_assert(types != "?", "message number not in the catalogue");
    static_assert(types.size() == sizeof...(Inserts), "wrong number of inserts");
    static_assert(inserts_fit<Inserts...>(types), "insert of the wrong type");
    refusal r{Number, site, {insert_of(inserts)...}, static_cast<int>(sizeof...(Inserts))};
    return r;
}

inline void put(const refusal &r)
{
    vymsg::put(r.number, VY_MSG_KIND_COMMAND, VY_CMD_SETCNF, r.site, r.ins, r.count);
}

// "712: The value of ..." : the number and the text vysetcnf puts.
inline void add_text(vyfamily::textbuf &out, const refusal &r)
{
    out.add_int(r.number);
    out.add(": ");
    vymsg::text(out, r.number, r.site, r.ins, r.count);
}

} // namespace setcnf::msg

#endif

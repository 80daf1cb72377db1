// msgput.cpp - vy_err_MsgPut: one numbered message on standard error, and
// one JSON line in the trace file that VY_MSG_TRACE names.

#include "vymsg.h"

#include "logfile.h"
#include "msg_inserts.h"
#include "textbuf.h"
#include "trace.h"
#include "vymsg_catalogue.h"
#include "vymon.h"
#include "vyplat.h"

#include <cstdarg>
#include <cstring>
#include <cerrno>

namespace {

struct entry {
    int number;
    const char *severity;
    const char *types;
    const char *text;
};

#define VYMSG_ENTRY(n, sev, types, text) entry{n, sev, types, text},
constexpr entry kCatalogue[] = {VY_MSG_CATALOGUE(VYMSG_ENTRY)};
#undef VYMSG_ENTRY

struct site_text {
    int number;
    int site;
    const char *text;
};

#define VYMSG_SITE(n, site, text) site_text{n, site, text},
constexpr site_text kSiteTexts[] = {VY_MSG_SITE_TEXTS(VYMSG_SITE)};
#undef VYMSG_SITE

struct command_name {
    int number;
    const char *name;
};
constexpr command_name kCommands[] = {{VY_CMD_SETCNF, "vysetcnf"}};

const entry *find_entry(int number)
{
    for (const entry &e : kCatalogue)
        if (e.number == number)
            return &e;
    return nullptr;
}

const char *text_for(const entry &e, int site)
{
    for (const site_text &s : kSiteTexts)
        if (s.number == e.number && s.site == site)
            return s.text;
    return e.text;
}

// The family's own wording for the error numbers it gives a meaning.  EBUSY
// is a lock conflict only where a file is opened; elsewhere (a rename onto
// a mount point) it keeps the system's wording.
const char *error_text(int err, int number, int site)
{
    switch (err) {
    case EBUSY:
        if (vy_msg_is_open_site(number, site))
            return "the file is in use by another process";
        break;
    case VYP_ESTALE: return "the file was changed by another command since it was read; run the command again";
    case VYP_ENOTREG: return "it is not a regular file";
    case VY_MON_ESHORT: return "the live configuration is shorter than the record";
    case VYP_ELINKOWNER:
        return "a symbolic link on its way belongs to another user, who does not own what it "
               "leads to; such a link is not followed for a write";
    default: break;
    }
    return vyp_strerror(err);
}

using vymsg::insert;

// One message: its catalogue entry and inserts, as the caller gave them.
struct message {
    int number;
    int kind;
    int command;
    int site;
    const entry *e; // null: a number not in the catalogue
    insert ins[3];
    int count;
};

// The inserts from the argument list, of the types the catalogue gives.
void take_inserts(message &m, va_list ap)
{
    m.count = 0;
    if (m.e == nullptr)
        return;
    for (const char *t = m.e->types; *t && m.count < 3; ++t, ++m.count) {
        insert &in = m.ins[m.count];
        in.type = *t;
        if (*t == 'S') {
            in.s = va_arg(ap, const char *);
            if (in.s == nullptr)
                in.s = "";
        } else {
            in.i = va_arg(ap, int);
        }
    }
}

const char *command_name_of(int command)
{
    for (const command_name &c : kCommands)
        if (c.number == command)
            return c.name;
    return "command";
}

// The text with its inserts in place of %1 to %3.
void add_text(vyfamily::textbuf &line, const message &m)
{
    if (m.e == nullptr) {
        line.add("(no text for this message number)");
        return;
    }
    for (const char *p = text_for(*m.e, m.site); *p; ++p) {
        if (p[0] != '%' || p[1] < '1' || p[1] > '3' || p[1] - '1' >= m.count) {
            line.add(*p);
            continue;
        }
        const insert &in = m.ins[p[1] - '1'];
        if (in.type == 'S') {
            line.add_shown(in.s);
        } else if (in.type == 'E') {
            line.add(error_text(in.i, m.number, m.site));
            line.add(" (errno ");
            line.add_int(in.i);
            line.add(')');
        } else {
            line.add_int(in.i);
        }
        ++p;
    }
}

// "vysetcnf: ERROR: 701: <text> (site 11)" on standard error.
void put_line(const message &m)
{
    vyfamily::textbuf line;
    line.add(command_name_of(m.command));
    line.add(": ");
    line.add(m.e != nullptr ? m.e->severity : VY_SEV_ERROR);
    line.add(": ");
    line.add_int(m.number);
    line.add(": ");
    add_text(line, m);
    line.add(" (site ");
    line.add_int(m.site);
    line.add(")\n");
    vyfamily::write_all(2, line.data(), line.size());
}

// {"msg":701,"kind":10,"cmd":11,"site":11,"inserts":["-S"]} in the trace.
void put_trace(const message &m)
{
    vyfamily::textbuf json;
    json.add("\n{\"msg\":");
    json.add_int(m.number);
    json.add(",\"kind\":");
    json.add_int(m.kind);
    json.add(",\"cmd\":");
    json.add_int(m.command);
    json.add(",\"site\":");
    json.add_int(m.site);
    json.add(",\"inserts\":[");
    for (int k = 0; k < m.count; ++k) {
        if (k > 0)
            json.add(',');
        if (m.ins[k].type == 'S')
            json.add_json_string(m.ins[k].s);
        else
            json.add_int(m.ins[k].i);
    }
    json.add("]}\n");
    vymsg::trace_append(json.data(), json.size());
}

void put_message(const message &m)
{
    int saved_errno = errno;
    put_line(m);
    if (vymsg::trace_wanted())
        put_trace(m);
    errno = saved_errno;
}

// A message with inserts given as an array: as many as the catalogue's
// types ask for, each of the type given for its place.
message from_array(int number, int kind, int command, int site, const insert *ins, int count)
{
    message m{number, kind, command, site, find_entry(number), {}, 0};
    if (m.e == nullptr)
        return m;
    for (const char *t = m.e->types; *t && m.count < 3 && m.count < count; ++t, ++m.count) {
        m.ins[m.count] = ins[m.count];
        m.ins[m.count].type = *t;
        if (*t == 'S' && m.ins[m.count].s == nullptr)
            m.ins[m.count].s = "";
    }
    return m;
}

} // namespace

extern "C" void vy_err_MsgPut(int number, int kind, int command, int site, ...)
{
    message m{number, kind, command, site, find_entry(number), {}, 0};
    va_list ap;
    va_start(ap, site);
    take_inserts(m, ap);
    va_end(ap);
    put_message(m);
}

void vymsg::put(int number, int kind, int command, int site, const insert *ins, int count)
{
    put_message(from_array(number, kind, command, site, ins, count));
}

void vymsg::text(vyfamily::textbuf &out, int number, int site, const insert *ins, int count)
{
    add_text(out, from_array(number, 0, 0, site, ins, count));
}

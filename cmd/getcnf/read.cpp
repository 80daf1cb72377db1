// read.cpp - what every mode of vygetcnf needs: the configuration file read
// without a lock, the error line, values as vysetcnf takes them, and the
// lines that name a broken rule.

#include "parts.h"

#include "logfile.h"
#include "setcnf.h"
#include "vyplat.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

namespace getcnf {

int fail(const char *what, const char *why)
{
    vyfamily::textbuf line;
    line.add(kProgram);
    line.add(": ");
    line.add_shown(what);
    if (why != nullptr) {
        line.add(": ");
        line.add(why);
    }
    line.add('\n');
    // Flushing standard output first keeps anything already printed ahead of this error line when
    // both streams go to the same place.
    std::fflush(stdout);
    // The line is built whole and written in one call to descriptor 2, so parts of it are not
    // interleaved with other output.
    vyfamily::write_all(2, line.data(), line.size());
    return kTrouble;
}

namespace {

// EAGAIN and VYP_ENOTREG get sentences of their own; any other error number is passed to
// vyp_strerror.
const char *reason(int err)
{
    if (err == EAGAIN)
        return "the file kept changing while it was read; run the command again";
    if (err == VYP_ENOTREG)
        return "it is not a regular file";
    return vyp_strerror(err);
}

} // namespace

// Without a lock (a reader never makes a writer fail), as one whole state
// of the file.
int read_bytes(const char *path, sys_config &rec, std::size_t *count)
{
    std::span<unsigned char> bytes = setcnf::record_bytes(rec);
    int err = 0;
    // conf_read_snapshot fills the record's bytes in place and sets count to the number of bytes
    // read; on failure err carries the cause for reason().
    if (setcnf::conf_read_snapshot(path, bytes.data(), bytes.size(), count, &err) != 0)
        return fail(path, reason(err));
    return 0;
}

int read_file(const char *path, sys_config &rec)
{
    std::size_t total = 0;
    if (read_bytes(path, rec, &total) != 0)
        return kTrouble;
    // The magic is checked before the length, so a short file of another kind is named as not a
    // configuration file rather than as a short one. The first test ensures that memcmp compares
    // only bytes that came from the file.
    if (total < sizeof setcnf::kMagic ||
        std::memcmp(rec.magic, setcnf::kMagic, sizeof setcnf::kMagic) != 0)
        return fail(path, "it is not a configuration file (it does not begin with VY-CNFIG)");
    // A file with the right magic but fewer bytes than the whole record is refused too.
    if (total < sizeof rec)
        return fail(path, "it is not a configuration file (it is shorter than the record)");
    return 0;
}

int default_path(char *out, std::size_t room)
{
    const char *home = vyp_getenv("VY_HOME");
    // An unset VY_HOME and an empty one are refused alike.
    if (home == nullptr || *home == '\0')
        return fail("VY_HOME is not set", "set it to the service home, or name a file with --file");
    // A nonzero result from conf_path means the path did not fit in room bytes.
    if (setcnf::conf_path(out, room, home) != 0)
        return fail(home, "the service home is too long for the path of its configuration file");
    return 0;
}

void add_value(vyfamily::textbuf &out, const option_def &o, int32_t value)
{
    // Any nonzero value counts as yes, so a stored 2 prints "yes".
    if (o.kind == setcnf::value_kind::yesno)
        out.add(value != 0 ? "yes" : "no");
    else
        out.add_int(value);
}

void add_json_value(vyfamily::textbuf &out, const option_def &o, int32_t value)
{
    if (o.kind == setcnf::value_kind::yesno)
        out.add(value != 0 ? "true" : "false");
    else
        out.add_int(value);
}

int row_named(const char *name)
{
    // Both "-ltime" and "ltime" are accepted; a name without a dash gets one added before the
    // lookup.
    if (name[0] == '-')
        return setcnf::option_index(name);
    char dashed[64] = "-";
    // dashed must hold the dash, the name and the terminating NUL, so names of up to 62 characters
    // fit; longer ones return -1.
    if (std::strlen(name) + 2 > sizeof dashed)
        return -1;
    std::strcat(dashed, name);
    return setcnf::option_index(dashed);
}

void put(const vyfamily::textbuf &out) { std::fwrite(out.data(), 1, out.size(), stdout); }

vyfamily::textbuf &rule_lines::start()
{
    // start empties subject_ and hands it to the caller to fill; end() then reads it, so each
    // start must be followed by one end.
    subject_.clear();
    return subject_;
}

// "subject: 712: text (site 29)", or {"subject":..,"number":712,"site":29,
// "text":..}; number and site are left out (null) for a rule vysetcnf has
// no message for.
void rule_lines::end(const setcnf::msg::refusal *r, const char *why)
{
    if (json_) {
        // count_ counts lines already written, so every object after the first is preceded by a
        // comma.
        out_.add(count_ > 0 ? ",{\"subject\":" : "{\"subject\":");
        out_.add_json_bytes(subject_.data(), subject_.size());
        out_.add(",\"number\":");
        if (r != nullptr) {
            out_.add_int(r->number);
            out_.add(",\"site\":");
            out_.add_int(r->site);
        } else {
            out_.add("null,\"site\":null");
        }
        out_.add(",\"text\":");
        vyfamily::textbuf text;
        // With a refusal the text comes from its number, site and inserts; otherwise the caller's
        // why is used as it stands.
        if (r != nullptr)
            vymsg::text(text, r->number, r->site, r->ins, r->count);
        else
            text.add(why);
        out_.add_json_bytes(text.data(), text.size());
        out_.add('}');
    } else {
        out_.add(prefix_);
        out_.add(subject_.data(), subject_.size());
        out_.add(": ");
        if (r != nullptr) {
            setcnf::msg::add_text(out_, *r);
            out_.add(" (site ");
            out_.add_int(r->site);
            out_.add(')');
        } else {
            out_.add(why);
        }
        out_.add('\n');
    }
    ++count_;
}

} // namespace getcnf

// link_owners.h - which symbolic links a write may follow.
//
// A command that one user runs must never write, through a link that
// another user planted, a file that this other user could not write.  So a
// link on the way to a file that is written is followed only when it
// belongs to the user who runs the command, to root, or to the owner of
// what it leads to: the rule the kernel applies to links in sticky
// directories.  A link that leads nowhere (the file would be made) is
// followed only when it belongs to the user or to root.  Every link met is
// judged, in the directories of the path as at its end, and in what the
// links themselves name.  Header-only, as logfile.h.
#ifndef VYFAMILY_LINK_OWNERS_H
#define VYFAMILY_LINK_OWNERS_H

#include "vyplat.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace vyfamily {

namespace link_walk {

constexpr std::size_t kRoom = VYP_RESOLVED_PATH_ROOM;
constexpr int kMaxLinks = 40; // as the kernel follows them

inline bool is_dot_dot(const char *c, std::size_t n) { return n == 2 && c[0] == '.' && c[1] == '.'; }

// May the link at path (status st) be followed for a write?
inline bool may_follow(const char *path, const vyp_stat_t &link)
{
    long user = vyp_geteuid();
    if (link.uid == 0 || static_cast<long>(link.uid) == user)
        return true;
    vyp_stat_t leads_to;
    return vyp_stat(path, &leads_to) == 0 && leads_to.uid == link.uid;
}

// done += separator + name (n bytes); false when it does not fit.
inline bool append(char *done, const char *name, std::size_t n)
{
    std::size_t len = std::strlen(done);
    bool sep = len > 0 && !vyp_is_separator(done[len - 1]);
    if (len + sep + n + 1 > kRoom)
        return false;
    if (sep)
        done[len++] = VYP_PATH_SEP;
    std::memcpy(done + len, name, n);
    done[len + n] = '\0';
    return true;
}

// done becomes where a walk starts: the root for an absolute path, else ".".
inline void start_at(char *done, bool absolute)
{
    done[0] = absolute ? VYP_PATH_SEP : '.';
    done[1] = '\0';
}

// The next name in rest from pos on, its length in n and pos moved past it;
// nullptr when no name is left.
inline const char *next_name(const char *rest, std::size_t &pos, std::size_t &n)
{
    while (rest[pos] != '\0' && vyp_is_separator(rest[pos]))
        ++pos;
    if (rest[pos] == '\0')
        return nullptr;
    const char *name = rest + pos;
    n = 0;
    while (name[n] != '\0' && !vyp_is_separator(name[n]))
        ++n;
    pos += n;
    return name;
}

// done goes up for the ".." in name (n bytes).  done holds no link: its
// parent is found by its text, and a done that ends in no real name keeps
// the "..".  false when that does not fit.
inline bool go_up(char *done, const char *name, std::size_t n)
{
    std::size_t len = std::strlen(done);
    std::size_t cut = len;
    while (cut > 0 && !vyp_is_separator(done[cut - 1]))
        --cut;
    bool last_is_real = cut < len && !is_dot_dot(done + cut, len - cut) &&
                        !(len - cut == 1 && done[cut] == '.');
    if (!last_is_real)
        return append(done, name, n);
    done[cut > 1 ? cut - 1 : cut] = '\0'; // the root keeps its separator
    return true;
}

// What the link at candidate names takes its place in what is left to walk
// (rest from pos on), and the walk starts again at the root when it names an
// absolute path.  false when the link cannot be read or the path would not
// fit.
inline bool take_link_text(const char *candidate, char *rest, std::size_t &pos, char *done)
{
    char text[kRoom];
    long tn = vyp_readlink(candidate, text, sizeof text);
    std::size_t left = std::strlen(rest + pos);
    if (tn <= 0 || static_cast<std::size_t>(tn) + left + 1 > kRoom)
        return false;
    char next[kRoom];
    std::memcpy(next, text, static_cast<std::size_t>(tn));
    std::memcpy(next + tn, rest + pos, left + 1);
    std::memcpy(rest, next, static_cast<std::size_t>(tn) + left + 1);
    pos = 0;
    if (vyp_is_absolute(text))
        start_at(done, true);
    return true;
}

} // namespace link_walk

// 0 when every symbolic link on the way to path may be followed for a
// write, else -1 with errno VYP_ELINKOWNER, or with the error of a status
// that cannot be had.  A walk that cannot go on otherwise (a missing name,
// a loop, a path too long) judges no further and returns 0: the open that
// follows meets the same trouble and reports it.
inline int links_may_be_followed(const char *path)
{
    using namespace link_walk;
    if (!VYP_LINKS_HAVE_OWNERS)
        return 0;
    char done[kRoom]; // the part walked so far, free of links
    char rest[kRoom]; // what is still to walk
    std::size_t plen = std::strlen(path);
    if (plen >= kRoom)
        return 0;
    std::memcpy(rest, path, plen + 1);
    start_at(done, vyp_is_absolute(rest));
    std::size_t pos = 0;
    int links = 0;
    for (;;) {
        std::size_t n = 0;
        const char *name = next_name(rest, pos, n);
        if (name == nullptr)
            return 0;
        if (n == 1 && name[0] == '.')
            continue;
        if (is_dot_dot(name, n)) {
            if (!go_up(done, name, n))
                return 0;
            continue;
        }
        char candidate[kRoom];
        std::memcpy(candidate, done, std::strlen(done) + 1);
        if (!append(candidate, name, n))
            return 0;
        vyp_stat_t st;
        if (vyp_lstat(candidate, &st) != 0)
            return errno == ENOENT ? 0 : -1; // nothing there: no link to judge
        if (!st.is_link) {
            std::memcpy(done, candidate, std::strlen(candidate) + 1);
            continue;
        }
        if (!may_follow(candidate, st)) {
            errno = VYP_ELINKOWNER;
            return -1;
        }
        if (++links > kMaxLinks)
            return 0;
        if (!take_link_text(candidate, rest, pos, done))
            return 0;
    }
}

} // namespace vyfamily

#endif

// msg_inserts.h - the message library's calls for messages whose inserts
// are data built beforehand (a verdict judged in one place, put or shown in
// another): the inserts as an array instead of a variable argument list.
#ifndef VYFAMILY_MSG_INSERTS_H
#define VYFAMILY_MSG_INSERTS_H

#include "textbuf.h"

namespace vymsg {

// One insert, of the type the catalogue gives for its place: 'S' a string,
// 'I' an integer, 'E' an error number.
struct insert {
    char type = 0;
    const char *s = nullptr;
    int i = 0;
};

// vy_err_MsgPut with the inserts in an array of count entries.
void put(int number, int kind, int command, int site, const insert *ins, int count);

// The text that vy_err_MsgPut puts for the message, with its inserts in
// place, and nothing else: no command name, severity, number or site.
void text(vyfamily::textbuf &out, int number, int site, const insert *ins, int count);

} // namespace vymsg

#endif

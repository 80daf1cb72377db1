// usage.cpp - vy_err_UsagePut: the usage texts 3 and 16 on standard error.
// Their option lists are generated at build time from the command's option
// table (usage_text.inc), so the text cannot drift from what is checked.

#include "vymsg.h"

#include "logfile.h"
#include "textbuf.h"
#include "trace.h"

#include <cstring>

#include "usage_text.inc"

extern "C" void vy_err_UsagePut(int usage)
{
    const char *text = usage == VY_USAGE_EXTENDED ? kUsageExtended : kUsageNormal;
    vyfamily::write_all(2, text, std::strlen(text));
    if (vymsg::trace_wanted()) {
        vyfamily::textbuf json;
        json.add("\n{\"usage\":");
        json.add_int(usage);
        json.add("}\n");
        vymsg::trace_append(json.data(), json.size());
    }
}

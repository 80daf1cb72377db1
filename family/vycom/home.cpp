// home.cpp - the two home directories, from the environment.

#include "vycom.h"

#include "vyplat.h"

namespace {

int home_from(const char *variable, char **home)
{
    const char *value = vyp_getenv(variable);
    if (value == nullptr || *value == '\0')
        return -1;
    *home = const_cast<char *>(value);
    return 0;
}

} // namespace

extern "C" int GET_VYHOME(char **home) { return home_from("VY_HOME", home); }
extern "C" int GET_KWHOME(char **home) { return home_from("KW_HOME", home); }

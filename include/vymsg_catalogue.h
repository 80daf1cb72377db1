/*
 * vymsg_catalogue.h - every message number of the configuration command,
 * with its severity, the types of its inserts and its text.
 *
 * Insert types, in order: S a string (const char *), I an integer (int),
 * E an error number (int; shown with its text).  In a text, %1 to %3 stand
 * for the inserts.  The message library reads the texts; the command checks
 * its calls against the insert types when it is compiled.  The sites are
 * named in vymsg_sites.h.
 */
#ifndef VYMSG_CATALOGUE_H
#define VYMSG_CATALOGUE_H

#include "vymsg_sites.h"

#define VY_SEV_ERROR "ERROR"
#define VY_SEV_NOTICE "NOTICE"

/* X(number, severity, insert types, text) */
#define VY_MSG_CATALOGUE(X)                                                                         \
    X(11, VY_SEV_ERROR, "",                                                                         \
      "The service is not stopped: the cluster settings can be set or cleared only while it is stopped.") \
    X(301, VY_SEV_ERROR, "S",                                                                       \
      "The service home directory cannot be determined: set the environment variable %1 to it.")     \
    X(303, VY_SEV_ERROR, "S",                                                                       \
      "\"%1\" is not a configuration file: it does not begin with the magic or is shorter than the record.") \
    X(304, VY_SEV_ERROR, "E", "The configuration file cannot be written: %1.")                      \
    X(305, VY_SEV_ERROR, "SE", "Input or output on \"%1\" failed: %2.")                             \
    X(308, VY_SEV_ERROR, "SE",                                                                      \
      "The owner and access rights of \"%1\" cannot be kept for its new content: %2. The file was not changed.") \
    X(311, VY_SEV_ERROR, "",                                                                        \
      "The extension component is not installed, so this option cannot be used.")                   \
    X(404, VY_SEV_ERROR, "E", "Memory cannot be obtained: %1.")                                     \
    X(406, VY_SEV_ERROR, "",                                                                        \
      "No space is left on the device; the configuration file was not changed.")                    \
    X(701, VY_SEV_ERROR, "S", "\"%1\" is not an option of this command.")                           \
    X(702, VY_SEV_ERROR, "S", "The option \"%1\" is given more than once.")                         \
    X(703, VY_SEV_ERROR, "", "These options cannot be combined.")                                  \
    X(704, VY_SEV_ERROR, "", "Arguments are missing.")                                             \
    X(705, VY_SEV_ERROR, "S", "The required option \"%1\" is missing.")                             \
    X(706, VY_SEV_ERROR, "S", "The value of the option \"%1\" is missing.")                         \
    X(707, VY_SEV_ERROR, "SE", "The directory \"%1\" cannot be written or created: %2.")            \
    X(711, VY_SEV_ERROR, "IS",                                                                      \
      "The value of \"%2\" is too long: at most %1 characters are allowed.")                        \
    X(712, VY_SEV_ERROR, "IS", "The value of \"%2\" is above its maximum %1.")                      \
    X(713, VY_SEV_ERROR, "IS", "The value of \"%2\" is below its minimum %1.")                      \
    X(721, VY_SEV_ERROR, "SSI", "The value of \"%1\" would exceed the value of \"%2\" (%3).")       \
    X(722, VY_SEV_ERROR, "SSI", "The value of \"%1\" would fall below the value of \"%2\" (%3).")   \
    X(723, VY_SEV_NOTICE, "S",                                                                      \
      "The changes are stored and passed to the running service; these options take effect at its next start: %1") \
    X(724, VY_SEV_ERROR, "SSI", "The value of \"%1\" must stay below the value of \"%2\" (%3).")    \
    X(725, VY_SEV_ERROR, "E",                                                                       \
      "The configuration file was written, but the running service did not get its values: %1. Run the command again while the service runs to pass them on.") \
    X(726, VY_SEV_ERROR, "E",                                                                       \
      "The live configuration of the running service cannot be reached: %1. The configuration file was not changed.") \
    X(727, VY_SEV_NOTICE, "S",                                                                      \
      "The running service had values other than the file's; these options now have the file's values: %1") \
    X(801, VY_SEV_ERROR, "SE", "The system call %1 failed: %2.")                                   \
    X(1138, VY_SEV_ERROR, "",                                                                       \
      "Unit ids are defined in the configuration, so the cluster settings cannot be set or cleared.")

/*
 * Where one number serves two meanings, the text of the site that needs its
 * own: X(number, site, text).  The insert types stay those of the number.
 */
#define VY_MSG_SITE_TEXTS(X)                                                                        \
    X(701, vysite::number_not_digits, "The value of the option \"%1\" is not a number.")            \
    X(701, vysite::number_not_valid, "The value of the option \"%1\" is not a valid number.")       \
    X(701, vysite::discon_word, "The value of the option \"%1\" is not one of the yes/no words.")   \
    X(701, vysite::yesno_word, "The value of the option \"%1\" is not one of the yes/no words.")    \
    X(701, vysite::coled_word, "The value of the option \"%1\" is not one of the yes/no words.")    \
    X(701, vysite::ptpstop_word, "The value of the option \"%1\" is not one of the yes/no words.")  \
    X(701, vysite::ltrnedmaxover_word,                                                              \
      "The value of the option \"%1\" is not one of the yes/no words.")                             \
    X(722, vysite::safety_partner_given,                                                            \
      "The value of \"%1\" would not stay above the value of \"%2\" (%3).")                         \
    X(301, vysite::home_too_long,                                                                   \
      "The service home directory in %1 is too long: the path of the configuration file would pass 1023 characters.")

/*
 * The places where an error number is that of opening a file: there EBUSY
 * means that another process holds the file.  X(number, site)
 */
#define VY_MSG_OPEN_SITES(X)                                                                        \
    X(305, vysite::read_open) X(305, vysite::replaced_open) X(726, vysite::live_unreachable)

/* Whether the error number of message number at site is that of an open. */
constexpr bool vy_msg_is_open_site(int number, int site)
{
#define VY_MSG_OPEN_SITE_IS(n, s)         \
    if (number == (n) && site == (s)) \
        return true;
    VY_MSG_OPEN_SITES(VY_MSG_OPEN_SITE_IS)
#undef VY_MSG_OPEN_SITE_IS
    return false;
}

#endif

/*
 * vymsg_sites.h - every place where the configuration command puts a
 * message, by name.  The site goes out with the message ("(site 11)") and
 * into the trace, and support staff find the place by it, so a site's
 * number never changes.  Places that report the same condition in the same
 * words share a number; a name stays one place.
 *
 * The message catalogue names its sites from here (the texts of a site and
 * the sites where an error number is that of opening a file), so the
 * message library and the places that put those messages cannot drift
 * apart: both say the name, and the number is written once, below.
 */
#ifndef VYMSG_SITES_H
#define VYMSG_SITES_H

namespace vysite {

enum site : unsigned char {
    none = 0, // a table row's condition that cannot arise for it

    // The run: the home and the file (admin)
    home_unknown = 1,   // 301: VY_HOME is not set
    write_access = 2,   // 304: the configuration file is not writable
    record_magic = 3,   // 303: the file does not begin with the magic
    record_length = 4,  // 303: the file is shorter than the record
    home_too_long = 76, // 301: VY_HOME makes the file's path too long

    // The command line (parse)
    no_arguments = 5,            // 704: no argument at all
    reset_not_alone = 7,         // 703: -r among other arguments
    cluster_clear_not_alone = 7, // 703: -cr among other arguments
    display_not_alone = 8,       // 703: -d among other arguments
    set_twice = 9,               // 702: -s given twice
    path_twice = 9,              // 702: -f given twice
    wait_twice = 9,              // 702: -w given twice
    set_nothing_to_set = 10,     // 704: -s is the only argument
    path_without_path = 10,      // 706: -f with no path after it
    unknown_option = 11,         // 701: an option no table holds
    not_an_option = 12,          // 701: a word where an option must stand
    set_not_given = 13,          // 705: values without -s, -f or -w
    set_beside_path = 14,        // 703: -s with -f
    wait_value_after = 14,       // 703: a value after -w
    value_twice = 14,            // 702: a value option given twice
    value_missing = 15,          // 706: a value option at the end of the line
    path_not_given = 16,         // 705: -w without -f
    display_no_extension = 60,   // 311: -mcd without the extension component
    coled_no_extension = 61,     // 311: -coled without the extension component

    // The values (check)
    number_not_digits = 16,      // 701: a character that is not a digit
    number_too_many_digits = 17, // 712: more than ten digits
    number_above_int32 = 18,     // 712: above 2147483647
    number_not_valid = 19,       // 701: empty, or zero written with several digits
    value_below_minimum = 20,    // 713
    path_too_long = 20,          // 711: the shared-disk path
    value_above_maximum = 29,    // 712
    discon_word = 22,            // 701: -discon's word is not a yes/no word
    yesno_word = 23,             // 701: -chksend, -oneway, -chkcon, -autostart
    coled_word = 32,             // 701: -coled
    ptpstop_word = 33,           // 701: -ptpstop
    ltrnedmaxover_word = 34,     // 701: -ltrnedmaxover

    // The paired values (rules)
    edmax_partner_given = 25, // 721: -edinit given would pass -edmax
    edmax_row_given = 26,     // 722: -edmax given would fall below -edinit
    sthmax_partner_given = 27,
    sthmax_row_given = 28,
    safety_row_given = 29,     // 724: -safety given does not stay below -threshold
    safety_partner_given = 30, // 722: -threshold given would not stay above -safety
    safety_missing = 31,       // 705: -safety given while -threshold is 0

    // The cluster settings (cluster)
    cluster_service_running = 5, // 11
    cluster_unit_ids = 6,        // 1138
    shared_path_test = 21,       // 707: the requested path cannot be written or opened
    shared_tree_top = 21,        // 707: path/VY and path/VY/zlt
    shared_tree_etc = 22,        // 707: path/VY/etc
    shared_tree_group = 23,      // 707: path/VY/etc/group
    shared_tree_etc_zlt = 24,    // 707: path/VY/etc/zlt

    // The apply step (apply)
    restart_notice = 31,   // 723
    live_not_updated = 77, // 725: the file was written
    live_unreachable = 78, // 726: the file was not changed
    live_repaired = 79,    // 727

    // The file (cfgfile)
    read_memory = 65,    // 404: no buffer for the file
    read_open = 66,      // 305: the file to read cannot be opened, or is no regular file
    read_input = 67,     // 305: reading it failed
    replaced_open = 69,  // 305: the file to be replaced, or its temporary, cannot be opened
                         //      (or the file changed since it was read)
    write_no_space = 70, // 406
    write_output = 71,   // 305: writing the temporary or forcing it to disk failed
    keep_access = 72,    // 308: the owner and rights cannot be given to the new file
    file_status = 75,    // 801: fstat
};

} // namespace vysite

#endif

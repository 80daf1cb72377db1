// setcnf.h - the steps of the configuration command, as the entry calls them.
// Each step takes the run's request and, where it has one, the record and
// the identity of the file read; no step keeps anything between calls.
#ifndef SETCNF_SETCNF_H
#define SETCNF_SETCNF_H

#include "cfgfile.h"
#include "msg.h"
#include "request.h"
#include "sys_config.h"
#include "vyplat.h"

#include <cstddef>

struct conf_control;

namespace setcnf {

// Held by each of the library's two entries for the whole call: calls from
// several threads run one after the other, so that none meets another's
// lock on the configuration file or the live configuration as "in use".
class entry_guard {
public:
    entry_guard() { vyp_entry_lock(); }
    ~entry_guard() { vyp_entry_unlock(); }
    entry_guard(const entry_guard &) = delete;
    entry_guard &operator=(const entry_guard &) = delete;
};

// The command line (after the command name) into req: the pair count, or
// -1 after at most one message (none for -h and -exh).
int conf_parse_args(request_state &req, int count, char **args, option_pair *pairs,
                    conf_mode *mode);
// The value of the option at index; 0 when accepted (its counter raised).
int conf_take_value(int count, char **args, int index, int *given, const char *name);
// 0 when the extension component is installed, else -1.  No message.
int conf_probe_extension();

// Every value of the pair list, converted and range-checked into req.
int conf_check_values(request_state &req, int count, const option_pair *pairs);
int conf_check_number(const char *option, const char *text, int32_t min, int32_t max,
                      int32_t *value);

// 1 for a yes word, 0 for a no word, -1 for anything else.  Exact and
// case-sensitive.
int conf_yes_no_word(const char *text);

// The judgments behind the checks, each the message vysetcnf puts for a
// refusal, or none.  A number's text against its range into *value, as
// conf_check_number does.
msg::refusal conf_judge_number(const char *option, const char *text, int32_t min, int32_t max,
                               int32_t *value);
// A file's bytes as a record: the magic, then the length.
msg::refusal conf_judge_record(const unsigned char *image, std::size_t size, const char *path);
// A value's text for the option at row: a number, or a yes/no word.
msg::refusal conf_judge_value(int row, const char *text, int32_t *value);
// A stored value against the range of the option at row (yes/no: any).
msg::refusal conf_judge_range(int row, int32_t value);
// The length of a path for -f: at most 256 characters.
msg::refusal conf_judge_path(std::size_t length);
// The paired-value rule of the option at row on a record, as the apply step
// keeps it when the row's option (row_given) or its partner's is given.
msg::refusal conf_judge_pair(int row, const sys_config &record, bool row_given,
                             bool partner_given);
// The cluster precondition: the service stopped, no unit id in rec.
msg::refusal conf_judge_cluster_state(const sys_config &rec);
// The write test of a shared-disk path.
msg::refusal conf_judge_shared_path(const char *path);

// The cluster precondition: the service stopped and no unit id defined.
int conf_check_cluster_state(const sys_config &rec);
// "-cr": the request that empties the path and clears the wait mode.
void conf_cluster_clear_request(request_state &req);
// The write test of the requested path, and with make_tree the service tree.
int conf_prepare_shared_disk(const request_state &req, bool make_tree);

// Merges the request into the record the image begins with, keeps the
// paired-value rules, writes the whole image back when something changed
// (provided the file is still the one read) and updates the running
// service.
int conf_apply(const request_state &req, const char *path, const conf_image &image,
               const conf_file_identity &read);

// Rewrites the file at path with the defaults and the carried values.
int reset_file(const char *path);
// Turns rec into the record a reset writes.  carry: rec holds the old file,
// and what no option sets stays; else every such value falls back.
void conf_default_record(sys_config &rec, bool carry);

// The report on standard output, with the blocks the request asks for;
// always 0.
int conf_show(const request_state &req, const sys_config &rec);

int conf_admin_main(int argc, char **argv, const conf_control *control);

} // namespace setcnf

#endif

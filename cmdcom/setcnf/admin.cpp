// admin.cpp - vy_conf_admin and conf_admin_main: one configuration command
// from the argument vector to its result, in the steps of its mode.
//
//   mode                 steps
//   set                  home, history, parse, grid mode, checks, access, read, apply
//   reset                home, history, parse, grid mode, reset
//   display              home, history, parse, access, read, report
//   cluster set (-f)     home, history, parse, grid mode, checks, access, read,
//                        precondition, path test, tree, apply
//   cluster set wait     as cluster set, without the tree
//   cluster clear (-cr)  home, history, parse, grid mode, access, read,
//                        precondition, clearing, apply

#include "vysetcnf.h"

#include "cfgfile.h"
#include "msg.h"
#include "setcnf.h"
#include "vycom.h"
#include "vycomjmx.h"
#include "vyplat.h"

#include <cerrno>
#include <cstring>

namespace setcnf {

namespace {

constexpr const char *kCommandName = "vysetcnf";
constexpr int kPathRoom = VYP_PATH_ROOM;

bool history_wanted(const conf_control *control)
{
    return control == nullptr || control->no_history == 0;
}

bool is_cluster(conf_mode mode)
{
    return mode == MODE_CLUSTER_SET || mode == MODE_CLUSTER_SET_WAIT || mode == MODE_CLUSTER_CLEAR;
}

// The steps after the file has been read and found valid.
int run_on_record(request_state &req, conf_mode mode, const char *path, const conf_image &image,
                  const conf_file_identity &read)
{
    const sys_config &rec = image.record();
    if (is_cluster(mode)) {
        if (conf_check_cluster_state(rec) != 0)
            return -1;
        if (mode == MODE_CLUSTER_CLEAR)
            conf_cluster_clear_request(req);
    }
    if (mode == MODE_DISPLAY)
        return conf_show(req, rec);
    if ((mode == MODE_CLUSTER_SET || mode == MODE_CLUSTER_SET_WAIT) &&
        conf_prepare_shared_disk(req, mode == MODE_CLUSTER_SET) != 0)
        return -1;
    return conf_apply(req, path, image, read);
}

// Reads the file, checks that it is a configuration file, and runs the
// mode's remaining steps on it.
int run_on_file(request_state &req, conf_mode mode, const char *path)
{
    if (vyp_access_write(path) != 0) {
        msg::put<304>(vysite::write_access, errno);
        return -1;
    }
    conf_image image;
    conf_file_identity read{};
    if (conf_read_file(VY_CMD_SETCNF, path, &image.bytes, &image.size, &read) != 0)
        return -1;
    int result;
    if (msg::refusal r = conf_judge_record(image.bytes, image.size, path)) {
        msg::put(r);
        result = -1;
    } else {
        result = run_on_record(req, mode, path, image, read) == 0 ? 0 : -1;
    }
    FREE(image.bytes);
    return result;
}

} // namespace

msg::refusal conf_judge_record(const unsigned char *image, std::size_t size, const char *path)
{
    if (size < sizeof kMagic || std::memcmp(image, kMagic, sizeof kMagic) != 0)
        return msg::refuse<303>(vysite::record_magic, path);
    if (size < kRecordSize)
        return msg::refuse<303>(vysite::record_length, path);
    return {};
}

int conf_admin_main(int argc, char **argv, const conf_control *control)
{
    char path[kPathRoom] = "";
    char *home = nullptr;
    if (GET_VYHOME(&home) < 0) {
        msg::put<301>(vysite::home_unknown, "VY_HOME");
        return -1;
    }
    if (conf_path(path, sizeof path, home) != 0) {
        msg::put<301>(vysite::home_too_long, "VY_HOME");
        return -1;
    }
    if (history_wanted(control))
        com_cmdhis_write_arg(argc, argv, kCommandName);

    request_state req{};
    option_pair pairs[kPairRoom] = {};
    conf_mode mode = MODE_SET;
    int count = conf_parse_args(req, argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv, pairs,
                                &mode);
    if (count < 0) {
        vy_err_UsagePut(req.extended_display != 0 ? VY_USAGE_EXTENDED : VY_USAGE_NORMAL);
        return -1;
    }
    if (mode != MODE_DISPLAY && com_get_jmxgrid_sv_mode() != 1)
        return -1;
    if (mode == MODE_RESET)
        return reset_file(path);
    if ((mode == MODE_SET || mode == MODE_CLUSTER_SET || mode == MODE_CLUSTER_SET_WAIT) &&
        conf_check_values(req, count, pairs) != 0)
        return -1;
    return run_on_file(req, mode, path);
}

} // namespace setcnf

extern "C" int vy_conf_admin(int argc, char **argv, const conf_control *control)
{
    setcnf::entry_guard one_run_at_a_time;
    int result = setcnf::conf_admin_main(argc, argv, control);
    if (setcnf::history_wanted(control))
        com_cmdhis_write_rtn(result, setcnf::kCommandName);
    return result;
}

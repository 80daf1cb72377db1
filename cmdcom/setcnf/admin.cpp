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
constexpr int kPathRoom = 1024;

bool history_wanted(const conf_control *control)
{
    return control == nullptr || control->no_history == 0;
}

// $VY_HOME/etc/group/vysystem.cfg; false when it does not fit.
bool config_path(const char *home, char *out)
{
    char etc[kPathRoom], group[kPathRoom];
    return vyp_path_join(etc, kPathRoom, home, "etc") == 0 &&
           vyp_path_join(group, kPathRoom, etc, "group") == 0 &&
           vyp_path_join(out, kPathRoom, group, "vysystem.cfg") == 0;
}

bool is_cluster(conf_mode mode)
{
    return mode == MODE_CLUSTER_SET || mode == MODE_CLUSTER_SET_WAIT || mode == MODE_CLUSTER_CLEAR;
}

// The steps after the file has been read and found valid.
int run_on_record(conf_mode mode, const char *path, unsigned char *image, std::size_t size,
                  const conf_file_identity &read)
{
    const auto &rec = *reinterpret_cast<const sys_config *>(image);
    if (is_cluster(mode)) {
        if (conf_check_cluster_state(rec) != 0)
            return -1;
        if (mode == MODE_CLUSTER_CLEAR)
            conf_cluster_clear_request();
    }
    if (mode == MODE_DISPLAY)
        return conf_show(rec);
    if ((mode == MODE_CLUSTER_SET || mode == MODE_CLUSTER_SET_WAIT) &&
        conf_prepare_shared_disk(mode == MODE_CLUSTER_SET) != 0)
        return -1;
    return conf_apply(path, image, size, read);
}

} // namespace

int conf_admin_main(int argc, char **argv, const conf_control *control)
{
    conf_request_clear();
    conf_file_state_clear();

    char path[kPathRoom] = "";
    option_pair pairs[kPairRoom] = {};
    conf_mode mode = MODE_SET;

    char *home = nullptr;
    if (GET_VYHOME(&home) < 0) {
        msg::put<301>(1, "VY_HOME");
        return -1;
    }
    if (!config_path(home, path)) {
        msg::put<301>(76, "VY_HOME");
        return -1;
    }
    if (history_wanted(control))
        com_cmdhis_write_arg(argc, argv, kCommandName);

    int count = conf_parse_args(argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv, pairs, &mode);
    if (count < 0) {
        vy_err_UsagePut(g_request.extended_display != 0 ? VY_USAGE_EXTENDED : VY_USAGE_NORMAL);
        return -1;
    }
    if (mode != MODE_DISPLAY && com_get_jmxgrid_sv_mode() != 1)
        return -1;
    if (mode == MODE_RESET)
        return reset_file(path);
    if ((mode == MODE_SET || mode == MODE_CLUSTER_SET || mode == MODE_CLUSTER_SET_WAIT) &&
        conf_check_values(count, pairs) != 0)
        return -1;

    if (vyp_access_write(path) != 0) {
        msg::put<304>(2, errno);
        return -1;
    }
    unsigned char *image = nullptr;
    std::size_t size = 0;
    conf_file_identity read{};
    if (conf_read_file(VY_CMD_SETCNF, path, &image, &size, &read) != 0)
        return -1;
    int result;
    if (size < sizeof kMagic || std::memcmp(image, kMagic, sizeof kMagic) != 0) {
        msg::put<303>(3, static_cast<const char *>(path));
        result = -1;
    } else if (size < kRecordSize) {
        msg::put<303>(4, static_cast<const char *>(path));
        result = -1;
    } else {
        result = run_on_record(mode, path, image, size, read) == 0 ? 0 : -1;
    }
    FREE(image);
    return result;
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

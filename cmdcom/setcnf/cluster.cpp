// cluster.cpp - the shared-disk settings of a cluster: the precondition
// (service stopped, no unit id), the clearing request of "-cr", the write
// test of the requested path and the service tree under it.

#include "setcnf.h"

#include "msg.h"
#include "vydmn.h"
#include "vyplat.h"

#include <cerrno>
#include <cstring>

namespace setcnf {

namespace {

constexpr int kPathRoom = VYP_PATH_ROOM;

struct tree_step {
    int parent; // index of the directory it is made in; -1: the requested path
    const char *name;
    int site; // of 707 when it cannot be made
};

// The service tree on the shared disk, in the order it is made.
constexpr tree_step kTree[] = {
    {-1, "VY", 21}, {0, "zlt", 21}, {0, "etc", 22}, {2, "group", 23}, {2, "zlt", 24},
};
constexpr int kTreeSize = sizeof kTree / sizeof kTree[0];

} // namespace

int conf_check_cluster_state(const sys_config &rec)
{
    if (vy_dmn_lib_checkstart_mon() != VY_DMN_MON_STOPPED) {
        msg::put<11>(5);
        return -1;
    }
    for (const auto &unit_id : rec.unit_ids) {
        if (unit_id[0] != '\0') {
            msg::put<1138>(6);
            return -1;
        }
    }
    return 0;
}

void conf_cluster_clear_request(request_state &req)
{
    ++req.path_given;
    ++req.wait_given;
    req.requested_path[0] = '\0';
    req.requested_wait_mode = 0;
}

int conf_prepare_shared_disk(const request_state &req, bool make_tree)
{
    const char *base = req.requested_path;
    if (vyp_access_write(base) != 0) {
        msg::put<707>(21, base, errno);
        return -1;
    }
    if (!make_tree)
        return 0;
    char dirs[kTreeSize][kPathRoom];
    for (int i = 0; i < kTreeSize; ++i) {
        const tree_step &step = kTree[i];
        const char *parent = step.parent < 0 ? base : dirs[step.parent];
        // The requested path has at most 256 characters: the tree always fits.
        vyp_path_join(dirs[i], kPathRoom, parent, step.name);
        if (vyp_mkdir(dirs[i]) != 0 && errno != EEXIST) {
            msg::put<707>(step.site, static_cast<const char *>(dirs[i]), errno);
            return -1;
        }
    }
    return 0;
}

} // namespace setcnf

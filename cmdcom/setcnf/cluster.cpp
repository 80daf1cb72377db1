// cluster.cpp - the shared-disk settings of a cluster: the precondition
// (service stopped, no unit id), the clearing request of "-cr", the write
// test of the requested path and the service tree under it, made without
// following a link below that path.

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
    vysite::site site; // of 707 when it cannot be made
};

// The service tree on the shared disk, in the order it is made.
constexpr tree_step kTree[] = {
    {-1, "VY", vysite::shared_tree_top},     {0, "zlt", vysite::shared_tree_top},
    {0, "etc", vysite::shared_tree_etc},     {2, "group", vysite::shared_tree_group},
    {2, "zlt", vysite::shared_tree_etc_zlt},
};
constexpr int kTreeSize = sizeof kTree / sizeof kTree[0];

} // namespace

msg::refusal conf_judge_cluster_state(const sys_config &rec)
{
    if (vy_dmn_lib_checkstart_mon() != VY_DMN_MON_STOPPED)
        return msg::refuse<11>(vysite::cluster_service_running);
    for (const auto &unit_id : rec.unit_ids)
        if (unit_id[0] != '\0')
            return msg::refuse<1138>(vysite::cluster_unit_ids);
    return {};
}

int conf_check_cluster_state(const sys_config &rec)
{
    if (msg::refusal r = conf_judge_cluster_state(rec)) {
        msg::put(r);
        return -1;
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

msg::refusal conf_judge_shared_path(const char *path)
{
    if (vyp_access_write(path) != 0)
        return msg::refuse<707>(vysite::shared_path_test, path, errno);
    return {};
}

int conf_prepare_shared_disk(const request_state &req, bool make_tree)
{
    const char *base = req.requested_path;
    if (msg::refusal r = conf_judge_shared_path(base)) {
        msg::put(r);
        return -1;
    }
    if (!make_tree)
        return 0;
    // The requested path is the operator's: links in it are followed.  Under
    // it, where other users may write, each level is made and opened in the
    // one above it, held open, and a link is never followed: a link, a file
    // or anything else that is not a directory fails with ENOTDIR, so that
    // no level is ever made outside the requested path.
    int base_fd = vyp_open_directory(base);
    if (base_fd < 0) {
        msg::put<707>(vysite::shared_path_test, base, errno);
        return -1;
    }
    char dirs[kTreeSize][kPathRoom];
    int fds[kTreeSize];
    int opened = 0;
    int result = 0;
    for (; opened < kTreeSize; ++opened) {
        const tree_step &step = kTree[opened];
        const char *parent = step.parent < 0 ? base : dirs[step.parent];
        int parent_fd = step.parent < 0 ? base_fd : fds[step.parent];
        // The requested path has at most 256 characters: the tree always fits.
        vyp_path_join(dirs[opened], kPathRoom, parent, step.name);
        if ((vyp_mkdir_at(parent_fd, step.name) != 0 && errno != EEXIST) ||
            (fds[opened] = vyp_open_directory_at(parent_fd, step.name)) < 0) {
            msg::put<707>(step.site, static_cast<const char *>(dirs[opened]), errno);
            result = -1;
            break;
        }
    }
    while (opened > 0)
        vyp_close(fds[--opened]);
    vyp_close(base_fd);
    return result;
}

} // namespace setcnf

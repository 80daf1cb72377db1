// fuzz_apply.cpp - a set command end to end on a record: parse, value
// checks, merge with the paired-value rules, write.  The input is the
// command line (arguments separated by NUL bytes), then two NUL bytes, then
// bytes laid over the default record: the first 172 over the parameters at
// the start of the record (offset 16), the next 512 over those at its end
// (offset 65724).  After a successful apply, every requested value must be
// in the record and the paired-value rules must hold.

#include "cfgfile.h"
#include "fuzz_common.h"
#include "setcnf.h"
#include "vycom.h"
#include "vymsg.h"
#include "vysetcnf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace setcnf;

std::string g_path;
std::vector<unsigned char> g_default;

constexpr std::size_t kHeadAt = 16, kHeadLen = 172;
constexpr std::size_t kTailAt = 65724, kTailLen = kRecordSize - kTailAt;

int32_t field(const sys_config &rec, const char *name)
{
    return kOptions[option_index(name)].ref.get(rec);
}

// Where the command line in the input ends: at its first two NUL bytes, or
// at the end of the input.
std::size_t command_line_end(const uint8_t *data, std::size_t size)
{
    for (std::size_t i = 0; i + 1 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0)
            return i;
    return size;
}

// The arguments in text, which NUL bytes separate and end, then a null
// pointer.
std::vector<char *> arguments_in(std::vector<char> &text)
{
    std::vector<char *> args{text.data()};
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\0')
            args.push_back(text.data() + i + 1);
    args.push_back(nullptr);
    return args;
}

// The default record with the bytes after the command line (past its two
// NUL bytes) laid over the parameters at its start, then at its end.
std::vector<unsigned char> record_laid_over(const uint8_t *data, std::size_t size, std::size_t split)
{
    std::vector<unsigned char> record = g_default;
    const uint8_t *patch = split + 2 <= size ? data + split + 2 : data + size;
    std::size_t patch_len = static_cast<std::size_t>(data + size - patch);
    std::size_t head = patch_len < kHeadLen ? patch_len : kHeadLen;
    std::memcpy(record.data() + kHeadAt, patch, head);
    std::size_t tail = patch_len - head < kTailLen ? patch_len - head : kTailLen;
    std::memcpy(record.data() + kTailAt, patch + head, tail);
    return record;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string root = vyfuzz::make_home();
    g_path = root + "/vy/etc/group/vysystem.cfg";
    conf_control quiet{};
    quiet.no_history = 1;
    if (vy_conf_reset(g_path.c_str(), &quiet) != 0)
        __builtin_trap();
    unsigned char *image = nullptr;
    std::size_t size = 0;
    conf_file_identity read{};
    if (conf_read_file(VY_CMD_SETCNF, g_path.c_str(), &image, &size, &read) != 0 ||
        size != kRecordSize)
        __builtin_trap();
    g_default.assign(image, image + size);
    FREE(image);
    vyfuzz::quiet_stderr();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    std::size_t split = command_line_end(data, size);
    std::vector<char> text(data, data + split);
    text.push_back('\0');
    std::vector<char *> args = arguments_in(text);
    int count = static_cast<int>(args.size()) - 1;
    std::vector<unsigned char> record = record_laid_over(data, size, split);

    request_state req{};
    auto given = [&req](const char *name) { return req.given(option_index(name)); };
    option_pair pairs[kPairRoom] = {};
    conf_mode mode = MODE_SET;
    int pairs_stored = conf_parse_args(req, count, args.data(), pairs, &mode);
    if (pairs_stored < 0 || mode == MODE_DISPLAY || mode == MODE_RESET ||
        mode == MODE_CLUSTER_CLEAR || conf_check_values(req, pairs_stored, pairs) != 0)
        return 0;
    // The write goes over the file as it stands now.
    unsigned char *image = nullptr;
    std::size_t image_size = 0;
    conf_file_identity read{};
    if (conf_read_file(VY_CMD_SETCNF, g_path.c_str(), &image, &image_size, &read) != 0)
        __builtin_trap();
    FREE(image);
    const conf_image laid{record.data(), record.size()};
    const sys_config &rec = laid.record();
    const int32_t old_threshold = field(rec, "-threshold");
    if (conf_apply(req, g_path.c_str(), laid, read) != 0)
        return 0;

    for (int row = 0; row < kOptionCount; ++row) {
        if (req.given(row) && field(rec, kOptions[row].name) != req.requests[row].value)
            __builtin_trap(); // a requested value did not arrive
    }
    if ((given("-edinit") || given("-edmax")) && field(rec, "-edmax") < field(rec, "-edinit"))
        __builtin_trap();
    if ((given("-sthinit") || given("-sthmax")) && field(rec, "-sthmax") < field(rec, "-sthinit"))
        __builtin_trap();
    if (given("-safety") &&
        (field(rec, "-threshold") == 0 || field(rec, "-safety") >= field(rec, "-threshold")))
        __builtin_trap();
    // A threshold that changes to 0 takes the safety ratio with it; one that
    // was 0 already changes nothing (a file may hold a safety ratio beside
    // no threshold: no rule forbids it).
    if (given("-threshold") && old_threshold != 0 && field(rec, "-threshold") == 0 &&
        field(rec, "-safety") != 0)
        __builtin_trap();
    if (req.path_given != 0 &&
        std::strncmp(rec.shared_disk_path, req.requested_path, kSharedPathWidth) != 0)
        __builtin_trap();
    return 0;
}

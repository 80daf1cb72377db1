// fuzz_getcnf.cpp - vygetcnf reading a configuration file of arbitrary
// bytes, in each of its ways of printing it.  The first input byte chooses
// a row of kRows below (modulo their count), the second an option of the
// option table for the rows that name one (bits 0-6, modulo the count of
// options; bit 7 set: the name without its "-"); the rest, of any length,
// is the file, written as $VY_HOME/etc/group/vysystem.cfg, and also, up
// to its first NUL, a value for the rows that give one (--plan).  vygetcnf's own
// code runs on it (getcnf_main, standard output to /dev/null), and its exit
// status must be the one the file allows.

#include "fuzz_common.h"
#include "getcnf.h"
#include "options.h"
#include "setcnf.h"
#include "vyplat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

using setcnf::kOptionCount;
using setcnf::kOptions;
using setcnf::kRecordSize;

// Arguments that stand for what each input makes.
const char kFile[] = "<file>";   // the path of the file made from the input
const char kOther[] = "<other>"; // the path of a file that holds the default record
const char kName[] = "<name>";   // the option named by the second byte
const char kValue[] = "<value>"; // the input's file as a text, up to its first NUL

// The exit statuses a row may give (a bit per status).
constexpr unsigned kSame = 1u << 0;
constexpr unsigned kSameOrDiffers = kSame | 1u << getcnf::kDiffers;
constexpr unsigned kTroubleOnly = 1u << getcnf::kTrouble;
constexpr unsigned kAny = kSameOrDiffers | kTroubleOnly;

struct row {
    const char *args[6]; // after the program's name, up to the first null
    bool reads_file;     // the file made from the input is read (the default record gives 0)
    unsigned statuses;   // when the file holds a whole record
    // When it does not (no magic, or shorter than the record): most rows
    // refuse it; --check reports it as a violation; --to reads it as a list.
    unsigned not_whole = kTroubleOnly;
};

// One row per way of running vygetcnf on a file; a new mode is a new row.
const row kRows[] = {
    {{"--file", kFile}, true, kSame},                     // every option
    {{}, true, kSame},                                    // the same, from the service home
    {{"--file", kFile, kName}, true, kSame},              // one value
    {{kName}, true, kSame},                               // one value, from the service home
    {{"--file", kFile, "--changed"}, true, kSame},        // what differs from the defaults
    {{"--changed"}, true, kSame},
    {{"--defaults"}, false, kSame},                       // no file read
    {{"--defaults", kName}, false, kSame},
    {{"--file", kFile, "--json"}, true, kSame},
    {{"--file", kFile, "--args"}, true, kSame},           // the rest goes to descriptor 2
    {{"--file", kFile, "--diff", kOther}, true, kSameOrDiffers},
    {{"--file", kOther, "--diff", kFile}, true, kSameOrDiffers},
    {{"--file", kFile, "--diff", kFile}, true, kSame},    // against itself: nothing differs
    {{"--file", kFile, "--check"}, true, kSameOrDiffers, 1u << getcnf::kDiffers},
    {{"--file", kOther, "--to", kFile}, true, kAny, kAny}, // a wanted record, or a list
    {{"--to", kOther}, false, kAny},                       // the file as it is now, wanted as the defaults
    {{"--file", kOther, "--plan", kName, kValue}, false, kAny, kAny},
    {{"--plan", kName, kValue, "shared_disk_path", kValue}, false, kAny, kAny},
};
constexpr std::size_t kRowCount = sizeof kRows / sizeof kRows[0];

std::string g_file, g_other;
std::vector<unsigned char> g_default;

bool write_file(const std::string &path, const uint8_t *data, std::size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    bool whole = vyp_write_full(fd, data, size) == 0;
    return close(fd) == 0 && whole;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string root = vyfuzz::make_home();
    g_file = root + "/vy/etc/group/vysystem.cfg";
    g_other = root + "/other.cfg";
    setcnf::sys_config rec{};
    setcnf::conf_default_record(rec, false);
    std::span<const unsigned char> bytes = setcnf::record_bytes(rec);
    g_default.assign(bytes.begin(), bytes.end());
    if (!write_file(g_other, g_default.data(), g_default.size()))
        __builtin_trap();
    vyfuzz::quiet_stdout();
    vyfuzz::quiet_stderr();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const row &r = kRows[size > 0 ? data[0] % kRowCount : 0];
    unsigned pick = size > 1 ? data[1] : 0;
    const char *name = kOptions[(pick & 0x7f) % kOptionCount].name;
    if (pick & 0x80)
        ++name; // "-ltime" as "ltime"
    const uint8_t *file = data + (size < 2 ? size : 2);
    std::size_t file_size = size < 2 ? 0 : size - 2;
    if (!write_file(g_file, file, file_size))
        __builtin_trap();

    // The arguments in writable copies, as a process gets them.
    std::string value(reinterpret_cast<const char *>(file),
                      strnlen(reinterpret_cast<const char *>(file), file_size));
    std::vector<std::string> words{"vygetcnf"};
    for (const char *arg : r.args) {
        if (arg == nullptr)
            break;
        words.emplace_back(arg == kFile    ? g_file
                           : arg == kOther ? g_other
                           : arg == kName  ? std::string(name)
                           : arg == kValue ? value
                                           : std::string(arg));
    }
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int status = getcnf::getcnf_main(static_cast<int>(words.size()), argv.data());

    bool whole = file_size >= kRecordSize &&
                 std::memcmp(file, setcnf::kMagic, sizeof setcnf::kMagic) == 0;
    unsigned allowed = r.reads_file && !whole ? r.not_whole : r.statuses;
    if (status < 0 || status > getcnf::kTrouble || (allowed & 1u << status) == 0)
        __builtin_trap(); // a status this row cannot give on this file
    if (r.reads_file && file_size >= kRecordSize &&
        std::memcmp(file, g_default.data(), kRecordSize) == 0 && status != 0)
        __builtin_trap(); // the default record differs from itself
    return 0;
}

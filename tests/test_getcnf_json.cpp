// The JSON forms of vygetcnf's check, plan and comparison say what their
// plain forms say: a reader (python3's json module) turns each JSON object
// back into the plain lines and must get them byte for byte, with the same
// exit status.  A plan's runs, made without a shell, change exactly the
// values its "changes" list, from "before" to "after".

#include "getcnf.h"
#include "home.h"
#include "process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using vytest::record;
using vytest::test_home;

namespace {

using vytest::shell;

// argv[1]: the form (check, plan, diff); argv[2]: the JSON output; argv[3]:
// the plain output.  Exits 1 with the reason when the JSON is not one
// line, has duplicate or other keys, or does not give back the plain text.
// For a plan with runs, runs them (vysetcnf first on PATH) and checks that
// the values of vygetcnf --json move from "before" to "after" exactly for
// the changes listed.
const char kReader[] = R"PY(
import json, shlex, subprocess, sys
form, raw, plain = sys.argv[1], open(sys.argv[2], 'rb').read(), open(sys.argv[3], 'rb').read().decode()
def no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        sys.exit("duplicate keys: %r" % keys)
    return dict(pairs)
if raw.count(b'\n') != 1 or not raw.endswith(b'\n'):
    sys.exit("not one line: %r" % raw)
doc = json.loads(raw, object_pairs_hook=no_duplicates)
def shown(v):
    if v is True: return 'yes'
    if v is False: return 'no'
    if isinstance(v, str): return json.dumps(v)
    return str(v)
def rule(e, prefix):
    if list(e) != ['subject', 'number', 'site', 'text']:
        sys.exit("keys %r" % list(e))
    if e['number'] is None:
        return '%s%s: %s\n' % (prefix, e['subject'], e['text'])
    return '%s%s: %d: %s (site %d)\n' % (prefix, e['subject'], e['number'], e['text'], e['site'])
if form == 'check':
    if list(doc) != ['valid', 'violations'] or doc['valid'] != (doc['violations'] == []):
        sys.exit("check: %r" % doc)
    text = ''.join(rule(e, '') for e in doc['violations'])
elif form == 'diff':
    if list(doc) != ['options', 'fields']:
        sys.exit("diff: keys %r" % list(doc))
    text = ''.join('%s %s %s\n' % (e['name'], shown(e['value']), shown(e['other'])) for e in doc['options'])
    text += ''.join('field %s %s %s\n' % (e['name'], shown(e['value']), shown(e['other'])) for e in doc['fields'])
else:
    if list(doc) != ['commands', 'lines', 'changes', 'service', 'problems']:
        sys.exit("plan: keys %r" % list(doc))
    for words, line in zip(doc['commands'], doc['lines']):
        if shlex.split(line) != words:
            sys.exit("line %r is not the run %r" % (line, words))
    if doc['problems']:
        if doc['commands'] or doc['changes'] or plain:
            sys.exit("a plan with problems plans something")
        text = ''
    else:
        text = ''.join(l + '\n' for l in doc['lines'])
        if doc['service'] not in ('running', 'stopped'):
            sys.exit("service %r" % doc['service'])
        def values():
            d = json.loads(subprocess.run(['vygetcnf', '--json'], capture_output=True, check=True).stdout)
            v = dict(d['options'])
            v['shared_disk_path'] = d['fields']['shared_disk_path']
            v['cluster_wait_mode'] = d['fields']['cluster_wait_mode'] != 0
            return v
        before = values()
        for words in doc['commands']:
            subprocess.run(words, check=True)
        after = values()
        moved = {k: (before[k], after[k]) for k in before if before[k] != after[k]}
        listed = {c['name']: (c['before'], c['after']) for c in doc['changes']}
        if moved != listed:
            sys.exit("the runs changed %r, the plan lists %r" % (moved, listed))
if text != plain:
    sys.exit("the JSON gives back %r, the plain form says %r" % (text, plain))
)PY";

struct json_case {
    const char *name;
    std::vector<std::string> setup; // vysetcnf runs first, each a shell line
    std::string form;               // check, plan or diff
    std::vector<std::string> args;  // vygetcnf's, --json left out
};

} // namespace

class GetcnfJson : public ::testing::TestWithParam<json_case> {};

TEST_P(GetcnfJson, GivesBackThePlainForm)
{
    const json_case &c = GetParam();
    test_home home;
    setenv("PATH", (vytest::bin_dir() + ":" + std::getenv("PATH")).c_str(), 1);
    std::string other = home.root() + "/other.cfg";
    for (const std::string &line : c.setup) {
        std::string expanded = line;
        for (std::size_t at; (at = expanded.find("OTHER")) != std::string::npos;)
            expanded.replace(at, 5, other);
        vytest::process_result r = shell(expanded);
        ASSERT_EQ(r.status, 0) << expanded << ": " << r.err;
    }
    std::string args;
    for (std::string a : c.args) {
        for (std::size_t at; (at = a.find("OTHER")) != std::string::npos;)
            a.replace(at, 5, other);
        args += " '" + a + "'";
    }
    vytest::process_result plain = shell("vygetcnf" + args + " 2>/dev/null");
    vytest::process_result json = shell("vygetcnf" + args + " --json");
    EXPECT_EQ(json.status, plain.status);
    EXPECT_EQ(json.err, "");
    vytest::write_file(home.root() + "/json", json.out);
    vytest::write_file(home.root() + "/plain", plain.out);
    std::string reader = home.root() + "/reader.py";
    vytest::write_file(reader, kReader);
    vytest::process_result py =
        vytest::run_process({"python3", reader, c.form, home.root() + "/json", home.root() + "/plain"});
    EXPECT_EQ(py.status, 0) << py.err << "\nJSON: " << json.out;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, GetcnfJson,
    ::testing::Values(
        json_case{"CheckValid", {}, "check", {"--check"}},
        json_case{"CheckViolations",
                  {"vysetcnf -s -threshold 40 -safety 30",
                   "python3 -c \"import sys,struct; p=sys.argv[1]; b=bytearray(open(p,'rb').read()); "
                   "struct.pack_into('<i',b,40,5000000); struct.pack_into('<i',b,66004,40); "
                   "b[65985]=1; open(p,'wb').write(b)\" \"$VY_HOME/etc/group/vysystem.cfg\""},
                  "check", {"--check"}},
        json_case{"CheckNoConfiguration", {"head -c 100 \"$VY_HOME/etc/group/vysystem.cfg\" > OTHER"},
                  "check", {"--file", "OTHER", "--check"}},
        json_case{"PlanNothing", {}, "plan", {"--plan", "ltime", "0"}},
        json_case{"PlanThresholdClearsSafety", {"vysetcnf -s -threshold 50 -safety 20"}, "plan",
                  {"--plan", "ltime", "60", "threshold", "0", "discon", "no", "safety", "0"}},
        json_case{"PlanProblems", {}, "plan", {"--plan", "ltime", "9999999", "safety", "5", "nosuch", "1"}},
        json_case{"PlanClusterTwoRuns",
                  {"mkdir -p \"$VY_HOME/../shared dir\" && vysetcnf -f \"$VY_HOME/../shared dir\" -w"},
                  "plan", {"--plan", "cluster_wait_mode", "no", "schmax", "70"}},
        json_case{"PlanClusterClear", {"mkdir -p \"$VY_HOME/../s\" && vysetcnf -f \"$VY_HOME/../s\" -w"},
                  "plan", {"--plan", "shared_disk_path", "", "cluster_wait_mode", "no"}},
        json_case{"DiffSame", {"cp \"$VY_HOME/etc/group/vysystem.cfg\" OTHER"}, "diff", {"--diff", "OTHER"}},
        json_case{"DiffOptionsAndFields",
                  {"cp \"$VY_HOME/etc/group/vysystem.cfg\" OTHER",
                   "mkdir -p \"$VY_HOME/../s\" && vysetcnf -f \"$VY_HOME/../s\" -ltime 60 -oneway yes"},
                  "diff", {"--diff", "OTHER"}}),
    [](const ::testing::TestParamInfo<json_case> &info) { return std::string(info.param.name); });

"""Types commands into an interactive bash on a pseudo-terminal, as a user at
a terminal would: bash with job control and the terminal as its controlling
one, each line typed after the prompt came back.

    typed_session.py COMMANDS OUTPUT NOTICES LOG

COMMANDS holds one command a line.  OUTPUT receives what the commands print
(both streams, as the terminal shows them), without the prompts and without
bash's job notices; NOTICES receives those notices, each as "N<TAB>line",
N the number (from 1) of the command after which it was shown; LOG the
whole session as seen on the terminal.

Exits with 0 when every command came back to the prompt, 1 otherwise (one
that did not within a minute is named; the session is then ended).  Every
process of the session, background jobs included, is killed at the end.
"""

import os
import pty
import re
import select
import signal
import sys
import time

PROMPT = b"@@vy-prompt@@ "
WAIT = 60.0  # seconds for one command to come back; a hang, not a speed goal
JOB_NOTICE = re.compile(r"^\[\d+\][+-]? ")  # "[1] 1234", "[1]+  Terminated  ..."


class Session:
    def __init__(self):
        env = dict(os.environ)
        env.update(PS1=PROMPT.decode(), PS2="", TERM="dumb", HISTFILE="/dev/null")
        env.pop("PROMPT_COMMAND", None)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.execvpe("bash", ["bash", "--noprofile", "--norc", "--noediting", "-i"], env)
            finally:
                os._exit(127)
        self.pending = b""
        self.log = b""

    def until_prompt(self):
        """What the terminal shows up to the next prompt, or None."""
        deadline = time.monotonic() + WAIT
        while PROMPT not in self.pending:
            left = deadline - time.monotonic()
            ready = select.select([self.fd], [], [], max(left, 0))[0] if left > 0 else []
            if not ready:
                return None
            try:
                data = os.read(self.fd, 4096)
            except OSError:  # the shell is gone
                data = b""
            if not data:
                return None
            self.pending += data
            self.log += data
        shown, self.pending = self.pending.split(PROMPT, 1)
        return shown.replace(b"\r", b"").decode(errors="replace")

    def type(self, line):
        os.write(self.fd, line.encode() + b"\n")

    def end(self):
        """Kills every process of the session: the shell, its jobs and theirs."""
        for _ in range(3):
            members = []
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if int(fields[3]) == self.pid:  # its session
                    members.append(int(entry))
            for pid in members:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            if not members:
                break
            time.sleep(0.1)
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        os.close(self.fd)


def main():
    commands_path, output_path, notices_path, log_path = sys.argv[1:5]
    with open(commands_path) as f:
        commands = f.read().splitlines()
    session = Session()
    status = 0
    output, notices = [], []
    try:
        if session.until_prompt() is None:
            print("typed_session: bash shows no prompt")
            return 1
        # The terminal echoes nothing typed from here on, so that the
        # session shows what the commands print.
        session.type("stty -echo")
        if session.until_prompt() is None:
            print("typed_session: stty -echo did not come back")
            return 1
        for number, command in enumerate(commands, 1):
            session.type(command)
            shown = session.until_prompt()
            if shown is None:
                print("typed_session: no prompt within %d seconds after: %s" % (WAIT, command))
                status = 1
                break
            for line in shown.splitlines():
                if JOB_NOTICE.match(line):
                    notices.append("%d\t%s\n" % (number, line))
                else:
                    output.append(line + "\n")
    finally:
        session.end()
        with open(output_path, "w") as f:
            f.writelines(output)
        with open(notices_path, "w") as f:
            f.writelines(notices)
        with open(log_path, "wb") as f:
            f.write(session.log.replace(b"\r", b""))
    return status


if __name__ == "__main__":
    sys.exit(main())

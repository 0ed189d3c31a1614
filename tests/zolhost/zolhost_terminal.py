"""zolhost at a real terminal (a pty): Ctrl-C while a statement runs drops its
value and keeps every name, each Ctrl-C shows one ^C, a second Ctrl-C ends
zolhost, the history file holds each statement as soon as it has run, and
help longer than the screen goes through the pager (one that fails is said
so, and the text shown without it), never when the output is piped.

The statement that is interrupted reads a CSV file from a FIFO: opening the
FIFO for writing returns only once zolhost has opened it, so Ctrl-C is sent
while the statement is certainly running, and the statement ends only when
the test closes the FIFO. Every wait is for text that zolhost writes (ctest's
timeout ends a hang).

    zolhost_terminal.py ZOLHOST
"""

import fcntl
import os
import pty
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

# A pager that marks each line it shows.
MARKING_PAGER = "sed s/^/paged:/"


class terminal:
    def __init__(self, program, home, pager=None, rows=24):
        env = dict(os.environ, HOME=home, TERM="dumb")
        for name in ("COLUMNS", "LINES", "PAGER"):
            env.pop(name, None)
        if pager is not None:
            env["PAGER"] = pager
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(program, [program], env)
        # the screen's size, asked for only when help is shown
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
        self.seen = b""

    def expect(self, text):
        """Reads until `text` has come, and returns what came up to it."""
        want = text.encode()
        while want not in self.seen:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:  # the other side closed
                chunk = b""
            if not chunk:
                raise AssertionError(f"zolhost ended before {text!r}; it wrote {self.seen!r}")
            self.seen += chunk
        before, _, self.seen = self.seen.partition(want)
        return before.decode(errors="replace")

    def send(self, text):
        os.write(self.fd, text.encode())

    def editing(self):
        """Waits until the line editor has set the terminal up (signals off).

        libedit shows the prompt a moment before it takes the terminal out
        of its line mode: a key sent in between is the terminal's, so a
        Ctrl-C there would be a signal, not the editor's key."""
        while termios.tcgetattr(self.fd)[3] & termios.ISIG:
            time.sleep(0.001)

    def wait(self):
        while True:  # the rest of the output, so that zolhost is never blocked writing it
            try:
                if not os.read(self.fd, 4096):
                    break
            except OSError:
                break
        _, status = os.waitpid(self.pid, 0)
        return status


def main():
    program = sys.argv[1]
    failures = []

    def check(what, ok, seen=None):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)
            if seen is not None:
                print(f"     zolhost wrote {seen!r}")

    with tempfile.TemporaryDirectory() as home:
        fifo = os.path.join(home, "data.csv")
        os.mkfifo(fifo)
        history = os.path.join(home, ".zolhost_history")
        t = terminal(program, home)
        t.expect("zol> ")
        t.send("kept7 = {7};\n")
        t.expect("zol> ")
        with open(history, "rb") as h:
            check("the history holds a statement as soon as it has run", b"kept7" in h.read())

        # Ctrl-C at the prompt drops the line, shown once as ^C
        t.editing()
        t.send("half typed\x03")
        check("Ctrl-C at the prompt shows one ^C", t.expect("zol> ").count("^C") == 1)

        # Ctrl-C while the statement runs: it finishes, its value is dropped
        t.send(f"lost = HDIR(read_csv('{fifo}', 'a'), {{1 2, 3 4}})\n")
        with open(fifo, "w") as f:  # returns once zolhost has opened it
            t.send("\x03")
            said = t.expect("zolhost drops the value")
            f.write("a\n1\n2\n")
        # the terminal echoes the key itself: zolhost adds no second ^C
        check("Ctrl-C while a statement runs shows one ^C", said.count("^C") == 1)
        said = t.expect("zol> ")
        check("zolhost says the statement was interrupted", "interrupted" in said)
        check("and shows no value", "lost:" not in said)
        t.send("kept7\n")
        said = t.expect("zol> ")
        check("a name from before is kept", "kept7: 1 x 1" in said and "7" in said)
        t.send("lost\n")
        check("the interrupted statement assigned nothing", "unknown name lost" in t.expect("zol> "))
        # quit, not Ctrl-D: a Ctrl-D that came before the line editor has
        # set the terminal up is read as another key
        t.send("quit\n")
        status = t.wait()
        check("quit ends the session with success",
              os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0)

        # a second Ctrl-C while the statement still runs ends zolhost
        t = terminal(program, home)
        t.expect("zol> ")
        t.send(f"read_csv('{fifo}')\n")
        with open(fifo, "w") as f:
            t.send("\x03")
            t.expect("zolhost drops the value")
            t.send("\x03")
            status = t.wait()
        check("a second Ctrl-C ends zolhost",
              os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGINT)

        # help longer than the screen goes through $PAGER, shorter help not
        t = terminal(program, home, pager=MARKING_PAGER)
        t.expect("zol> ")
        t.send("help DESIGN\n")
        check("a long page goes through the pager", "paged:# DESIGN" in t.expect("zol> "))
        t.send("help colon\n")
        said = t.expect("zol> ")
        check("a short one does not", "### colon" in said and "paged:" not in said)
        t.send("quit\n")
        t.wait()

    # a pager that fails is said so, and the text shown without it; one that
    # ends with 0 has shown it as far as its user wanted (less quit at once
    # ends so too), so `true` shows nothing
    for pager, said in (("false", 'the pager "false" failed (status 1)'),
                        ("exit 3", 'the pager "exit 3" failed (status 3)'),
                        ("no_such_pager_here", 'the pager "no_such_pager_here" was not found (status 127)'),
                        ("true", None)):
        t = terminal(program, home, pager=pager)
        t.expect("zol> ")
        # Both lines at once, while the line editor has the terminal (echo
        # off): a line that came while help runs would be echoed by the
        # terminal into the middle of zolhost's message. The second's value
        # comes after all of help's output.
        t.editing()
        t.send("help DESIGN\nafter_help = 7\n")
        shown = t.expect("after_help: 1 x 1")
        if said is None:
            check(f"PAGER={pager} shows nothing and says nothing",
                  "# DESIGN" not in shown and "zolhost:" not in shown, shown)
        else:
            check(f"PAGER={pager} is said to fail, and the text shown",
                  f"zolhost: {said}: the text is shown without it" in shown
                  and "# DESIGN" in shown, shown)
        t.send("quit\n")
        t.wait()

    # piped, help never goes through the pager, whatever the screen
    piped = subprocess.run([program, "-e", "help DESIGN"], capture_output=True, text=True,
                           env=dict(os.environ, PAGER=MARKING_PAGER, LINES="5"))
    check("piped help is not paged",
          piped.returncode == 0 and piped.stdout.startswith("# DESIGN") and "paged:" not in piped.stdout)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

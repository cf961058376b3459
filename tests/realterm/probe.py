"""Run in a terminal before and after jumbmain: shows a fixed picture (the
screen cleared, "PROBE" on row 1, the cursor after it), says it is ready,
then records the bytes the terminal sends for the keys pressed until Enter.
With --ask it first asks the terminal for its cursor shape (DECRQSS) and
records the answer. Output files: <prefix>.ready, <prefix>.keys,
<prefix>.shape."""

import os
import select
import sys
import termios
import time
import tty


def read_until(fd, stop, seconds):
    data = b""
    deadline = time.time() + seconds
    while stop not in data and time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], max(deadline - time.time(), 0))
        if ready:
            data += os.read(fd, 256)
    return data


def main():
    prefix = sys.argv[1]
    ask = "--ask" in sys.argv
    fd = sys.stdin.fileno()
    saved = termios.tcgetattr(fd)
    tty.setraw(fd)
    try:
        if ask:
            os.write(1, b"\x1bP$q q\x1b\\\x1b[c")
            answer = read_until(fd, b"c", 3)
            with open(prefix + ".shape", "wb") as f:
                f.write(answer)
        os.write(1, b"\x1b[0m\x1b[H\x1b[2JPROBE")
        with open(prefix + ".ready", "w") as f:
            f.write("ready\n")
        keys = read_until(fd, b"\r", 20)
        with open(prefix + ".keys", "wb") as f:
            f.write(keys)
    finally:
        termios.tcsetattr(fd, termios.TCSADRAIN, saved)


main()

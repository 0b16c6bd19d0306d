#!/usr/bin/env python3
"""Runs a command and writes how it ended into FILE: "signal N" where a signal ended it (its waiter sees
WIFSIGNALED), "status N" where it exited. A shell cannot tell the two apart: both give it 128 + N.
Ctrl-C typed in the terminal reaches this waiter too: it ignores it, and gives the command the default.
   signal_waiter.py FILE COMMAND [ARG...]"""
import signal
import subprocess
import sys

signal.signal(signal.SIGINT, signal.SIG_IGN)
code = subprocess.run(sys.argv[2:], preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL)).returncode
with open(sys.argv[1], "w") as out:
    out.write(f"signal {-code}\n" if code < 0 else f"status {code}\n")
sys.exit(128 - code if code < 0 else code)

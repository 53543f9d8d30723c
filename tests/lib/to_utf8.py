#!/usr/bin/env python3
"""Copies standard input to standard output as UTF-8, line by line: a line
that already is UTF-8 stays as it is, any other is read as Windows-1252 (the
module's texts in test output), so that accented texts read on a terminal.
A CR that ends no line (the message boxes' line breaks) becomes one, instead
of sending the terminal's cursor back over the text."""
import sys

out = sys.stdout.buffer
for line in sys.stdin.buffer:
    try:
        line.decode("utf-8")
    except UnicodeDecodeError:
        line = line.decode("cp1252", errors="replace").encode("utf-8")
    end = b"\r\n" if line.endswith(b"\r\n") else b"\n" if line.endswith(b"\n") else b""
    body = line[: len(line) - len(end)]
    out.write(body.replace(b"\r", b"\n") + end)
    out.flush()

#!/usr/bin/env python3
"""The language server's answer to one large edit: how long after a document with many
findings is opened the diagnostics arrive, and how long a hover sent right after waits.

    bench/lsp_findings.py [LSP_PROGRAM] [SIZES...]

Each size is a count of `{{.TfNmae}}` lines (one unknown-field finding each) in a document
opened as a generator template (resource.tmpl), or "10MB" for a document of that many bytes
of such lines. Prints, per size, the seconds until the diagnostics came, until the hover was
answered, the server's CPU seconds, and the count of diagnostics published. A size that
takes longer than the limit (LIMIT seconds, default 60) is reported as such and the server
ended.
"""
import json
import os
import select
import subprocess
import sys
import time

LINE = "{{.TfNmae}}\n"


def frame(obj):
    body = json.dumps(obj).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Reader:
    def __init__(self, fd):
        self.fd, self.buf = fd, b""

    def message(self, deadline):
        while True:
            head = self.buf.find(b"\r\n\r\n")
            if head >= 0:
                length = int(self.buf[:head].split(b":")[1])
                if len(self.buf) >= head + 4 + length:
                    body = self.buf[head + 4 : head + 4 + length]
                    self.buf = self.buf[head + 4 + length :]
                    return json.loads(body)
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return None
            chunk = os.read(self.fd, 1 << 20)
            if not chunk:
                return None
            self.buf += chunk


def cpu(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run(program, text, limit):
    p = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    r = Reader(p.stdout.fileno())
    uri = "file:///nowhere/resource.tmpl"
    p.stdin.write(frame({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}}))
    p.stdin.flush()
    r.message(time.monotonic() + 10)
    start = time.monotonic()
    deadline = start + limit
    p.stdin.write(frame({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {
        "uri": uri, "languageId": "quilvaron", "version": 1, "text": text}}}))
    p.stdin.write(frame({"jsonrpc": "2.0", "id": 2, "method": "textDocument/hover", "params": {
        "textDocument": {"uri": uri}, "position": {"line": 0, "character": 4}}}))
    p.stdin.flush()
    published = answered = None
    count = 0
    while answered is None:
        m = r.message(deadline)
        if m is None:
            break
        if m.get("method") == "textDocument/publishDiagnostics":
            published = time.monotonic() - start
            count = len(m["params"]["diagnostics"])
        elif m.get("id") == 2:
            answered = time.monotonic() - start
    seconds = cpu(p.pid)
    p.kill()
    p.wait()
    return published, answered, seconds, count


def main():
    args = sys.argv[1:]
    program = args.pop(0) if args and not args[0][0].isdigit() else "build/quilvaron-lsp"
    sizes = args or ["2500", "10000", "40000", "10MB"]
    limit = float(os.environ.get("LIMIT", "60"))
    print("%-10s %10s %10s %10s %12s" % ("findings", "published", "hover", "cpu", "diagnostics"))
    for size in sizes:
        lines = (10 << 20) // len(LINE) if size == "10MB" else int(size)
        p, a, c, n = run(program, LINE * lines, limit)
        show = lambda t: "%.2fs" % t if t is not None else ">%gs" % limit
        print("%-10s %10s %10s %9.2fs %12d" % (lines, show(p), show(a), c, n), flush=True)


main()

#!/usr/bin/env python3
"""The demo script leaves nothing behind when interrupted.

Starts scripts/run-demo.sh with an already built executable and no display,
waits until it says the window is open, sends SIGINT as Ctrl+C would, and
checks that no process of its session remains, its sample server no longer
answers and its temporary folders are gone.

Usage: demo_cleanup_test.py SOURCE_DIR TAVRUNE_BINARY
Exit status 0 on success, 1 on failure, 77 when it cannot run here.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77


def session_processes(sid):
    out = subprocess.run(["ps", "-e", "-o", "pid=,sid=,args="], capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) >= 2 and parts[1] == str(sid) and parts[0] != str(sid):
            rows.append(line.strip())
    return rows


def port_open(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


def main():
    source_dir, binary = sys.argv[1], sys.argv[2]
    if os.geteuid() != 0 or not shutil.which("Xvfb") or not os.path.exists("/usr/lib/postgresql/15/bin/initdb"):
        print("needs root, Xvfb and PostgreSQL 15; skipped")
        return SKIP
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    env["TVR_DEMO_BINARY"] = binary
    before = set(os.listdir("/tmp"))
    log = tempfile.NamedTemporaryFile("w+", prefix="tvr-demo-test-", suffix=".log", delete=False)
    demo = subprocess.Popen(["bash", os.path.join(source_dir, "scripts", "run-demo.sh")], cwd=source_dir,
                            stdout=log, stderr=subprocess.STDOUT, env=env, start_new_session=True)
    failures = []
    try:
        deadline = time.time() + 120
        text = ""
        while time.time() < deadline and demo.poll() is None:
            text = open(log.name).read()
            if "is open" in text:
                break
            time.sleep(0.5)
        if "is open" not in text:
            print(text)
            print("the demo never said that the window is open")
            return 1
        port = int(re.search(r"Sample server on [^:]+:(\d+)", text).group(1))
        scratch = re.search(r"Demo files in (\S+)", text).group(1)
        started = session_processes(demo.pid)
        if not any("tavrune" in row for row in started) or not any("dbus-daemon" in row for row in started):
            failures.append("expected the application and a D-Bus daemon in the demo's session: %r" % started)
        if not port_open(port):
            failures.append("the sample server did not answer on port %d" % port)

        os.kill(demo.pid, signal.SIGINT)
        demo.wait(timeout=60)

        left = session_processes(demo.pid)
        if left:
            failures.append("processes left behind: %r" % left)
        if port_open(port):
            failures.append("the sample server still answers on port %d" % port)
        if os.path.exists(scratch):
            failures.append("the demo folder %s is still there" % scratch)
        new = sorted(name for name in set(os.listdir("/tmp")) - before
                     if name.startswith(("tvr-demo.", "tvr-pg.")) and os.path.exists(os.path.join("/tmp", name)))
        if new:
            failures.append("temporary folders left behind: %r" % new)
    finally:
        if demo.poll() is None:
            os.killpg(demo.pid, signal.SIGKILL)
        print(open(log.name).read())
        os.unlink(log.name)
    for failure in failures:
        print("FAIL: " + failure)
    print("1 passed, 0 failed" if not failures else "0 passed, 1 failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""Side-by-side load of build/quillet and nginx on loopback.

Each workload runs against both servers in the same run, alternating, for a
number of repetitions; the table shows medians. Every process this script
starts is ended by its PID; every load is bounded in time.
"""

import os
import re
import resource
import selectors
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
QUILLET = os.path.join(ROOT, "build", "quillet")
QUICK = "--quick" in sys.argv
REPEATS = 1 if QUICK else 5
SECONDS = 2 if QUICK else 5
IDLE_CONNECTIONS = 2000 if QUICK else 10000
BIG_POST = (256 if QUICK else 1024) * 1024 * 1024
REPLY_TEXT = 'Response from dummy server, "/"'


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_accepting(port, limit=5.0):
    deadline = time.time() + limit
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.02)
    raise RuntimeError(f"nothing accepts on port {port}")


def status_value(pid, field):
    """A field of /proc/PID/status in KiB (VmRSS, VmHWM)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


class Server:
    def __init__(self, name, work):
        self.name, self.work, self.process, self.pid = name, work, None, None

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGINT if self.name.startswith("quillet") else signal.SIGQUIT)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                # nginx's worker outlives a killed master; it is ours too.
                if self.pid and self.pid != self.process.pid:
                    try:
                        os.kill(self.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
        self.process = None


class Quillet(Server):
    def __init__(self, work, output="/dev/null", name="quillet"):
        super().__init__(name, work)
        self.output = output

    def start(self):
        self.port = free_port()
        with open(self.output, "wb") as out:
            self.process = subprocess.Popen([QUILLET, "-port", str(self.port)], stdout=out,
                                            stderr=subprocess.DEVNULL, cwd=self.work)
        wait_accepting(self.port)
        self.pid = self.process.pid


class Nginx(Server):
    def __init__(self, work):
        super().__init__("nginx", work)

    def start(self):
        self.port = free_port()
        conf = os.path.join(self.work, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""
worker_processes 1;
worker_rlimit_nofile {resource.getrlimit(resource.RLIMIT_NOFILE)[0]};
daemon off;
pid {self.work}/nginx.pid;
error_log {self.work}/nginx-error.log;
events {{ worker_connections 30000; }}
http {{
    access_log off;
    keepalive_requests 1000000000;
    client_max_body_size 0;
    client_body_temp_path {self.work}/body;
    default_type text/plain;
    server {{
        listen 127.0.0.1:{self.port} backlog=4096;
        location / {{ return 200 '{REPLY_TEXT}'; }}
    }}
}}
""")
        self.process = subprocess.Popen(["nginx", "-c", conf, "-p", self.work],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_accepting(self.port)
        # The one worker is the master's child; it does the serving.
        deadline = time.time() + 5
        while time.time() < deadline:
            children = subprocess.run(["pgrep", "-P", str(self.process.pid)], capture_output=True,
                                      text=True).stdout.split()
            if children:
                self.pid = int(children[0])
                return
            time.sleep(0.02)
        raise RuntimeError("nginx started no worker")


def wrk(port, threads, connections, script=None, headers=()):
    command = ["wrk", f"-t{threads}", f"-c{connections}", f"-d{SECONDS}s", "--timeout", "5s"]
    for header in headers:
        command += ["-H", header]
    if script:
        command += ["-s", script]
    command.append(f"http://127.0.0.1:{port}/")
    out = subprocess.run(command, capture_output=True, text=True, timeout=SECONDS + 30).stdout
    match = re.search(r"Requests/sec:\s+([0-9.]+)", out)
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)|Socket errors: (.*)", out)
    if errors:
        print(f"    wrk reported: {errors.group(0)}", file=sys.stderr)
    return float(match.group(1)) if match else 0.0


def big_post(port):
    """MiB/s for one Content-Length POST of BIG_POST bytes, until the reply is in."""
    block = bytes(4 * 1024 * 1024)
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.settimeout(60)
        start = time.time()
        s.sendall(f"POST / HTTP/1.1\r\nHost: bench\r\nContent-Length: {BIG_POST}\r\n"
                  "Content-Type: application/octet-stream\r\n\r\n".encode())
        for _ in range(BIG_POST // len(block)):
            s.sendall(block)
        reply = b""
        while b"\r\n\r\n" not in reply:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
        elapsed = time.time() - start
    if not reply.startswith(b"HTTP/1.1 200"):
        print(f"    POST reply: {reply[:60]!r}", file=sys.stderr)
    return BIG_POST / (1024 * 1024) / elapsed


def big_post_with_peak(server):
    """MiB/s of one big POST, and the server's peak resident memory in MiB.

    An unmeasured POST of the same size goes first. In a virtual machine
    whose host backs guest memory on first touch, the first fill of fresh
    memory can cost ten times more than later ones (1 GiB: about 1.2 s
    against 0.1 s here), which would measure the host rather than the server.
    """
    big_post(server.port)
    return big_post(server.port), status_value(server.pid, "VmHWM") / 1024


def idle_connections(server):
    """KiB of server resident memory per idle keep-alive connection."""
    request = f"GET / HTTP/1.1\r\nHost: bench\r\n\r\n".encode()
    warm = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(50)]
    for s in warm:
        s.sendall(request)
        s.recv(4096)
    time.sleep(0.3)
    before = status_value(server.pid, "VmRSS")
    selector = selectors.DefaultSelector()
    sockets = []
    deadline = time.time() + 60
    for _ in range(IDLE_CONNECTIONS):
        s = socket.create_connection(("127.0.0.1", server.port))
        s.sendall(request)
        s.setblocking(False)
        selector.register(s, selectors.EVENT_READ, [b""])
        sockets.append(s)
    pending = len(sockets)
    while pending and time.time() < deadline:
        for key, _ in selector.select(timeout=1):
            data = key.data
            data[0] += key.fileobj.recv(4096)
            if data[0].endswith(REPLY_TEXT.encode()):
                selector.unregister(key.fileobj)
                pending -= 1
    time.sleep(0.5)
    after = status_value(server.pid, "VmRSS")
    for s in sockets + warm:
        s.close()
    if pending:
        print(f"    {pending} connections got no reply", file=sys.stderr)
    return (after - before) / IDLE_CONNECTIONS


def write_scripts(work):
    pipeline = os.path.join(work, "pipeline.lua")
    with open(pipeline, "w") as f:
        f.write("""
init = function(args)
  local r = {}
  for i = 1, 16 do r[i] = wrk.format("GET", "/") end
  req = table.concat(r)
end
request = function() return req end
""")
    post = os.path.join(work, "post64k.lua")
    with open(post, "w") as f:
        f.write("""
wrk.method = "POST"
wrk.body = string.rep("q", 65536)
wrk.headers["Content-Type"] = "application/octet-stream"
""")
    return pipeline, post


def main():
    # The outer time limit ends the run with SIGTERM; the servers stop on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("bench: out of time"))
    work = tempfile.mkdtemp(prefix="quillet-bench-")
    pipeline, post = write_scripts(work)
    report_file = os.path.join(work, "reports.txt")
    rows = []  # (label, unit, {server name: [values]})

    def measure(labels, units, servers, fresh, run):
        """One row per label; `run` gives one value per label, or a single value."""
        labels = [labels] if isinstance(labels, str) else labels
        units = [units] if isinstance(units, str) else units
        values = [{} for _ in labels]
        for repeat in range(REPEATS):
            for server in servers:
                if fresh or server.process is None:
                    server.stop()
                    server.start()
                try:
                    result = run(server)
                    result = result if isinstance(result, tuple) else (result,)
                    for row, value in zip(values, result):
                        row.setdefault(server.name, []).append(value)
                finally:
                    if fresh:
                        server.stop()
                if server.name == "quillet (file)" and os.path.exists(report_file):
                    os.truncate(report_file, 0)
        for label, unit, row in zip(labels, units, values):
            rows.append((label, unit, row))
            medians = {name: statistics.median(v) for name, v in row.items()}
            print(f"  {label}: " + ", ".join(f"{n} {m:.1f}" for n, m in medians.items()),
                  file=sys.stderr)

    nginx, quillet = Nginx(work), Quillet(work)
    to_file = Quillet(work, output=report_file, name="quillet (file)")
    both = [nginx, quillet]
    try:
        measure("keep-alive GET, 64 connections", "req/s", both + [to_file], False,
                lambda s: wrk(s.port, 1, 64))
        measure("new connection per request", "req/s", both, False,
                lambda s: wrk(s.port, 2, 64, headers=["Connection: close"]))
        measure("pipelined GET, 16 deep", "req/s", both, False,
                lambda s: wrk(s.port, 1, 64, script=pipeline))
        measure("256 clients POSTing 64 KiB", "req/s", both, False,
                lambda s: wrk(s.port, 2, 256, script=post))
        for server in both + [to_file]:
            server.stop()
        measure([f"{BIG_POST >> 20} MiB POST", f"{BIG_POST >> 20} MiB POST peak RSS"],
                ["MiB/s", "MiB"], both, True, big_post_with_peak)
        measure(f"{IDLE_CONNECTIONS} idle keep-alive connections", "KiB/conn", both, True,
                idle_connections)
    finally:
        for server in both + [to_file]:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)

    print()
    print(f"{'workload':44} {'unit':9} {'nginx':>12} {'quillet':>12} {'quillet/nginx':>14}")
    for label, unit, values in rows:
        n = statistics.median(values["nginx"])
        for name in [k for k in values if k != "nginx"]:
            q = statistics.median(values[name])
            shown = label if name == "quillet" else f"{label}, stdout to a file"
            ratio = q / n if n else float("nan")
            print(f"{shown:44} {unit:9} {n:12.1f} {q:12.1f} {ratio:14.2f}")
    print(f"\nmedians of {REPEATS} runs of {SECONDS} s each (wrk); "
          f"nginx: 1 worker, access log off")
    print_targets(rows)


def print_targets(rows):
    """Each target against the medians of this run."""
    medians = {label: {name: statistics.median(v) for name, v in values.items()}
               for label, unit, values in rows}

    def ratio(label):
        return medians[label]["quillet"] / medians[label]["nginx"]

    big = f"{BIG_POST >> 20} MiB POST"
    checks = [
        ("keep-alive GET >= 0.8 x nginx", ratio("keep-alive GET, 64 connections"), 0.8, True),
        ("new connection >= 0.8 x nginx", ratio("new connection per request"), 0.8, True),
        ("pipelined >= 0.8 x nginx", ratio("pipelined GET, 16 deep"), 0.8, True),
        ("big POST >= 0.7 x nginx", ratio(big), 0.7, True),
        ("big POST peak RSS <= 1.3 x body", medians[big + " peak RSS"]["quillet"] /
         (BIG_POST >> 20), 1.3, False),
        ("idle connection <= 2 KiB", medians[f"{IDLE_CONNECTIONS} idle keep-alive connections"]
         ["quillet"], 2.0, False),
    ]
    print("\ntargets")
    for name, value, limit, atLeast in checks:
        met = value >= limit if atLeast else value <= limit
        print(f"  {name:34} {value:7.3f}  {'met' if met else 'missed'}")


if __name__ == "__main__":
    main()

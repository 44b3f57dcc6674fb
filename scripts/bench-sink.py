#!/usr/bin/python3
"""The benchmark's SMTP sink: accepts every mail, keeps none, and records how each connection went.

    bench-sink.py --record FILE [--ready-file PATH] [--cert PEM --key PEM] [--auth USER:PASSWORD]

It offers PIPELINING, SIZE, 8BITMIME and SMTPUTF8; with --cert and --key also STARTTLS, and with --auth
AUTH PLAIN and LOGIN (after STARTTLS when it is offered), the log in then being required. One thread a
connection. Each connection that ends adds one JSON line to the record: when it was accepted and ended,
the times each MAIL FROM arrived, the messages accepted, its TLS version, whether the handshake resumed
a session, the commands in order, and its turns: how often the client's bytes arrived after the sink
had written something the client was waiting for, counted on the raw socket, TLS handshake included
(TLS runs on memory buffers, so the sink sees every byte as it travels). The session tickets written
once the handshake is done are not waited for and start no turn. A connection's round trips are its
turns and half a one for the greeting; the connect itself is not seen.
"""

import argparse
import base64
import json
import os
import signal
import socket
import ssl
import stat
import sys
import threading
import time


class Closed(Exception):
    pass


class Connection:
    def __init__(self, sock, args, context, record):
        self.sock = sock
        self.args = args
        self.context = context
        self.record = record
        self.tls = None
        self.incoming = None
        self.outgoing = None
        self.plain = b""
        self.spoke = False
        self.info = {"accepted": time.time(), "turns": 0, "tls": None, "resumed": False, "mails": [],
                     "messages": 0, "commands": []}

    # --- raw bytes: the turns are counted here.
    def recv_raw(self):
        data = self.sock.recv(65536)
        if not data:
            raise Closed()
        if self.spoke:
            self.info["turns"] += 1
            self.spoke = False
        return data

    def send_raw(self, data, awaited=True):
        if data:
            self.sock.sendall(data)
            self.spoke = self.spoke or awaited

    def flush_tls(self, awaited=True):
        self.send_raw(self.outgoing.read(), awaited)

    # --- plain text, through TLS once it is started.
    def fill(self):
        if self.tls is None:
            self.plain += self.recv_raw()
            return
        while True:
            try:
                data = self.tls.read(65536)
                if not data:
                    raise Closed()
                self.plain += data
                self.flush_tls(awaited=False)
                return
            except ssl.SSLWantReadError:
                self.flush_tls(awaited=False)
                self.incoming.write(self.recv_raw())

    def line(self):
        while b"\n" not in self.plain:
            self.fill()
        line, self.plain = self.plain.split(b"\n", 1)
        return line.rstrip(b"\r")

    def reply(self, text):
        data = (text + "\r\n").encode()
        # Pipelined commands get their replies in one write, once no whole command is left unread.
        self.pending = getattr(self, "pending", b"") + data
        if b"\n" in self.plain:
            return
        data, self.pending = self.pending, b""
        if self.tls is None:
            self.send_raw(data)
        else:
            self.tls.write(data)
            self.flush_tls()

    def start_tls(self):
        self.incoming, self.outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        self.tls = self.context.wrap_bio(self.incoming, self.outgoing, server_side=True)
        # Bytes the client sent after STARTTLS belong to the handshake.
        self.incoming.write(self.plain)
        self.plain = b""
        while True:
            try:
                self.tls.do_handshake()
                break
            except ssl.SSLWantReadError:
                self.flush_tls()
                self.incoming.write(self.recv_raw())
        # The tickets for resuming later are not waited for by the client.
        self.flush_tls(awaited=False)
        self.info["tls"] = self.tls.version()
        self.info["resumed"] = self.tls.session_reused

    def ehlo(self, name):
        lines = [f"250-bench-sink greets {name}", "250-PIPELINING", "250-SIZE 52428800", "250-8BITMIME"]
        if self.context is not None and self.tls is None:
            lines.append("250-STARTTLS")
        if self.args.auth and (self.context is None or self.tls is not None):
            lines.append("250-AUTH PLAIN LOGIN")
        lines.append("250 SMTPUTF8")
        self.reply("\r\n".join(lines))

    def check(self, user, password):
        return f"{user}:{password}" == self.args.auth

    def auth(self, words):
        mechanism = words[1].upper() if len(words) > 1 else ""
        if mechanism == "PLAIN":
            if len(words) > 2:
                answer = words[2]
            else:
                self.reply("334 ")
                answer = self.line().decode()
            parts = base64.b64decode(answer).split(b"\0")
            ok = len(parts) == 3 and self.check(parts[1].decode(), parts[2].decode())
        elif mechanism == "LOGIN":
            if len(words) > 2:
                user = base64.b64decode(words[2]).decode()
            else:
                self.reply("334 VXNlcm5hbWU6")
                user = base64.b64decode(self.line()).decode()
            self.reply("334 UGFzc3dvcmQ6")
            ok = self.check(user, base64.b64decode(self.line()).decode())
        else:
            self.reply("504 5.5.4 Unrecognized authentication type")
            return False
        self.reply("235 2.7.0 Authentication successful" if ok else "535 5.7.8 Authentication failed")
        return ok

    def serve(self):
        logged_in = not self.args.auth
        sender = None
        recipients = 0
        self.reply("220 bench-sink ESMTP")
        while True:
            line = self.line()
            words = line.decode("utf-8", "replace").split()
            verb = words[0].upper() if words else ""
            self.info["commands"].append(verb)
            if verb in ("EHLO", "HELO"):
                self.ehlo(words[1] if len(words) > 1 else "")
            elif verb == "STARTTLS" and self.context is not None and self.tls is None:
                self.reply("220 2.0.0 Ready to start TLS")
                self.start_tls()
            elif verb == "AUTH" and self.args.auth:
                logged_in = self.auth(words)
            elif verb == "MAIL":
                self.info["mails"].append(time.time())
                if logged_in:
                    sender, recipients = line, 0
                    self.reply("250 2.1.0 Ok")
                else:
                    self.reply("530 5.7.0 Authentication required")
            elif verb == "RCPT":
                if sender is None:
                    self.reply("503 5.5.1 Need MAIL")
                else:
                    recipients += 1
                    self.reply("250 2.1.5 Ok")
            elif verb == "DATA":
                if sender is None or recipients == 0:
                    self.reply("503 5.5.1 Need RCPT")
                    continue
                self.reply("354 End data with <CR><LF>.<CR><LF>")
                while self.line() != b".":
                    pass
                self.info["messages"] += 1
                sender = None
                self.reply("250 2.0.0 Ok: queued")
            elif verb == "RSET":
                sender = None
                self.reply("250 2.0.0 Ok")
            elif verb == "NOOP":
                self.reply("250 2.0.0 Ok")
            elif verb == "QUIT":
                self.reply("221 2.0.0 Bye")
                return
            else:
                self.reply("502 5.5.2 Command not recognized")

    def run(self):
        try:
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.sock.settimeout(300)
            self.serve()
        except (Closed, OSError, ssl.SSLError, ValueError, UnicodeDecodeError):
            pass
        finally:
            self.sock.close()
            self.info["ended"] = time.time()
            self.record(self.info)


def announce_ready(path, port):
    """Tells the starter the port: through a FIFO as is, or into a file that appears complete."""
    line = f"{port}\n".encode()
    if os.path.exists(path) and stat.S_ISFIFO(os.stat(path).st_mode):
        with open(path, "wb") as f:
            f.write(line)
        return
    with open(path + ".tmp", "wb") as f:
        f.write(line)
    os.rename(path + ".tmp", path)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--record", required=True, help="file the connections' JSON lines are appended to")
    p.add_argument("--ready-file", help="FIFO or file that gets the port once the sink listens")
    p.add_argument("--cert", help="certificate chain (PEM) for STARTTLS")
    p.add_argument("--key", help="its private key (PEM)")
    p.add_argument("--auth", help="USER:PASSWORD the log in must give")
    args = p.parse_args(argv)
    if bool(args.cert) != bool(args.key):
        p.error("--cert and --key go together")

    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    lock = threading.Lock()
    out = open(args.record, "a", encoding="utf-8")

    def record(info):
        with lock:
            out.write(json.dumps(info) + "\n")
            out.flush()

    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(256)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    port = server.getsockname()[1]
    print(port, flush=True)
    if args.ready_file:
        announce_ready(args.ready_file, port)
    while True:
        sock, _ = server.accept()
        threading.Thread(target=Connection(sock, args, context, record).run, daemon=True).start()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

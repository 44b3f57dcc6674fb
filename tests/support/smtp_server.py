#!/usr/bin/python3
"""SMTP server for the tests, on Debian's aiosmtpd.

Stores every accepted message in --dir as NNNN.eml (the bytes received), NNNN.att-K (the decoded bytes of
attachment K) and NNNN.json, written last and atomically, so a reader that sees the .json sees the whole
message. The .json holds the envelope, the headers decoded (email policy "default") and as received, the
decoded text body and the attachments. Every finished connection is written as session-NNNN.json with the
commands the client sent (AUTH without its credentials), the server's clock (time.time()) when each
arrived, and whether its TLS handshake resumed a session.

Behaviours for the error paths of a client: AUTH required, STARTTLS offered or required, implicit TLS,
recipients refused with 550, an error reply at MAIL, RCPT or DATA (every time or the first N times), the
connection dropped at a chosen step (after the message's end: the message stored, no reply), and a server
that accepts connections and never answers. For clients that try again: each recipient's first RCPT
greylisted (451), and "452 too many recipients" past N recipients of one transaction. For clients with several connections open: the
RCPT reply for chosen recipients late by some seconds, or held at a gate until a file "open" appears in
--gate-dir; each connection that has to wait there first writes waiting-NNNN (the recipient) there.
"""

import argparse
import asyncio
import email
import email.policy
import json
import os
import signal
import ssl
import stat
import subprocess
import sys
import tempfile
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

STEPS = ("connect", "ehlo", "auth", "mail", "rcpt", "data", "message")


def clean(text):
    """Makes text safe for JSON readers that insist on valid UTF-8 (headers may carry stray bytes)."""
    if text is None:
        return ""
    text = str(text)
    try:
        return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    except UnicodeEncodeError:
        return text.encode("utf-8", "replace").decode("utf-8", "replace")


def write_atomically(path, data):
    directory = os.path.dirname(path) or "."
    fd, tmp = tempfile.mkstemp(dir=directory, prefix=".tmp-")
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.rename(tmp, path)


def announce_ready(path, port):
    """Tells the starter the port: through a FIFO as is, or into a file that appears complete."""
    line = f"{port}\n".encode()
    if os.path.exists(path) and stat.S_ISFIFO(os.stat(path).st_mode):
        with open(path, "wb") as f:
            f.write(line)
    else:
        write_atomically(path, line)


def make_certificates(cert_dir):
    """A CA and a server certificate it signed, for localhost and 127.0.0.1.

    Both are valid from 2000 to 2099, so clients under a faked clock accept them too. Returns the paths of
    the server certificate and key; the CA certificate is cert_dir/ca.pem.
    """
    server_pem = os.path.join(cert_dir, "server.pem")
    server_key = os.path.join(cert_dir, "server.key")
    if os.path.exists(server_pem) and os.path.exists(server_key):
        return server_pem, server_key
    os.makedirs(cert_dir, exist_ok=True)
    work = tempfile.mkdtemp(dir=cert_dir, prefix=".ca-")
    conf = os.path.join(work, "ca.conf")
    with open(conf, "w") as f:
        f.write(f"""[ca]
default_ca = test_ca
[test_ca]
dir = {work}
database = {work}/index.txt
new_certs_dir = {work}
serial = {work}/serial
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[any]
commonName = supplied
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
authorityKeyIdentifier = keyid
""")
    open(os.path.join(work, "index.txt"), "w").close()
    with open(os.path.join(work, "serial"), "w") as f:
        f.write("1000\n")

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    dates = ["-startdate", "20000101000000Z", "-enddate", "20991231235959Z"]
    ca_key = os.path.join(work, "ca.key")
    ca_csr = os.path.join(work, "ca.csr")
    ca_pem = os.path.join(work, "ca.pem")
    key_args = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-new", *key_args, "-keyout", ca_key, "-out", ca_csr, "-subj", "/CN=Tenvo Test CA")
    openssl("ca", "-batch", "-config", conf, "-selfsign", "-keyfile", ca_key, "-in", ca_csr, "-out", ca_pem,
            "-extensions", "ca_ext", "-notext", *dates)
    csr = os.path.join(work, "server.csr")
    key = os.path.join(work, "server.key")
    pem = os.path.join(work, "server.pem")
    openssl("req", "-new", *key_args, "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    openssl("ca", "-batch", "-config", conf, "-cert", ca_pem, "-keyfile", ca_key, "-in", csr, "-out", pem,
            "-extensions", "server_ext", "-notext", *dates)
    os.rename(ca_pem, os.path.join(cert_dir, "ca.pem"))
    os.rename(key, server_key)
    os.rename(pem, server_pem)
    return server_pem, server_key


class Store:
    """Numbers and writes messages and sessions."""

    def __init__(self, directory):
        self.directory = directory
        self.messages = 0
        self.sessions = 0
        self.gated = 0
        os.makedirs(directory, exist_ok=True)

    def save_message(self, envelope, session_info):
        self.messages += 1
        stem = os.path.join(self.directory, f"{self.messages:04d}")
        raw = envelope.original_content or envelope.content
        if isinstance(raw, str):
            raw = raw.encode("utf-8", "surrogateescape")
        write_atomically(stem + ".eml", raw)
        msg = email.message_from_bytes(raw, policy=email.policy.default)

        body = ""
        try:
            part = msg.get_body(preferencelist=("plain",))
        except Exception:  # a malformed message still gets its .eml and envelope
            part = None
        if part is not None:
            payload = part.get_payload(decode=True) or b""
            charset = part.get_content_charset() or "utf-8"
            try:
                body = payload.decode(charset, "replace")
            except LookupError:
                body = payload.decode("utf-8", "replace")

        attachments = []
        try:
            parts = list(msg.iter_attachments()) if msg.is_multipart() else []
        except Exception:
            parts = []
        for index, att in enumerate(parts, start=1):
            data = att.get_payload(decode=True) or b""
            name = f"{self.messages:04d}.att-{index}"
            write_atomically(os.path.join(self.directory, name), data)
            attachments.append({
                "filename": clean(att.get_filename()),
                "content_type": clean(att.get_content_type()),
                "file": name,
            })

        record = {
            "mail_from": clean(envelope.mail_from),
            "rcpt_to": [clean(r) for r in envelope.rcpt_tos],
            "headers": [[clean(k), clean(v)] for k, v in msg.items()],
            "raw_headers": [[clean(k), clean(v)] for k, v in msg.raw_items()],
            "body": clean(body),
            "attachments": attachments,
            "auth_user": clean(session_info.get("auth_user")),
            "tls": bool(session_info.get("tls")),
            "eml": f"{self.messages:04d}.eml",
        }
        write_atomically(stem + ".json", json.dumps(record, ensure_ascii=False).encode("utf-8"))

    def mark_gate(self, gate_dir, address):
        self.gated += 1
        write_atomically(os.path.join(gate_dir, f"waiting-{self.gated:04d}"), address.encode("utf-8"))

    def save_session(self, info):
        self.sessions += 1
        path = os.path.join(self.directory, f"session-{self.sessions:04d}.json")
        write_atomically(path, json.dumps(info, ensure_ascii=False).encode("utf-8"))


class Handler:
    """aiosmtpd hooks: the refusals and errors the options ask for, and storing what is accepted."""

    def __init__(self, config, store):
        self.config = config
        self.store = store
        self.errors_given = 0
        self.greylisted = set()

    def error_reply(self, step):
        if self.config.error_at != step:
            return None
        if self.config.error_times and self.errors_given >= self.config.error_times:
            return None
        self.errors_given += 1
        return f"{self.config.error_code} {self.config.error_text}"

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.config.pipelining:
            responses.insert(-1, "250-PIPELINING")
        return responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        reply = self.error_reply("mail")
        if reply:
            return reply
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def hold_rcpt(self, address):
        """Keeps the RCPT reply back as --slow-rcpt and --gate-rcpt ask for this recipient."""
        key = address.lower()
        if key in self.config.slow_rcpt:
            await asyncio.sleep(self.config.slow_rcpt[key])
        opened = os.path.join(self.config.gate_dir or "", "open")
        if key in self.config.gate_rcpt and not os.path.exists(opened):
            self.store.mark_gate(self.config.gate_dir, address)
            while not os.path.exists(opened):
                await asyncio.sleep(0.02)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        await self.hold_rcpt(address)
        reply = self.error_reply("rcpt")
        if reply:
            return reply
        if address.lower() in self.config.reject_rcpt:
            return f"550 5.1.1 <{address}>: Recipient address rejected"
        # A recipient past the limit is not greylisted yet: its first attempt is that of a later transaction.
        if self.config.max_rcpt and len(envelope.rcpt_tos) >= self.config.max_rcpt:
            return "452 4.5.3 Too many recipients"
        if self.config.greylist and address.lower() not in self.greylisted:
            self.greylisted.add(address.lower())
            return f"451 4.7.1 <{address}>: Greylisted, try again later"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        reply = self.error_reply("data")
        if reply:
            return reply
        self.store.save_message(envelope, server.info)
        if self.config.drop_at == "message":
            # Stored, but the client never learns it: the connection closes before the reply.
            server._handler_coroutine.cancel()
            server.transport.close()
        return "250 OK: message accepted"


class TestSMTP(SMTP):
    """Records the commands of a connection and drops it at the chosen step."""

    def __init__(self, handler, config, store, **kwargs):
        super().__init__(handler, **kwargs)
        self.config = config
        self.store = store
        self.info = {"commands": [], "times": [], "tls": config.tls == "implicit", "auth_user": "",
                     "tls_resumed": False}
        self.saved = False

    def connection_lost(self, error):
        # STARTTLS makes aiosmtpd see a second connection_lost for the same client; save once.
        if not self.saved:
            self.saved = True
            self.store.save_session(self.info)
        super().connection_lost(error)

    async def step(self, record, step, arg, method):
        self.info["commands"].append(clean(record))
        self.info["times"].append(time.time())
        # Known once the handshake is done: the first command over TLS sees it.
        tls = self.transport.get_extra_info("ssl_object") if self.transport is not None else None
        if tls is not None:
            self.info["tls_resumed"] = bool(tls.session_reused)
        if step is not None and self.config.drop_at == step:
            self._handler_coroutine.cancel()
            self.transport.close()
            return
        await method(arg)

    async def smtp_EHLO(self, arg):
        await self.step(f"EHLO {arg}", "ehlo", arg, super().smtp_EHLO)

    async def smtp_HELO(self, arg):
        await self.step(f"HELO {arg}", "ehlo", arg, super().smtp_HELO)

    async def smtp_STARTTLS(self, arg):
        await self.step("STARTTLS", None, arg, super().smtp_STARTTLS)
        if self._tls_protocol is not None:
            self.info["tls"] = True

    async def smtp_AUTH(self, arg):
        mechanism = arg.split()[0] if arg.split() else ""
        await self.step(f"AUTH {mechanism}".strip(), "auth", arg, super().smtp_AUTH)

    async def smtp_MAIL(self, arg):
        await self.step(f"MAIL {arg}", "mail", arg, super().smtp_MAIL)

    async def smtp_RCPT(self, arg):
        await self.step(f"RCPT {arg}", "rcpt", arg, super().smtp_RCPT)

    async def smtp_DATA(self, arg):
        await self.step("DATA", "data", arg, super().smtp_DATA)

    async def smtp_NOOP(self, arg):
        await self.step("NOOP", None, arg, super().smtp_NOOP)

    async def smtp_RSET(self, arg):
        await self.step("RSET", None, arg, super().smtp_RSET)

    async def smtp_QUIT(self, arg):
        await self.step("QUIT", None, arg, super().smtp_QUIT)


class Silent(asyncio.Protocol):
    """Accepts a connection and then either closes it at once or never says anything. Each connection is
    written down as a session without commands once it has closed."""

    def __init__(self, close, keep, store):
        self.close = close
        self.keep = keep
        self.store = store

    def connection_made(self, transport):
        if self.close:
            transport.close()
        else:
            self.keep.append(transport)

    def connection_lost(self, error):
        self.store.save_session({"commands": [], "times": [], "auth_user": "", "tls": False})


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0, help="0 picks a free port")
    p.add_argument("--ready-file", help="receives the port once the server listens")
    p.add_argument("--dir", required=True, help="where messages and sessions are stored")
    p.add_argument("--auth", help="USER:PASSWORD; AUTH is then required and checked")
    p.add_argument("--tls", choices=("none", "starttls", "require-starttls", "implicit"), default="none")
    p.add_argument("--cert-dir", help="certificates (made there when missing); default DIR/tls")
    p.add_argument("--reject-rcpt", action="append", default=[], help="recipient refused with 550")
    p.add_argument("--error-at", choices=("mail", "rcpt", "data"))
    p.add_argument("--error-code", type=int, default=451)
    p.add_argument("--error-text", default="4.3.0 Temporary failure")
    p.add_argument("--error-times", type=int, default=0, help="only the first N times (0: every time)")
    p.add_argument("--greylist", action="store_true", help="451 to each recipient's first RCPT")
    p.add_argument("--max-rcpt", type=int, default=0, help="452 past N recipients of one transaction")
    p.add_argument("--drop-at", choices=STEPS)
    p.add_argument("--hang", action="store_true", help="accept connections and never answer")
    p.add_argument("--tls12", action="store_true", help="TLS 1.2 at most")
    p.add_argument("--pipelining", action="store_true", help="offer PIPELINING in the EHLO reply")
    p.add_argument("--slow-rcpt", action="append", default=[], metavar="ADDRESS=SECONDS",
                   help="the RCPT reply for this recipient comes SECONDS late")
    p.add_argument("--gate-rcpt", action="append", default=[], metavar="ADDRESS",
                   help="the RCPT reply for this recipient waits until GATE_DIR/open exists")
    p.add_argument("--gate-dir", help="where the gate opens and its waiting connections are written down")
    config = p.parse_args(argv)
    config.reject_rcpt = {r.lower() for r in config.reject_rcpt}
    slow = {}
    for item in config.slow_rcpt:
        address, _, seconds = item.rpartition("=")
        try:
            slow[address.lower()] = float(seconds)
        except ValueError:
            p.error(f"--slow-rcpt needs ADDRESS=SECONDS, not {item}")
        if not address:
            p.error(f"--slow-rcpt needs ADDRESS=SECONDS, not {item}")
    config.slow_rcpt = slow
    config.gate_rcpt = {r.lower() for r in config.gate_rcpt}
    if config.gate_rcpt and not config.gate_dir:
        p.error("--gate-rcpt needs --gate-dir")
    if config.gate_dir:
        os.makedirs(config.gate_dir, exist_ok=True)
    if config.auth is not None and ":" not in config.auth:
        p.error("--auth needs USER:PASSWORD")
    return config


def main(argv):
    config = parse_args(argv)
    store = Store(config.dir)

    tls_context = None
    if config.tls != "none":
        cert, key = make_certificates(config.cert_dir or os.path.join(config.dir, "tls"))
        tls_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls_context.load_cert_chain(cert, key)
        if config.tls12:
            tls_context.maximum_version = ssl.TLSVersion.TLSv1_2

    def authenticator(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        user = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        if config.auth is not None and f"{user}:{password}" != config.auth:
            # handled=False makes aiosmtpd answer 535; handled=True would leave the client waiting.
            return AuthResult(success=False, handled=False)
        server.info["auth_user"] = user
        return AuthResult(success=True)

    handler = Handler(config, store)
    kept = []

    def factory():
        if config.hang or config.drop_at == "connect":
            return Silent(close=not config.hang, keep=kept, store=store)
        return TestSMTP(
            handler, config, store,
            hostname="tenvo-test-smtp",
            tls_context=tls_context if config.tls in ("starttls", "require-starttls") else None,
            require_starttls=config.tls == "require-starttls",
            auth_required=config.auth is not None,
            auth_require_tls=False,
            authenticator=authenticator,
        )

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        factory, host=config.host, port=config.port,
        ssl=tls_context if config.tls == "implicit" else None))
    port = server.sockets[0].getsockname()[1]
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, loop.stop)
    if config.ready_file:
        announce_ready(config.ready_file, port)
    try:
        loop.run_forever()
    finally:
        server.close()
        for transport in kept:
            transport.abort()
    return 0


if __name__ == "__main__":
    import logging
    import warnings
    # aiosmtpd warns on every start that AUTH without TLS is unsafe; that is what these tests want.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    sys.exit(main(sys.argv[1:]))

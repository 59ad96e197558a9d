#!/usr/bin/python3
"""The sync service as the client's tests see it, on 127.0.0.1 over HTTPS.

At start it makes a test CA and a certificate for 127.0.0.1, writes the CA to
--ca-out and prints "PORT <n>". It is driven by JSON lines on stdin (one JSON
answer line on stdout each) and ends when stdin closes (its parent is gone).

It checks every "Token" signature, deciphers every enciphered parameter with
the key of the request's signature, keeps accounts, tokens, objects and the
revision history, and records every request for the tests to read.

A forced hook makes one answer bad on demand: another status or HTTP status,
a delay, garbage, a cut-off body, a body that trickles ("trickle": one byte
every "interval" seconds), a redirect to the decoy ("redirect": a second
HTTPS listener on another port with the same certificate, which records what
reaches it and answers every request with a success), an over-long body
("oversize": "bytes" of filler, its length announced or not), or a download
whose records are enciphered under another key ("wrong_key").
Written only from the protocol; it shares no code with the client.
"""
import argparse
import datetime
import email.parser
import email.policy
import hashlib
import http.server
import ipaddress
import json
import os
import secrets
import ssl
import sys
import tempfile
import threading
import time
import urllib.parse

from cryptography import x509
from cryptography.hazmat.primitives import hashes, padding, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.x509.oid import NameOID

# --- Base64 (RFC 4648, standard alphabet), written here on purpose ----------
B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
B64_INDEX = {c: i for i, c in enumerate(B64)}


def b64encode(data, line=64):
    out = []
    for i in range(0, len(data), 3):
        chunk = data[i:i + 3]
        n = int.from_bytes(chunk + b"\0" * (3 - len(chunk)), "big")
        quad = "".join(B64[(n >> s) & 63] for s in (18, 12, 6, 0))
        out.append(quad[:len(chunk) + 1] + "=" * (3 - len(chunk)))
    text = "".join(out)
    if line:
        text = "\r\n".join(text[i:i + line] for i in range(0, len(text), line))
    return text


def b64decode(text):
    bits, nbits, out = 0, 0, bytearray()
    for c in text:
        if c == "=":
            break
        if c not in B64_INDEX:
            continue
        bits = (bits << 6) | B64_INDEX[c]
        nbits += 6
        if nbits >= 8:
            nbits -= 8
            out.append((bits >> nbits) & 0xFF)
    return bytes(out)


def aes_key(key_text):
    return (key_text.encode("utf-8") + b"\0" * 16)[:16]


def encipher(text, key_text):
    padder = padding.PKCS7(128).padder()
    data = padder.update(text.encode("utf-8")) + padder.finalize()
    enc = Cipher(algorithms.AES(aes_key(key_text)), modes.CBC(b"\0" * 16)).encryptor()
    return b64encode(enc.update(data) + enc.finalize())


def decipher(text, key_text):
    try:
        raw = b64decode(text)
        if not raw or len(raw) % 16:
            return None
        dec = Cipher(algorithms.AES(aes_key(key_text)), modes.CBC(b"\0" * 16)).decryptor()
        data = dec.update(raw) + dec.finalize()
        unpadder = padding.PKCS7(128).unpadder()
        return (unpadder.update(data) + unpadder.finalize()).decode("utf-8")
    except Exception:
        return None


def md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def xml_escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("'", "&apos;"))


def status_reply(status, reason="", **values):
    body = "<xml><Status>%d</Status>" % status
    if reason:
        body += "<Reason>%s</Reason>" % xml_escape(reason)
    for k, v in values.items():
        body += "<%s>%s</%s>" % (k, xml_escape(str(v)), k)
    return body + "</xml>"


# --- certificates -------------------------------------------------------------
def make_certificates(ca_out):
    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Sync test CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True, content_commitment=False,
                                       key_encipherment=False, data_encipherment=False, key_agreement=False,
                                       encipher_only=False, decipher_only=False), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")]))
            .issuer_name(ca_name).public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(ca_key, hashes.SHA256()))
    with open(ca_out, "wb") as f:
        f.write(ca.public_bytes(serialization.Encoding.PEM))
    folder = tempfile.mkdtemp(prefix="synctest")
    cert_path, key_path = os.path.join(folder, "server.pem"), os.path.join(folder, "server.key")
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return cert_path, key_path


# --- the service ----------------------------------------------------------------
class Service:
    def __init__(self, app_id, app_key, app_secret):
        self.lock = threading.RLock()
        self.app_id, self.app_key, self.app_secret = app_id, app_key, app_secret
        self.app_tokens = {}      # token -> expiry
        self.access_tokens = {}   # token -> (email, expiry)
        self.accounts = {}        # email -> account dict
        self.next_account = 100
        self.log = []
        self.forced = {}          # action -> list of {"status", "reason", "values", "mode", "delay", "http"}
        self.expire = 3600
        self.app_version = 265
        self.slip = []            # commits of another device made before the next Commit
        self.decoy_port = 0
        self.decoy_log = []       # requests that reached the decoy listener

    # accounts
    def add_account(self, email_, password, key=None):
        acc = {"email": email_, "password": password, "key": key or secrets.token_hex(8), "id": self.next_account,
               "head": 0, "history": [], "objects": {}, "pending": None, "locale": "", "questions": []}
        self.next_account += 1
        self.accounts[email_] = acc
        return acc

    def commit(self, acc, commands, revision):
        for c in commands:
            entry = dict(c)
            entry["rev"] = revision
            acc["history"].append(entry)
            if int(c["command"]) == 2:
                acc["objects"].pop(c["gid"], None)
            else:
                acc["objects"][c["gid"]] = {"type": c["type"], "data": c.get("data", ""), "rev": revision}
        acc["head"] = revision

    def seed(self, email_, commands):
        acc = self.accounts[email_]
        rows = []
        for i, c in enumerate(commands):
            data = c.get("plain")
            rows.append({"order": c.get("order", i), "command": c["command"], "gid": c["gid"], "type": c.get("type", 1),
                         "data": encipher(data, acc["key"]) if data is not None else ""})
        self.commit(acc, rows, acc["head"] + 1)
        return acc["head"]

    # signatures
    def app_signed(self, token):
        now = time.time()
        for t, exp in self.app_tokens.items():
            if exp > now and md5("%s,%s,%s" % (t, self.app_id, self.app_secret)) == token:
                return t
        return None

    def account_signed(self, token):
        now = time.time()
        for t, (email_, exp) in self.access_tokens.items():
            acc = self.accounts.get(email_)
            if acc and exp > now and md5("%s,%s,%d" % (t, self.app_id, acc["id"])) == token:
                return t, acc
        return None, None

    def items(self, rows, with_data=True):
        out = []
        for r in rows:
            out.append("<item><RevisionId>%d</RevisionId><SyncCommand>%d</SyncCommand><OrderId>%d</OrderId>"
                       "<CommandType>current</CommandType><DataType>%d</DataType><GID>%s</GID>%s</item>"
                       % (r["rev"], int(r["command"]), int(r.get("order", 0)), int(r["type"]), xml_escape(r["gid"]),
                          "<Data>%s</Data>" % r["data"] if with_data and r.get("data") else ""))
        body = "<xml><Status>0</Status><Data>%s</Data></xml>" % "".join(out)
        # The size of the list at a fixed place of its start, for progress.
        head = '<?xml version="1.0"?><!--SIZE:'
        size = len(head) + 16 + 3 + len(body.encode("utf-8"))
        return head + "%016d" % size + "-->" + body

    def handle(self, action, params, form, ua):
        entry = {"action": action, "form": form, "params": params, "plain": {}, "ua": ua}
        with self.lock:
            self.log.append(entry)
            forced = self.forced.get(action)
            hook = forced.pop(0) if forced else None
            if hook is not None and not forced:
                self.forced.pop(action, None)
        if hook and hook.get("delay"):
            time.sleep(hook["delay"])
        if hook and hook.get("mode") in ("redirect", "oversize"):
            return hook, ""  # nothing of the request is acted on
        with self.lock:
            key, acc = self.key_for(action, params)
            for k, v in params.items():
                p = decipher(v, key) if key else None
                if p is None and acc and k.endswith("[Data]"):
                    p = decipher(v, acc["key"])
                entry["plain"][k] = p if p is not None else v
            if hook and hook.get("status") is not None:
                return hook, status_reply(hook["status"], hook.get("reason", ""), **hook.get("values", {}))
            return hook, self.answer(action, entry["plain"], params, hook)

    def key_for(self, action, params):
        token = params.get("Token", "")
        if action in ("Auth", "CreateAccount", "CheckAccount", "Forgotten"):
            return self.app_signed(token), None
        t, acc = self.account_signed(token)
        return t, acc

    def answer(self, action, p, raw, hook=None):
        if action == "GetToken":
            if (raw.get("AppId") != self.app_id or raw.get("Hash") != md5(self.app_key)
                    or raw.get("Password") != md5("%s,%s" % (self.app_secret, self.app_key))):
                return status_reply(26, "Unknown application")
            t = secrets.token_hex(16)
            self.app_tokens[t] = time.time() + self.expire
            return status_reply(0, Token=t, Expire=self.expire)
        if action in ("Auth", "CreateAccount", "CheckAccount", "Forgotten"):
            if not self.app_signed(raw.get("Token", "")):
                return status_reply(3, "Token expired")
            email_ = p.get("Email", "")
            acc = self.accounts.get(email_)
            if action == "Auth":
                if not acc or acc["password"] != p.get("Password"):
                    return status_reply(26, "Wrong e-mail or password")
                t = secrets.token_hex(16)
                self.access_tokens[t] = (email_, time.time() + self.expire)
                return status_reply(0, AccessToken=t, Expire=self.expire, AccountId=acc["id"],
                                    EncryptionKey=encipher(acc["key"], p.get("Password", "")))
            if action == "CreateAccount":
                if acc:
                    return status_reply(10, "Account exists")
                acc = self.add_account(email_, p.get("Password", ""))
                acc["questions"] = [p.get("SecurityQuestion1"), p.get("SecurityAnswer1")]
                return status_reply(0, AccountId=acc["id"])
            return status_reply(0) if acc else status_reply(12, "No such account")
        t, acc = self.account_signed(raw.get("Token", ""))
        if not acc:
            return status_reply(3, "Token expired")
        if action == "NewPassword":
            if p.get("Password") != acc["password"]:
                return status_reply(26, "Wrong password")
            acc["password"] = p.get("NewPassword", "")
            return status_reply(0)
        if action == "CheckRevision":
            return status_reply(0, RevisionId=acc["head"])
        if action == "CheckVersion":
            return status_reply(0, AppVersion=self.app_version)
        if action == "Lock":
            return status_reply(0)
        if action == "ChangeLocale":
            acc["locale"] = raw.get("Locale", "")
            return status_reply(0)
        if action == "Checkout":
            return self.checkout(acc, p, (hook or {}).get("mode") == "wrong_key")
        if action == "Commit":
            return self.commit_request(acc, p, raw)
        return status_reply(1, "Unknown action")

    def checkout(self, acc, p, wrong_key=False):
        if wrong_key:
            # The stored records as a service that lost the account's key sends them.
            acc = dict(acc, history=[dict(r, data=encipher(decipher(r["data"], acc["key"]) or "", "not-the-account-key"))
                                     if r.get("data") else r for r in acc["history"]])
        kind = p.get("CommandType")
        if kind == "list":
            rows = [{"rev": o["rev"], "command": 0, "type": o["type"], "gid": g} for g, o in sorted(acc["objects"].items())]
            if not rows:
                return status_reply(37, "No objects")
            return self.items(rows, with_data=False)
        if p.get("GID"):
            o = acc["objects"].get(p["GID"])
            if not o:
                return status_reply(37, "Object not found")
            return self.items([{"rev": o["rev"], "command": 0, "type": o["type"], "gid": p["GID"], "data": o["data"]}])
        since = int(p.get("RevisionId", "0") or 0)
        rows = [r for r in acc["history"] if r["rev"] > since]
        if not rows:
            return "Error. No data to update."
        return self.items(rows)

    def commands_of(self, p, raw):
        out, i = [], 0
        while ("Data[%d][GID]" % i) in p:
            pre = "Data[%d]" % i
            out.append({"order": int(p[pre + "[OrderId]"]), "command": int(p[pre + "[CommandType]"]),
                        "gid": p[pre + "[GID]"], "type": int(p[pre + "[DataType]"]), "data": raw.get(pre + "[Data]", "")})
            i += 1
        return out

    def commit_request(self, acc, p, raw):
        # Raw record data travels on (stored enciphered as sent).
        for s in self.slip:
            if s["email"] == acc["email"]:
                self.seed(s["email"], s["commands"])
        self.slip = [s for s in self.slip if s["email"] != acc["email"]]
        kind = p.get("CommandType")
        rev = int(p.get("RevisionId", "-1") or -1)
        if kind == "batch":
            if rev < acc["head"]:
                return status_reply(30, "Data revision is out of date")
            self.commit(acc, self.commands_of(p, raw), acc["head"] + 1)
            return status_reply(0, RevisionId=acc["head"])
        if kind == "open":
            if rev < acc["head"]:
                return status_reply(30, "Data revision is out of date")
            acc["pending"] = {"rev": acc["head"] + 1, "base": acc["head"], "commands": []}
            return status_reply(0, RevisionId=acc["head"] + 1)
        pending = acc["pending"]
        if not pending or pending["rev"] != rev:
            return status_reply(31, "No such open commit")
        if kind == "commit":
            pending["commands"].extend(self.commands_of(p, raw))
            return status_reply(0)
        if kind == "close":
            acc["pending"] = None
            if pending["base"] != acc["head"]:
                return status_reply(30, "Data revision is out of date")
            self.commit(acc, pending["commands"], pending["rev"])
            return status_reply(0, RevisionId=pending["rev"])
        return status_reply(1, "Unknown command type")


SERVICE = None


class QuietHandler(http.server.BaseHTTPRequestHandler):
    """HTTP/1.1, nothing logged, the request's body read whole."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(length) if length else b""

    def send_head(self, status, length=None, **headers):
        """The status line and headers of an XML answer on a connection
        that closes after it; no length for one that runs until then."""
        self.send_response(status)
        self.send_header("Content-Type", "text/xml")
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True


class Handler(QuietHandler):
    def do_POST(self):
        body = self.read_body()
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        action = (query.get("Action") or [""])[0]
        ctype = self.headers.get("Content-Type", "")
        params, form = {}, "other"
        if ctype.startswith("multipart/form-data"):
            form = "multipart"
            msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body)
            for part in msg.iter_parts():
                name = part.get_param("name", header="content-disposition")
                params[name] = (part.get_payload(decode=True) or b"").decode("utf-8")
        elif ctype.startswith("application/x-www-form-urlencoded"):
            form = "urlencoded"
            params = {k: v[0] for k, v in urllib.parse.parse_qs(body.decode("utf-8"), keep_blank_values=True).items()}
        hook, reply = SERVICE.handle(action, params, form, self.headers.get("User-Agent", ""))
        data = reply.encode("utf-8")
        mode = (hook or {}).get("mode")
        try:
            if mode == "redirect":
                self.send_head(int(hook.get("http", 307)), 0, Location="https://127.0.0.1:%d%s" % (SERVICE.decoy_port, self.path))
                return
            if mode == "oversize":
                total = int(hook.get("bytes", 0))
                self.send_head(200, total if hook.get("announce", True) else None)
                chunk, sent = b"<" * 65536, 0
                try:
                    while sent < total:
                        n = min(len(chunk), total - sent)
                        self.wfile.write(chunk[:n])
                        sent += n
                finally:
                    SERVICE.log[-1]["sent"] = sent if SERVICE.log else sent
                return
            if mode == "trickle":
                self.send_head(200, len(data))
                for i in range(len(data)):
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
                    time.sleep(float(hook.get("interval", 1)))
                return
            if mode == "garbage":
                data = b"\x00\xffnot xml at all <<<"
            if mode == "cutoff":
                self.send_response(200)
                self.send_header("Content-Type", "text/xml")
                self.send_header("Content-Length", str(len(data) + 500))
                self.end_headers()
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            # "http" answers the reply with another HTTP status.
            self.send_head(int((hook or {}).get("http", 200)), len(data))
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


class DecoyHandler(QuietHandler):
    """Another origin (the same host on another port, the same certificate):
    it records what reaches it and answers as a service that took it all."""

    def do_POST(self):
        body = self.read_body()
        with SERVICE.lock:
            SERVICE.decoy_log.append({"path": self.path, "bytes": len(body)})
        data = status_reply(0, RevisionId=999, AccessToken="decoy", Expire=3600, AccountId=1, AppVersion=265).encode("utf-8")
        self.send_head(200, len(data))
        self.wfile.write(data)


def control(line):
    cmd = json.loads(line)
    c = cmd.get("cmd")
    with SERVICE.lock:
        if c == "add_account":
            acc = SERVICE.add_account(cmd["email"], cmd["password"], cmd.get("key"))
            return {"id": acc["id"], "key": acc["key"]}
        if c == "seed":
            return {"revision": SERVICE.seed(cmd["email"], cmd["commands"])}
        if c == "force":
            SERVICE.forced.setdefault(cmd["action"], []).extend([cmd.get("hook", {})] * cmd.get("times", 1))
            return {}
        if c == "set":
            if "expire" in cmd:
                SERVICE.expire = cmd["expire"]
            if "app_version" in cmd:
                SERVICE.app_version = cmd["app_version"]
            return {}
        if c == "slip":
            SERVICE.slip.append({"email": cmd["email"], "commands": cmd["commands"]})
            return {}
        if c == "log":
            return {"log": SERVICE.log}
        if c == "decoy":
            return {"port": SERVICE.decoy_port, "log": SERVICE.decoy_log}
        if c == "clear_log":
            SERVICE.log = []
            return {}
        if c == "account":
            acc = SERVICE.accounts.get(cmd["email"])
            if not acc:
                return {"missing": True}
            objects = {g: {"type": o["type"], "rev": o["rev"], "plain": decipher(o["data"], acc["key"]) if o["data"] else None}
                       for g, o in acc["objects"].items()}
            return {"head": acc["head"], "password": acc["password"], "objects": objects, "locale": acc["locale"],
                    "history": len(acc["history"])}
        if c == "tokens":
            return {"tokens": sorted(SERVICE.app_tokens) + sorted(SERVICE.access_tokens)}
        if c == "expire_tokens":
            SERVICE.app_tokens = {t: 0 for t in SERVICE.app_tokens}
            SERVICE.access_tokens = {t: (e, 0) for t, (e, _) in SERVICE.access_tokens.items()}
            return {}
    return {"error": "unknown command"}


def main():
    global SERVICE
    ap = argparse.ArgumentParser()
    ap.add_argument("--ca-out", required=True)
    ap.add_argument("--app-id", default="test-app")
    ap.add_argument("--app-key", default="test-key")
    ap.add_argument("--app-secret", default="test-secret")
    a = ap.parse_args()
    SERVICE = Service(a.app_id, a.app_key, a.app_secret)
    cert, key = make_certificates(a.ca_out)
    SERVICE.decoy_port = start_https(DecoyHandler, cert, key).server_address[1]
    serve_https(Handler, cert, key, control)


def start_https(handler, cert, key, on_port=None):
    """Serves handler over HTTPS on 127.0.0.1 (a port of its own) on threads
    of its own; the server."""
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    httpd.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)
    if on_port:
        on_port(httpd.server_address[1])
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd


def serve_https(handler, cert, key, control, on_port=None):
    """Serves handler over HTTPS on 127.0.0.1, prints "PORT <n>", then answers
    the JSON control lines of stdin until it closes."""
    httpd = start_https(handler, cert, key, on_port)
    print("PORT %d" % httpd.server_address[1], flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            out = control(line)
        except Exception as e:  # a broken control line must not stop the server
            out = {"error": repr(e)}
        print(json.dumps(out), flush=True)
    os._exit(0)


if __name__ == "__main__":
    main()

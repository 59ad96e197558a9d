#!/usr/bin/python3
"""The bank-data aggregator's v4 API as its client's tests see it, on
127.0.0.1 over HTTPS.

At start it makes a test CA and a certificate for 127.0.0.1 (with the sync
test server's certificate maker), writes the CA to --ca-out, the server's own
certificate in DER to --pin-out and a second, unrelated certificate in DER to
--other-pin-out, and prints "PORT <n>". It is driven by JSON lines on stdin
(one JSON answer line each) and ends when stdin closes.

It checks the four identification headers, keeps customers, logins with
scripted fetch stages, accounts, booked and pending transactions and
providers, pages every list, and records every request it read.

The connect page ("/connect?token=..."; also over plain HTTP on a loopback
port of its own, "connect_http", for a web engine that does not know the
test CA) shows a small form. Submitting it walks the scripted stages
("connect_script"): each is reported the way the real page does, by moving
the main frame to "saltbridge://connect/<JSON>". The script may also add a
frame that reports a stage of its own (a fake the client must drop) or
leave through the token's "return_to" address. With "oauth" the page sends
the user on to the bank's own page ("/oauth/authorize" on another origin),
which a browser outside the client shows: it answers with a redirect to the
token's "return_to", with "login_secret" (the script's "oauth_secret") or
"error_message" (its "oauth_error") added, as the provider does.
Written only from the protocol; it shares no code with the client.
"""
import argparse
import datetime
import http.server
import json
import os
import ssl
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sync_test_server import make_certificates, serve_https  # noqa: E402

from cryptography import x509  # noqa: E402
from cryptography.hazmat.primitives import serialization  # noqa: E402


def der_of(pem_path):
    with open(pem_path, "rb") as f:
        return x509.load_pem_x509_certificate(f.read()).public_bytes(serialization.Encoding.DER)


def iso(ts):
    return datetime.datetime.fromtimestamp(ts, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


class State:
    def __init__(self, app_id, secret):
        self.lock = threading.RLock()
        self.app_id, self.secret = app_id, secret
        self.customers = {}      # secret -> {"id", "identifier"}
        self.logins = {}         # login secret -> login dict
        self.accounts = {}       # login secret -> [account dicts]
        self.transactions = {}   # account id (text) -> [transactions]
        self.pending = {}        # account id (text) -> [transactions]
        self.providers = []
        self.page_size = 50
        self.overlap = False     # each next page repeats the last row of the page before
        self.foreign_next = False  # "next_page" names another host
        self.forced = []         # {"method", "path", "status", "body", "times"}
        self.log = []
        self.next_id = 1000
        self.port = 0
        self.http_port = 0
        self.connect_http = False
        # What the connect page does: stages to report, a faking frame, leaving.
        self.connect_script = {"stages": [], "fake_frame": False, "leave": False, "auto": False}
        self.return_to = {}      # token -> return address

    def new_id(self):
        self.next_id += 1
        return self.next_id


STATE = None


def error(status, cls, message, **extra):
    body = {"error_class": cls, "error_message": message, "request": {}}
    body.update(extra)
    return status, body


def login_json(login):
    stages = login["stages"] or ["finish"]
    index = min(login["index"], len(stages) - 1)
    done = stages[: index + 1]
    attempt = {"id": str(login["attempt_id"]), "finished": done[-1] == "finish", "finished_recent": done[-1] == "finish",
               "interactive": done[-1] == "interactive", "partial": False, "automatic_fetch": True,
               "created_at": iso(login["attempt_at"]), "updated_at": iso(login["attempt_at"]),
               "fail_message": login["fail_message"] if done[-1] == "finish" else None,
               "fail_error_class": login["fail_error_class"] if done[-1] == "finish" else None,
               "last_stage": {"name": done[-1], "created_at": iso(login["attempt_at"])},
               "stages": [{"name": s} for s in done]}
    return {"id": login["id"], "secret": login["secret"], "status": login["status"], "country_code": "XF",
            "provider_code": login["provider_code"], "provider_name": login["provider_name"],
            "last_success_at": iso(login["attempt_at"]), "next_refresh_possible_at": login.get("next_refresh"),
            "created_at": iso(login["attempt_at"]), "last_attempt": attempt}


def page(path, rows, query, id_key="id"):
    """One page of rows sorted by id from the query's "from_id"."""
    rows = sorted(rows, key=lambda r: int(r[id_key]))
    start = int(query.get("from_id", "0") or 0)
    rest = [r for r in rows if int(r[id_key]) >= start]
    data = rest[: STATE.page_size]
    meta = {"next_id": None, "next_page": None}
    if len(rest) > STATE.page_size:
        nxt = int(data[-1][id_key]) if STATE.overlap else int(rest[STATE.page_size][id_key])
        if STATE.overlap and nxt == start:
            nxt = int(rest[STATE.page_size][id_key])
        q = dict(query)
        q["from_id"] = str(nxt)
        target = path + "?" + urllib.parse.urlencode(q)
        meta = {"next_id": str(nxt), "next_page": ("https://elsewhere.invalid" + target) if STATE.foreign_next else target}
    return 200, {"data": data, "meta": meta}


def answer(method, path, query, headers, body):
    st = STATE
    for f in st.forced:
        if f["times"] > 0 and f["path"] == path and f.get("method", method) == method:
            if f["after"] > 0:
                f["after"] -= 1
                continue
            f["times"] -= 1
            return f["status"], f["body"]
    if headers.get("App-id") != st.app_id or headers.get("Secret") != st.secret:
        return error(401, "WrongAppCredentials", "Unknown app.")
    if (headers.get("Content-type") or "").lower() != "application/json":
        return error(400, "WrongContentType", "JSON only.")
    if path == "/api/v4/customers" and method == "POST":
        ident = ((body or {}).get("data") or {}).get("identifier")
        if not ident or headers.get("Username") != ident:
            return error(400, "WrongRequestFormat", "Identifier and Username must match.")
        cid = st.new_id()
        secret = "CUST-SECRET-%d" % cid
        st.customers[secret] = {"id": cid, "identifier": ident}
        return 200, {"data": {"id": cid, "identifier": ident, "secret": secret}}
    if path == "/api/v4/providers" and method == "GET":
        rows = st.providers
        if "from_date" in query:
            rows = [p for p in rows if p.get("updated_at", "")[:10] >= query["from_date"]]
        return page(path, rows, query)
    if path.startswith("/api/v4/providers/") and method == "GET":
        code = urllib.parse.unquote(path.rsplit("/", 1)[1])
        for p in st.providers:
            if p["code"] == code:
                return 200, {"data": p}
        return error(404, "ProviderNotFound", "No such provider.")
    customer = st.customers.get(headers.get("Customer-secret"))
    if customer is None:
        return error(401, "CustomerNotFound", "Unknown customer.")
    if path == "/api/v4/tokens/create" and method == "POST":
        data = (body or {}).get("data") or {}
        token = "tok%d" % st.new_id()
        st.return_to[token] = data.get("return_to", "")
        base = "http://127.0.0.1:%d" % st.http_port if st.connect_http else "https://127.0.0.1:%d" % st.port
        return 200, {"data": {"token": token, "expires_at": iso(0), "callback_type": data.get("javascript_callback_type"),
                              "connect_url": "%s/connect?token=%s" % (base, token)}}
    if path == "/api/v4/categories/learn" and method == "POST":
        return 200, {"data": {"learned": True}}
    secret = headers.get("Login-secret")
    login = st.logins.get(secret)
    if login is None or login.get("gone"):
        return error(404, "LoginNotFound", "Login not found.")
    if path in ("/api/v4/tokens/reconnect", "/api/v4/tokens/refresh") and method == "POST":
        data = (body or {}).get("data") or {}
        token = "tok%d" % st.new_id()
        st.return_to[token] = data.get("return_to", "")
        base = "http://127.0.0.1:%d" % st.http_port if st.connect_http else "https://127.0.0.1:%d" % st.port
        return 200, {"data": {"token": token, "expires_at": iso(0), "connect_url": "%s/connect?token=%s" % (base, token)}}
    if path == "/api/v4/login" and method == "GET":
        out = login_json(login)
        login["index"] += 1
        return 200, {"data": out}
    if path == "/api/v4/login/refresh" and method == "PUT":
        refusal = login.get("refusal")
        if refusal is not None:
            extra = {"next_refresh_possible_at": refusal["next"]} if refusal.get("next") else {}
            return error(406, "LoginCannotBeRefreshed", "Too early.", **extra)
        login["index"] = 0
        login["attempt_id"] = st.new_id()
        return 200, {"data": login_json(login)}
    if path == "/api/v4/login" and method == "DELETE":
        login["gone"] = True
        return 200, {"data": {"removed": True, "id": login["id"]}}
    if path == "/api/v4/accounts" and method == "GET":
        return 200, {"data": st.accounts.get(secret, []), "meta": {"next_id": "77", "next_page": "/api/v4/accounts?from_id=77"}}
    if path in ("/api/v4/transactions", "/api/v4/transactions/pending") and method == "GET":
        account = query.get("account_id", "")
        owned = [a["id"] for a in st.accounts.get(secret, [])]
        if account not in [str(x) for x in owned]:
            return error(404, "AccountNotFound", "Account not found.")
        rows = (st.pending if path.endswith("pending") else st.transactions).get(account, [])
        return page(path, rows, query)
    return error(404, "RouteNotFound", "No such route.")


CONNECT_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Connect your bank</title>
<style>body { font-family: sans-serif; margin: 40px; } label, input { display: block; margin: 8px 0; }</style></head>
<body><h1>Connect your bank</h1>
<form id="login" onsubmit="walk(); return false;">
<label>User name <input name="user" value="demo"></label>
<label>Password <input name="password" type="password" value="secret"></label>
<input type="submit" value="Connect">
</form>
<p>Stage: <span id="stage">waiting</span></p>
<script>
var steps = %(steps)s;
var leaveTo = %(leave)s;
var bankPage = %(bank)s;
function report(step) {
  location.href = "saltbridge://connect/" + encodeURIComponent(JSON.stringify({data: step}));
}
function walk() {
  if (bankPage) { location.href = bankPage; return; }
  var i = 0;
  function next() {
    if (i >= steps.length) {
      if (leaveTo) location.href = leaveTo;
      return;
    }
    var step = steps[i++];
    document.getElementById("stage").textContent = step.stage;
    report(step);
    setTimeout(next, 400);
  }
  next();
}
%(auto)s
</script>
%(frame)s
</body></html>
"""

# A frame that reports a stage of its own: the client must not take it.
FAKE_FRAME = ("<iframe id=\"fake\" width=\"10\" height=\"10\" srcdoc=\"<script>location.href='saltbridge://connect/' + "
              "encodeURIComponent(JSON.stringify({data: {stage: 'success', secret: 'FAKE-FRAME-SECRET'}}));</script>\"></iframe>")


def connect_page(token):
    sc = STATE.connect_script
    leave = STATE.return_to.get(token, "") if sc.get("leave") else ""
    bank = ""
    if sc.get("oauth"):
        origin = "https://127.0.0.1:%d" % STATE.port if STATE.connect_http else "https://localhost:%d" % STATE.port
        bank = "%s/oauth/authorize?token=%s" % (origin, urllib.parse.quote(token))
    return CONNECT_PAGE % {"steps": json.dumps(sc.get("stages", [])), "leave": json.dumps(leave), "bank": json.dumps(bank),
                           "auto": "walk();" if sc.get("auto") else "", "frame": FAKE_FRAME if sc.get("fake_frame") else ""}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self, method):
        length = int(self.headers.get("Content-Length", "0") or 0)
        raw = self.rfile.read(length) if length else b""
        split = urllib.parse.urlsplit(self.path)
        query = {k: v[-1] for k, v in urllib.parse.parse_qs(split.query, keep_blank_values=True).items()}
        headers = {k: v for k, v in self.headers.items()}
        if split.path == "/oauth/authorize":
            with STATE.lock:
                STATE.log.append({"method": method, "path": split.path, "query": {}, "raw_query": "", "headers": headers, "body": ""})
                sc = STATE.connect_script
                back = STATE.return_to.get(query.get("token", ""), "")
                if sc.get("oauth_error"):
                    extra = "error_message=" + urllib.parse.quote_plus(sc["oauth_error"])
                else:
                    extra = "login_secret=" + urllib.parse.quote(sc.get("oauth_secret", ""))
            location = back + ("&" if "?" in back else "?") + extra if back else ""
            try:
                self.send_response(302 if location else 404)
                if location:
                    self.send_header("Location", location)
                self.send_header("Content-Length", "0")
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            return
        if split.path == "/connect":
            with STATE.lock:
                STATE.log.append({"method": method, "path": split.path, "query": {}, "raw_query": "", "headers": headers, "body": ""})
                status, data, ctype = 200, connect_page(query.get("token", "")).encode("utf-8"), "text/html; charset=utf-8"
        else:
            try:
                body = json.loads(raw) if raw else None
            except ValueError:
                body = None
            with STATE.lock:
                STATE.log.append({"method": method, "path": split.path, "query": query, "raw_query": split.query,
                                  "headers": headers, "body": raw.decode("utf-8", "replace")})
                status, reply = answer(method, split.path, query, headers, body)
            data, ctype = (reply if isinstance(reply, str) else json.dumps(reply)).encode("utf-8"), "application/json"
        try:
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            self.close_connection = True
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def do_PUT(self):
        self.handle_any("PUT")

    def do_DELETE(self):
        self.handle_any("DELETE")


def control(line):
    cmd = json.loads(line)
    c = cmd.get("cmd")
    st = STATE
    with st.lock:
        if c == "add_customer":
            st.customers[cmd["secret"]] = {"id": st.new_id(), "identifier": cmd.get("identifier", "")}
            return {}
        if c == "add_login":
            st.logins[cmd["secret"]] = {"id": str(cmd.get("id", st.new_id())), "secret": cmd["secret"], "status": cmd.get("status", "active"),
                                        "provider_code": cmd.get("provider_code", "fakebank_xf"), "provider_name": cmd.get("provider_name", "Fake Bank"),
                                        "stages": cmd.get("stages", ["start", "fetching", "finish"]), "index": 0,
                                        "fail_message": cmd.get("fail_message"), "fail_error_class": cmd.get("fail_error_class"),
                                        "attempt_id": st.new_id(), "attempt_at": cmd.get("attempt_at", 1780315200),
                                        "refusal": cmd.get("refusal"), "gone": False}
            return {}
        if c == "set_login":
            login = st.logins[cmd["secret"]]
            for k in ("stages", "fail_message", "fail_error_class", "refusal", "gone", "status"):
                if k in cmd:
                    login[k] = cmd[k]
            return {}
        if c == "login":
            login = st.logins.get(cmd["secret"])
            return {"missing": True} if login is None else {"gone": login["gone"], "index": login["index"]}
        if c == "add_account":
            st.accounts.setdefault(cmd["login_secret"], []).append(cmd["account"])
            return {}
        if c == "set_account":
            for account in st.accounts.get(cmd["login_secret"], []):
                if str(account.get("id")) == str(cmd["id"]):
                    account.update(cmd["fields"])
                    return {}
            return {"error": "no such account"}
        if c == "add_transactions":
            target = st.pending if cmd.get("pending") else st.transactions
            target.setdefault(str(cmd["account_id"]), []).extend(cmd["transactions"])
            return {}
        if c == "clear_transactions":
            st.pending.pop(str(cmd["account_id"]), None)
            st.transactions.pop(str(cmd["account_id"]), None)
            return {}
        if c == "add_providers":
            for provider in cmd["providers"]:
                st.providers = [p for p in st.providers if p["code"] != provider["code"]]
                st.providers.append(dict(provider, id=provider.get("id", st.new_id())))
            return {}
        if c == "connect_script":
            st.connect_script = {"stages": cmd.get("stages", []), "fake_frame": cmd.get("fake_frame", False),
                                 "leave": cmd.get("leave", False), "auto": cmd.get("auto", False), "oauth": cmd.get("oauth", False),
                                 "oauth_secret": cmd.get("oauth_secret", ""), "oauth_error": cmd.get("oauth_error")}
            st.connect_http = cmd.get("http", st.connect_http)
            return {"http_port": st.http_port}
        if c == "config":
            for k in ("page_size", "overlap", "foreign_next"):
                if k in cmd:
                    setattr(st, k, cmd[k])
            return {}
        if c == "force":
            st.forced.append({"method": cmd.get("method", "GET"), "path": cmd["path"], "status": cmd["status"], "body": cmd["body"],
                              "times": cmd.get("times", 1), "after": cmd.get("after", 0)})
            return {}
        if c == "log":
            return {"log": st.log}
        if c == "clear_log":
            st.log = []
            return {}
    return {"error": "unknown command"}


def main():
    global STATE
    ap = argparse.ArgumentParser()
    ap.add_argument("--ca-out", required=True)
    ap.add_argument("--pin-out", required=True)
    ap.add_argument("--other-pin-out", required=True)
    ap.add_argument("--app-id", default="se-test-app")
    ap.add_argument("--secret", default="se-test-secret")
    a = ap.parse_args()
    STATE = State(a.app_id, a.secret)
    cert, key = make_certificates(a.ca_out)
    other_cert, _ = make_certificates(a.ca_out + ".other")
    with open(a.pin_out, "wb") as f:
        f.write(der_of(cert))
    with open(a.other_pin_out, "wb") as f:
        f.write(der_of(other_cert))

    def on_port(port):
        STATE.port = port

    # The connect page over plain HTTP, loopback only.
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    plain.daemon_threads = True
    STATE.http_port = plain.server_address[1]
    threading.Thread(target=plain.serve_forever, daemon=True).start()

    serve_https(Handler, cert, key, control, on_port)


if __name__ == "__main__":
    main()

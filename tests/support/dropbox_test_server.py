#!/usr/bin/python3
"""The cloud drive's file API (v2) and its OAuth 2 code flow as the receipts
provider's tests see them, on 127.0.0.1 over HTTPS.

At start it makes a test CA and a certificate for 127.0.0.1 (with the sync
test server's certificate maker), writes the CA to --ca-out and prints
"PORT <n>". It is driven by JSON lines on stdin (one JSON answer line each)
and ends when stdin closes.

One server plays the three hosts: the sign-in page (/oauth2/authorize), the
API (/oauth2/token, /2/files/* remote procedures) and the content host
(/2/files/upload, /2/files/download). Paths compare without regard to case,
as the real service's do; names keep the letters they were made with.
Listings come in pages of --page-size entries, errors are 409 answers with an
"error_summary", access tokens expire, and the code exchange checks PKCE
(S256 only). Written only from the public API documentation; it shares no
code with the client.
"""
import argparse
import base64
import hashlib
import http.server
import json
import os
import secrets
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sync_test_server import make_certificates, serve_https  # noqa: E402


class State:
    def __init__(self, app_key, page_size):
        self.lock = threading.RLock()
        self.app_key = app_key
        self.page_size = page_size
        self.expires_in = 14400
        self.folders = {"": ""}      # path_lower -> path_display
        self.files = {}              # path_lower -> {"display", "content", "rev", "id"}
        self.codes = {}              # code -> {"challenge", "redirect_uri"}
        self.access = {}             # token -> expiry (epoch seconds)
        self.refresh = set()
        self.cursors = {}            # cursor -> remaining entries
        self.forced = []             # {"path", "status", "retry_after", "times", "body"}
        self.log = []
        self.next_id = 1


STATE = None


def now():
    return time.time()


def lower(path):
    return path.lower()


def parent_of(path_lower):
    return path_lower.rsplit("/", 1)[0]


def err409(summary, error):
    return 409, {"error_summary": summary, "error": error}


def file_meta(path_lower):
    f = STATE.files[path_lower]
    return {".tag": "file", "name": f["display"].rsplit("/", 1)[1], "path_lower": path_lower,
            "path_display": f["display"], "id": f["id"], "rev": f["rev"], "size": len(f["content"]),
            "content_hash": hashlib.sha256(f["content"]).hexdigest(),
            "client_modified": "2026-01-01T00:00:00Z", "server_modified": "2026-01-01T00:00:00Z"}


def folder_meta(path_lower):
    display = STATE.folders[path_lower]
    return {".tag": "folder", "name": display.rsplit("/", 1)[1], "path_lower": path_lower,
            "path_display": display, "id": "id:folder" + str(abs(hash(path_lower)) % 100000)}


def valid_path(path, root_ok):
    if path == "":
        return root_ok
    return isinstance(path, str) and path.startswith("/") and not path.endswith("/") and "//" not in path


def make_folder(path):
    """Makes the folder and the ones above it; keeps existing names."""
    parts = path.split("/")[1:]
    sofar_display, sofar_lower = "", ""
    for p in parts:
        sofar_lower += "/" + p.lower()
        sofar_display += "/" + p
        if sofar_lower not in STATE.folders:
            STATE.folders[sofar_lower] = sofar_display
        else:
            sofar_display = STATE.folders[sofar_lower]


def children(folder_lower):
    out = [folder_meta(p) for p in sorted(STATE.folders) if p and parent_of(p) == folder_lower]
    out += [file_meta(p) for p in sorted(STATE.files) if parent_of(p) == folder_lower]
    return out


def page(entries):
    first, rest = entries[: STATE.page_size], entries[STATE.page_size:]
    cursor = "c" + secrets.token_hex(8)
    STATE.cursors[cursor] = rest
    return 200, {"entries": first, "cursor": cursor, "has_more": bool(rest)}


def bad_path(route):
    return 400, "Error in call to API function \"files/%s\": bad path" % route


def rpc(route, arg):
    if route == "list_folder":
        path = arg.get("path")
        if not valid_path(path, True):
            return bad_path("list_folder")
        pl = lower(path)
        if pl in STATE.files:
            return err409("path/not_folder/..", {".tag": "path", "path": {".tag": "not_folder"}})
        if pl not in STATE.folders:
            return err409("path/not_found/..", {".tag": "path", "path": {".tag": "not_found"}})
        return page(children(pl))
    if route == "list_folder/continue":
        rest = STATE.cursors.pop(arg.get("cursor", ""), None)
        if rest is None:
            return err409("reset/..", {".tag": "reset"})
        return page(rest)
    if route == "create_folder_v2":
        path = arg.get("path")
        if not valid_path(path, False):
            return bad_path("create_folder_v2")
        pl = lower(path)
        if pl in STATE.folders:
            return err409("path/conflict/folder/..", {".tag": "path", "path": {".tag": "conflict", "conflict": {".tag": "folder"}}})
        if pl in STATE.files:
            return err409("path/conflict/file/..", {".tag": "path", "path": {".tag": "conflict", "conflict": {".tag": "file"}}})
        make_folder(path)
        return 200, {"metadata": folder_meta(pl)}
    if route == "delete_v2":
        path = arg.get("path")
        if not valid_path(path, False):
            return bad_path("delete_v2")
        pl = lower(path)
        if pl in STATE.files:
            meta = file_meta(pl)
            del STATE.files[pl]
            return 200, {"metadata": meta}
        if pl in STATE.folders:
            meta = folder_meta(pl)
            for p in [p for p in STATE.files if p.startswith(pl + "/")]:
                del STATE.files[p]
            for p in [p for p in STATE.folders if p == pl or p.startswith(pl + "/")]:
                del STATE.folders[p]
            return 200, {"metadata": meta}
        return err409("path_lookup/not_found/..", {".tag": "path_lookup", "path_lookup": {".tag": "not_found"}})
    if route == "get_metadata":
        path = arg.get("path")
        if not valid_path(path, False):
            return bad_path("get_metadata")
        pl = lower(path)
        if pl in STATE.files:
            return 200, file_meta(pl)
        if pl in STATE.folders:
            return 200, folder_meta(pl)
        return err409("path/not_found/..", {".tag": "path", "path": {".tag": "not_found"}})
    return None


def store_upload(arg, content):
    path = arg.get("path")
    if not valid_path(path, False):
        return bad_path("upload")
    mode = arg.get("mode", "add")
    mode = mode.get(".tag") if isinstance(mode, dict) else mode
    pl = lower(path)
    if pl in STATE.folders:
        return err409("path/conflict/folder/..", {".tag": "path", "reason": {".tag": "conflict", "conflict": {".tag": "folder"}}})
    if pl in STATE.files and mode != "overwrite" and STATE.files[pl]["content"] != content:
        return err409("path/conflict/file/..", {".tag": "path", "reason": {".tag": "conflict", "conflict": {".tag": "file"}}})
    make_folder(path.rsplit("/", 1)[0]) if path.count("/") > 1 else None
    parent = STATE.folders.get(parent_of(pl), path.rsplit("/", 1)[0])
    display = parent + "/" + path.rsplit("/", 1)[1]
    old = STATE.files.get(pl)
    STATE.next_id += 1
    STATE.files[pl] = {"display": old["display"] if old else display, "content": content,
                       "rev": "%09x" % STATE.next_id, "id": old["id"] if old else "id:f%d" % STATE.next_id}
    return 200, file_meta(pl)


def authorize(query):
    """The answer of the sign-in page to the query: where the browser goes next."""
    q = {k: v[0] for k, v in urllib.parse.parse_qs(query, keep_blank_values=True).items()}
    redirect = q.get("redirect_uri", "")
    if q.get("client_id") != STATE.app_key or q.get("response_type") != "code" or not redirect:
        return None, "invalid client, response type or redirect address"
    if q.get("code_challenge_method") != "S256":
        return None, "code_challenge_method must be S256"
    challenge = q.get("code_challenge", "")
    if not 43 <= len(challenge) <= 128:
        return None, "code_challenge of the wrong length"
    code = "code-" + secrets.token_urlsafe(16)
    STATE.codes[code] = {"challenge": challenge, "redirect_uri": redirect}
    params = {"code": code}
    if "state" in q:
        params["state"] = q["state"]
    return redirect + "?" + urllib.parse.urlencode(params), None


def new_access_token():
    token = "sl." + secrets.token_urlsafe(24)
    STATE.access[token] = now() + STATE.expires_in
    return token


def token_endpoint(form):
    grant = form.get("grant_type")
    if form.get("client_id") != STATE.app_key:
        return 400, {"error": "invalid_client", "error_description": "unknown client"}
    if grant == "authorization_code":
        entry = STATE.codes.pop(form.get("code", ""), None)
        if not entry:
            return 400, {"error": "invalid_grant", "error_description": "code doesn't exist or has expired"}
        if form.get("redirect_uri") != entry["redirect_uri"]:
            return 400, {"error": "invalid_grant", "error_description": "redirect_uri mismatch"}
        verifier = form.get("code_verifier", "")
        digest = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode("ascii")).digest()).rstrip(b"=").decode("ascii")
        if not verifier or digest != entry["challenge"]:
            return 400, {"error": "invalid_grant", "error_description": "invalid code verifier"}
        refresh = "rt-" + secrets.token_urlsafe(24)
        STATE.refresh.add(refresh)
        return 200, {"access_token": new_access_token(), "token_type": "bearer", "expires_in": STATE.expires_in,
                     "refresh_token": refresh, "account_id": "dbid:test", "uid": "1", "scope": "files.content.write"}
    if grant == "refresh_token":
        if form.get("refresh_token") not in STATE.refresh:
            return 400, {"error": "invalid_grant", "error_description": "refresh token is invalid or revoked"}
        return 200, {"access_token": new_access_token(), "token_type": "bearer", "expires_in": STATE.expires_in}
    return 400, {"error": "unsupported_grant_type", "error_description": "grant_type"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, headers=None, raw=None):
        if raw is not None:
            data, ctype = raw, "application/octet-stream"
        elif isinstance(body, (dict, list)):
            data, ctype = json.dumps(body).encode("utf-8"), "application/json"
        else:
            data, ctype = str(body).encode("utf-8"), "text/plain; charset=utf-8"
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def record(self, status, extra=None):
        entry = {"method": self.command, "path": urllib.parse.urlsplit(self.path).path, "status": status}
        entry.update(extra or {})
        STATE.log.append(entry)

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        with STATE.lock:
            if parts.path != "/oauth2/authorize":
                self.record(404)
                return self.reply(404, "not found")
            location, problem = authorize(parts.query)
            self.record(302 if location else 400)
            if not location:
                return self.reply(400, problem)
            self.reply(302, "", {"Location": location})

    def do_POST(self):
        parts = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length else b""
        with STATE.lock:
            status, answer, headers, raw, extra = self.answer(parts.path, body)
            self.record(status, extra)
        self.reply(status, answer, headers, raw)

    def answer(self, path, body):
        """(status, body, headers, raw content, log extra)."""
        for f in STATE.forced:
            if f["times"] > 0 and f["path"] == path:
                f["times"] -= 1
                headers = {"Retry-After": str(f["retry_after"])} if f.get("retry_after") is not None else {}
                return f["status"], f.get("body") or {"error_summary": "too_many_requests/..",
                                                      "error": {"reason": {".tag": "too_many_requests"}}}, headers, None, {"forced": True}
        if path == "/oauth2/token":
            if not (self.headers.get("Content-Type") or "").startswith("application/x-www-form-urlencoded"):
                return 400, {"error": "invalid_request"}, None, None, {}
            form = {k: v[0] for k, v in urllib.parse.parse_qs(body.decode("utf-8"), keep_blank_values=True).items()}
            status, out = token_endpoint(form)
            return status, out, None, None, {"grant_type": form.get("grant_type", "")}
        if not path.startswith("/2/files/"):
            return 404, "not found", None, None, {}
        auth = self.headers.get("Authorization", "")
        token = auth[len("Bearer "):] if auth.startswith("Bearer ") else ""
        if token not in STATE.access:
            return 401, {"error_summary": "invalid_access_token/..", "error": {".tag": "invalid_access_token"}}, None, None, {}
        if STATE.access[token] <= now():
            return 401, {"error_summary": "expired_access_token/..", "error": {".tag": "expired_access_token"}}, None, None, {}
        route = path[len("/2/files/"):]
        if route in ("upload", "download"):
            header = self.headers.get("Dropbox-API-Arg", "")
            if any(ord(c) > 0x7e for c in header):
                return 400, "Dropbox-API-Arg must be ASCII, with other characters escaped", None, None, {}
            try:
                arg = json.loads(header)
            except ValueError:
                return 400, "Error in call to API function: could not decode Dropbox-API-Arg", None, None, {}
            extra = {"arg_path": arg.get("path", "")}
            if route == "upload":
                if self.headers.get("Content-Type") != "application/octet-stream":
                    return 400, "Bad Content-Type for upload", None, None, extra
                status, out = store_upload(arg, body)
                return status, out, None, None, extra
            pl = lower(arg.get("path", ""))
            if pl not in STATE.files:
                return 409, {"error_summary": "path/not_found/..", "error": {".tag": "path", "path": {".tag": "not_found"}}}, None, None, extra
            return 200, None, {"Dropbox-API-Result": json.dumps(file_meta(pl), ensure_ascii=True)}, STATE.files[pl]["content"], extra
        if (self.headers.get("Content-Type") or "").split(";")[0] != "application/json":
            return 400, "Bad Content-Type for a remote procedure", None, None, {}
        try:
            arg = json.loads(body.decode("utf-8")) if body else {}
        except ValueError:
            return 400, "could not decode the body", None, None, {}
        out = rpc(route, arg)
        if out is None:
            return 404, "unknown endpoint", None, None, {}
        return out[0], out[1], None, None, {"arg_path": arg.get("path", arg.get("cursor", ""))}


def control(line):
    cmd = json.loads(line)
    c = cmd.get("cmd")
    with STATE.lock:
        if c == "authorize":
            # The browser: the sign-in page answered with the user's choice.
            query = urllib.parse.urlsplit(cmd["url"]).query
            if cmd.get("deny"):
                q = {k: v[0] for k, v in urllib.parse.parse_qs(query).items()}
                params = {"error": "access_denied", "error_description": "The user chose not to give your app access."}
                if "state" in q:
                    params["state"] = q["state"]
                return {"location": q.get("redirect_uri", "") + "?" + urllib.parse.urlencode(params)}
            location, problem = authorize(query)
            return {"location": location} if location else {"error": problem}
        if c == "seed":
            make_folder(cmd["path"].rsplit("/", 1)[0]) if cmd["path"].count("/") > 1 else None
            store_upload({"path": cmd["path"], "mode": "overwrite"}, base64.b64decode(cmd.get("content", "")))
            return {}
        if c == "mkdir":
            make_folder(cmd["path"])
            return {}
        if c == "files":
            return {"files": {f["display"]: base64.b64encode(f["content"]).decode("ascii") for f in STATE.files.values()},
                    "folders": sorted(v for v in STATE.folders.values() if v)}
        if c == "force":
            STATE.forced.append({"path": cmd["path"], "status": cmd.get("status", 429), "retry_after": cmd.get("retry_after"),
                                 "times": cmd.get("times", 1), "body": cmd.get("body")})
            return {}
        if c == "set":
            if "page_size" in cmd:
                STATE.page_size = cmd["page_size"]
            if "expires_in" in cmd:
                STATE.expires_in = cmd["expires_in"]
            return {}
        if c == "expire_tokens":
            STATE.access = {t: 0 for t in STATE.access}
            return {}
        if c == "grant":
            # A signed-in user without the browser: one access and one refresh token.
            refresh = "rt-" + secrets.token_urlsafe(24)
            STATE.refresh.add(refresh)
            return {"access_token": new_access_token(), "refresh_token": refresh}
        if c == "log":
            return {"log": STATE.log}
        if c == "clear_log":
            STATE.log = []
            return {}
        if c == "tokens":
            return {"tokens": sorted(STATE.access) + sorted(STATE.refresh)}
    return {"error": "unknown command"}


def main():
    global STATE
    ap = argparse.ArgumentParser()
    ap.add_argument("--ca-out", required=True)
    ap.add_argument("--app-key", default="test-app-key")
    ap.add_argument("--page-size", type=int, default=3)
    a = ap.parse_args()
    STATE = State(a.app_key, a.page_size)
    cert, key = make_certificates(a.ca_out)
    serve_https(Handler, cert, key, control)


if __name__ == "__main__":
    main()

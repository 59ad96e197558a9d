#!/usr/bin/python3
"""The Yodlee proxy as the client's tests see it, on 127.0.0.1 over HTTPS.

It makes a test CA at start (the sync test server's certificate code),
writes it to --ca-out and prints "PORT <n>". It reads its shared constants
(cobrand credentials, the password scrambler, the login-name marks) from
--config, and is driven by JSON lines on stdin (one JSON answer line each);
it ends when stdin closes.

It keeps consumers, session tokens and items (refresh state, MFA answers,
accounts, transactions), checks the scrambled cobrand password, every
session token and the marks of registered login names, and records every
request (path and decoded parameters) for the tests to read.
Written only from the protocol; it shares no code with the client.
"""
import argparse
import copy
import html
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sync_test_server import make_certificates  # noqa: E402

REST = "/yodsoap/srest/quenvale/v1.0/"
SOAP = "/yodsoap/services/ItemManagementService_2017Q3"
ECHO_IP = "127.0.0.1"


def err(detail):
    return {"Error": [{"errorDetail": detail}]}


class Proxy:
    def __init__(self, config):
        self.lock = threading.Lock()
        self.config = config
        self.consumers = {}          # login -> password
        self.cob_tokens = set()
        self.user_tokens = {}        # token -> login
        self.items = {}              # item id (text) -> state
        self.forced = {}             # path -> [hook]
        self.log = []
        self.searches = {}
        self.counter = 0
        self.login_forms = {}        # content service id -> login form
        self.next_item = {}          # state an added item starts with

    # --- shared constants -------------------------------------------------
    def unscramble(self, text):
        s = self.config["scrambler"]
        alphabet, (k1, k2), m = s["alphabet"], s["keyPositions"], s["shiftModulus"]
        if len(text) < 9:
            return None
        body, tail = text[:-8], text[-8:]
        i2, i1 = alphabet.find(tail[k1]), alphabet.find(tail[k2])
        if i1 < 0 or i2 < 0 or i1 >= 62 or i2 >= 62:
            return None
        shift = 1 + (i1 + i2) % m
        out = []
        for c in body:
            p = alphabet.find(c)
            if p - shift < 0:
                return None
            out.append(alphabet[p - shift])
        return "".join(out)

    def marks_ok(self, name):
        k = self.config["marks"]
        a = k["alphabet"]
        if len(name) != 32:
            return False
        digits = "".join(c for c in ECHO_IP if c.isdigit())
        b = int(digits[-1]) if digits else 0
        total = sum(int(c) for c in digits)
        for r in range(k["modulus"]):
            want = {k["posA"]: a[r], k["baseB"] + r: a[k["indexB"] - r], k["baseC"] + r: a[b], r: k["marker"],
                    k["posD"]: a[25 - r - b], k["posE"]: a[(total % k["digitsModulus"]) * k["factor"] + r]}
            if all(name[p] == c for p, c in want.items()):
                return True
        return False

    def token(self, prefix):
        self.counter += 1
        return "%s-%d-%s" % (prefix, self.counter, os.urandom(4).hex())

    # --- REST ---------------------------------------------------------------
    def rest(self, op, p):
        cob_free = ("authenticate/coblogin",)
        if op not in cob_free and p.get("cobSessionToken") not in self.cob_tokens:
            return err("Invalid Cobrand Conversation Credentials")
        if op == "authenticate/coblogin":
            clear = self.unscramble(html.unescape(p.get("cobrandPassword", "")))
            if p.get("cobrandLogin") != self.config["cobrandLogin"] or clear != self.config["cobrandPassword"]:
                return err("Invalid Cobrand Credentials")
            t = self.token("cob")
            self.cob_tokens.add(t)
            return {"cobrandConversationCredentials": {"sessionToken": t}}
        if op == "authenticate/login":
            if self.consumers.get(p.get("login")) != p.get("password") or not p.get("login"):
                return err("Invalid User Credentials")
            t = self.token("usr")
            self.user_tokens[t] = p["login"]
            return {"userContext": {"conversationCredentials": {"sessionToken": t}}}
        if op == "jsonsdk/UserRegistration/register3":
            login = p.get("userCredentials.loginName", "")
            if not self.marks_ok(login) or login in self.consumers:
                return err("Invalid login name")
            self.consumers[login] = p.get("userCredentials.password", "")
            t = self.token("usr")
            self.user_tokens[t] = login
            return {"userId": 1000 + len(self.consumers), "userContext": {"conversationCredentials": {"sessionToken": t}}}
        if op == "jsonsdk/ContentServiceTraversal/getContentServicesByContainerType2":
            return [b for b in self.config.get("banks", []) if b.get("containerInfo", {}).get("containerName") == p.get("containerType")]
        if op == "jsonsdk/ContentServiceTraversal/getContentServiceInfo1":
            for b in self.config.get("banks", []):
                if str(b["contentServiceId"]) == p.get("contentServiceId"):
                    return b
            return {"contentServiceId": int(p.get("contentServiceId") or 0), "mfaType": {"typeId": 0}}
        # Calls about a consumer's data.
        login = self.user_tokens.get(p.get("userSessionToken"))
        if login is None:
            return err("Invalid User Session")
        item_id = p.get("itemId") or p.get("memItemId") or p.get("itemIds[0]") or ""
        item = self.items.get(item_id)
        if item is not None and item.get("consumer") != login:
            item = None
        if op == "jsonsdk/DataService/getItemSummaryForItem1":
            if item is None:
                return {"key": {}}
            return self.summary(item_id, item, int(p.get("dex.extentLevels[0]", "0")) > 0)
        if op == "jsonsdk/DataService/getItemSummariesWithoutItemData":
            return [self.summary(i, it, False) for i, it in self.items.items() if it.get("consumer") == login]
        if op == "jsonsdk/TransactionSearchService/executeUserSearchRequest":
            return self.search(login, p)
        if op == "jsonsdk/TransactionSearchService/getUserTransactions":
            s = self.searches.get(p.get("searchFetchRequest.searchIdentifier.identifier"))
            if s is None:
                return err("Unknown search")
            a = int(p["searchFetchRequest.searchResultRange.startNumber"])
            b = int(p["searchFetchRequest.searchResultRange.endNumber"])
            return {"transactions": s[a - 1:b]}
        if op == "jsonsdk/TransactionCategorizationService/categorizeTransactions":
            return {}
        if op == "jsonsdk/ItemManagement/getLoginFormForContentService":
            form = self.login_forms.get(p.get("contentServiceId", ""))
            return form if form is not None else err("Unknown content service")
        if item is None:
            return {"errorCode": 415} if op.endswith("removeItem") else err("Unknown item")
        if op == "jsonsdk/ItemManagement/removeItem":
            del self.items[item_id]
            return {}
        if op == "jsonsdk/Refresh/startRefresh7":
            item["refreshing"] = item.get("refreshPolls", 0)
            item["started"] = item.get("started", 0) + 1
            return {"status": item.get("startStatus", 2)}
        if op == "jsonsdk/Refresh/stopRefresh":
            item["stopped"] = item.get("stopped", 0) + 1
            item["inProgress"] = False
            return {}
        if op == "jsonsdk/Refresh/isItemRefreshing":
            left = item.get("refreshing", 0)
            if left > 0 and left < 1000000:
                item["refreshing"] = left - 1
            return {"primitiveObj": left > 0}
        if op == "jsonsdk/Refresh/getRefreshInfo1":
            return [self.refresh_info(item_id, item)]
        if op == "jsonsdk/Refresh/getMFAResponse":
            answers = item.get("mfa", [])
            a = answers.pop(0) if len(answers) > 1 else (answers[0] if answers else {"errorCode": 0})
            return dict(a, itemId=int(item_id))
        if op == "jsonsdk/Refresh/putMFARequest":
            item.setdefault("mfaAnswers", []).append({k: v for k, v in p.items() if k not in ("cobSessionToken", "userSessionToken")})
            return {"primitiveObj": True}
        return err("Unknown operation")

    def refresh_info(self, item_id, item):
        info = {"itemId": int(item_id), "statusCode": item.get("statusCode", 0),
                "lastDataUpdateAttempt": {"date": item.get("lastAttempt", "2026-06-01T12:00:00-0000"),
                                          "status": {"name": item.get("lastStatus", "SUCCESS")}},
                "lastSuccessfulDataUpdate": item.get("lastSuccess", "2026-06-01T12:00:00-0000"),
                "userActionRequiredCode": item.get("userActionRequiredCode", 0),
                "nextUpdateTime": 1780318800}
        if item.get("refreshMode"):
            info["refreshMode"] = item["refreshMode"]
        return info

    def summary(self, item_id, item, with_data):
        s = {"itemId": int(item_id), "isItemRefreshInProgress": item.get("inProgress", False), "isDisabled": item.get("disabled", False),
             "refreshInfo": self.refresh_info(item_id, item),
             "contentServiceInfo": {"containerInfo": {"containerName": item.get("container", "bank")}}}
        if with_data:
            s["itemData"] = {"accounts": item.get("accounts", [])}
        return s

    def search(self, login, p):
        pre = "transactionSearchRequest."
        status = p.get(pre + "searchFilter.transactionStatus.statusId")
        account = p.get(pre + "searchFilter.itemAccountId.identifier")
        rows = []
        for it in self.items.values():
            if it.get("consumer") != login:
                continue
            for t in it.get("transactions", []):
                if status and str(t.get("status", {}).get("statusId", 1)) != status:
                    continue
                if account and str(t.get("account", {}).get("itemAccountId", account)) != account:
                    continue
                rows.append(t)
        self.counter += 1
        sid = "search-%d" % self.counter
        self.searches[sid] = rows
        a = int(p.get(pre + "resultRange.startNumber", "1"))
        b = int(p.get(pre + "resultRange.endNumber", "500"))
        return {"searchIdentifier": {"identifier": sid}, "numberOfHits": len(rows), "countOfAllTransaction": len(rows),
                "searchResult": {"transactions": rows[a - 1:b]}}

    # --- SOAP -------------------------------------------------------------------
    @staticmethod
    def field_detail(e):
        """One credential field element as the tests read it back."""
        d = {"type": e.get("{http://www.w3.org/2001/XMLSchema-instance}type", "")}
        for key in ("name", "value", "valueIdentifier", "fieldType", "valueMask"):
            d[key] = e.findtext(key)
        for key in ("values", "valueIdentifiers", "fieldTypes", "sizes", "defaultValues", "valueMasks"):
            lst = e.find(key)
            if lst is not None:
                d[key] = [None if x.get("{http://www.w3.org/2001/XMLSchema-instance}nil") == "true" else (x.text or "") for x in lst]
        return d

    def soap(self, body):
        root = ET.fromstring(body)
        op = root.find("{*}Body")[0]
        name = op.tag.split("}")[-1]
        ctx = op.find("userContext")
        cob = ctx.find("cobrandConversationCredentials/sessionToken").text or ""
        usr = ctx.find("conversationCredentials/sessionToken").text or ""
        fields = list(op.find("credentialFields"))
        entry = {"soap": name, "cobrandId": ctx.findtext("cobrandId"), "applicationId": ctx.findtext("applicationId"),
                 "fields": len(fields), "fieldDetails": [self.field_detail(e) for e in fields]}
        ok = cob in self.cob_tokens and usr in self.user_tokens
        if name == "addItemForContentService1":
            entry["contentServiceId"] = op.findtext("contentServiceId")
            item_id = "0"
            if ok:
                self.counter += 1
                item_id = str(5000 + self.counter)
                self.items[item_id] = dict(copy.deepcopy(self.next_item), consumer=self.user_tokens[usr], bank=entry["contentServiceId"])
            return entry, ('<?xml version="1.0"?><soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/">'
                           '<soapenv:Body><ns31:addItemForContentService1Response xmlns:ns31="urn:t"><addItemForContentService1Return>%s'
                           '</addItemForContentService1Return></ns31:addItemForContentService1Response></soapenv:Body></soapenv:Envelope>' % item_id)
        entry["itemId"] = op.findtext("itemId")
        updated = self.items.get(entry["itemId"] or "")
        if ok and updated is not None:
            updated["credentialsUpdated"] = updated.get("credentialsUpdated", 0) + 1
        if not ok:
            return entry, ('<?xml version="1.0"?><soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/"><soapenv:Body>'
                           '<soapenv:Fault><faultstring>InvalidConversationCredentials</faultstring></soapenv:Fault></soapenv:Body></soapenv:Envelope>')
        return entry, ('<?xml version="1.0"?><soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/"><soapenv:Body>'
                       '<ns31:updateCredentialsForItem1Response xmlns:ns31="urn:t"/></soapenv:Body></soapenv:Envelope>')


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, data, ctype="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def do_GET(self):
        if self.path == "/ip":
            return self.reply(200, ECHO_IP.encode(), "text/plain")
        self.reply(404, b"{}")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length else b""
        path = urllib.parse.urlsplit(self.path).path
        try:
            if path == SOAP:
                with PROXY.lock:
                    entry, answer = PROXY.soap(body.decode("utf-8"))
                    entry.update({"path": path, "ua": self.headers.get("User-Agent", ""), "ctype": self.headers.get("Content-Type", "")})
                    PROXY.log.append(entry)
                return self.reply(200, answer.encode(), "text/xml")
            if not path.startswith(REST):
                return self.reply(404, b"{}")
            op = path[len(REST):]
            raw = body.decode("utf-8")
            params = {k: v[0] for k, v in urllib.parse.parse_qs(raw, keep_blank_values=True).items()}
            with PROXY.lock:
                PROXY.log.append({"path": op, "params": params, "raw": raw, "ua": self.headers.get("User-Agent", ""),
                                  "ctype": self.headers.get("Content-Type", ""), "t": time.time()})
                hooks = PROXY.forced.get(op)
                hook = hooks.pop(0) if hooks else None
                answer = None if hook and ("body" in hook or "raw" in hook) else PROXY.rest(op, params)
            if hook:
                if hook.get("delay"):
                    time.sleep(hook["delay"])
                if hook.get("close"):
                    self.close_connection = True
                    self.connection.shutdown(2)
                    return
                data = hook["raw"].encode() if "raw" in hook else json.dumps(hook.get("body", answer)).encode()
                return self.reply(int(hook.get("http", 200)), data)
            self.reply(200, json.dumps(answer).encode())
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass


def control(line):
    cmd = json.loads(line)
    c = cmd.get("cmd")
    with PROXY.lock:
        if c == "add_consumer":
            PROXY.consumers[cmd["login"]] = cmd["password"]
            return {}
        if c == "item":
            item = PROXY.items.setdefault(str(cmd["id"]), {})
            item.update(cmd.get("data", {}))
            return {}
        if c == "get_item":
            return {"item": PROXY.items.get(str(cmd["id"]))}
        if c == "generate":
            item = PROXY.items[str(cmd["id"])]
            rows = item.setdefault("transactions", [])
            for n in range(cmd["count"]):
                rows.append({"viewKey": {"transactionId": 900000 + n}, "description": {"description": "Shop %d &amp; co" % n},
                             "postDate": "2026-05-%02dT10:00:00-0000" % (n % 28 + 1), "amount": {"amount": 1 + n % 97, "currencyCode": "USD"},
                             "transactionBaseType": "debit" if n % 3 else "credit", "status": {"statusId": 1},
                             "account": {"itemAccountId": cmd.get("account", 1)}, "category": {"categoryName": "Groceries"}})
            return {"count": len(rows)}
        if c == "login_form":
            PROXY.login_forms[str(cmd["bank"])] = cmd["form"]
            return {}
        if c == "next_item":
            PROXY.next_item = cmd.get("data", {})
            return {}
        if c == "force":
            PROXY.forced.setdefault(cmd["path"], []).extend([cmd.get("hook", {})] * cmd.get("times", 1))
            return {}
        if c == "log":
            return {"log": PROXY.log}
        if c == "clear_log":
            PROXY.log = []
            return {}
        if c == "expire_tokens":
            PROXY.cob_tokens.clear()
            PROXY.user_tokens.clear()
            return {}
        if c == "consumers":
            return {"consumers": PROXY.consumers}
    return {"error": "unknown command"}


def main():
    global PROXY
    ap = argparse.ArgumentParser()
    ap.add_argument("--ca-out", required=True)
    ap.add_argument("--config", required=True)
    a = ap.parse_args()
    with open(a.config) as f:
        PROXY = Proxy(json.load(f))
    cert, key = make_certificates(a.ca_out)
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    httpd.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    print("PORT %d" % httpd.server_address[1], flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            out = control(line)
        except Exception as e:  # a test's bad command answers, never kills the server
            out = {"error": repr(e)}
        print(json.dumps(out), flush=True)


if __name__ == "__main__":
    main()

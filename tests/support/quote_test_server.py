#!/usr/bin/python3
"""The stock-quote service as the program asks it, on 127.0.0.1 over plain
HTTP (the program allows plain HTTP to loopback hosts only), for walks of the
real program.

It prints "PORT <n>" and serves until stdin closes. The symbols it knows come
from --symbols, a JSON object of symbol to {"name", "price", "currency",
"history"}; a symbol with "history" false has a quote but no price history
(the program then asks for prices by hand). Each answer is logged to stderr.

  /d/quotes.csv?s=A,B&f=...      one CSV line per known symbol
  /quote/<S>                     a quote page carrying the quote's data object
  /quote/<S>/history             the history page: sets a cookie, carries a crumb
  /v7/finance/download/<S>?...   daily closes from period1 to period2 (needs both)

Prices of the history are a gentle wave around the quote's price, one row a
day, so that the chart has something to draw.
"""
import argparse
import datetime
import html
import http.server
import json
import math
import sys
import threading
import urllib.parse

COOKIE = "B=walk-session"
CRUMB = "walkcrumb"
SYMBOLS = {}


def data_object(symbol, quote, crumb=""):
    # Compact, as the service writes it: the program finds the object by its
    # first and last characters.
    return json.dumps({"context": {"dispatcher": {"stores": {
        "QuoteSummaryStore": {"price": {
            "symbol": symbol, "shortName": quote.get("name", symbol), "currency": quote.get("currency", "USD"),
            "regularMarketTime": int(datetime.datetime.now(datetime.timezone.utc).timestamp()),
            "regularMarketPrice": {"raw": quote["price"], "fmt": "%.2f" % quote["price"]}}},
        "CrumbStore": {"crumb": crumb}}}}}, separators=(",", ":"))


def page(symbol, quote, crumb=""):
    title = html.escape("%s %s" % (symbol, quote.get("name", "")))
    return ("<html><head><title>%s</title></head><body style='font-family:sans-serif'>"
            "<h1>%s</h1><p>Last price %.2f %s</p>"
            "<script>root.App.main = %s;\n</script></body></html>"
            % (title, title, quote["price"], html.escape(quote.get("currency", "USD")), data_object(symbol, quote, crumb)))


def history_rows(quote, period1, period2):
    start = datetime.datetime.fromtimestamp(max(period1, period2 - 400 * 86400), datetime.timezone.utc).date()
    end = datetime.datetime.fromtimestamp(period2, datetime.timezone.utc).date()
    rows = ["Date,Open,High,Low,Close,Adj Close,Volume"]
    day = start
    while day < end:
        n = (day - datetime.date(2020, 1, 1)).days
        close = quote["price"] * (1 + 0.08 * math.sin(n / 23.0) + 0.03 * math.sin(n / 5.0))
        rows.append("%s,%.4f,%.4f,%.4f,%.4f,%.4f,1000" % (day.isoformat(), close, close, close, close, close))
        day += datetime.timedelta(days=1)
    return "\n".join(rows) + "\n"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.log_date_time_string(), fmt % args))
        sys.stderr.flush()

    def send(self, status, body, kind="text/plain", headers=()):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        query = urllib.parse.parse_qs(url.query)
        if path == "/d/quotes.csv":
            lines = []
            for s in query.get("s", [""])[0].split(","):
                q = SYMBOLS.get(s)
                if q:
                    lines.append('"%s","%s",%.4f,%.4f,%.4f,"%s"' % (s, q.get("name", s), q["price"], q["price"], q["price"],
                                                                  q.get("currency", "USD")))
            return self.send(200, "\n".join(lines) + "\n", "text/csv")
        if path.startswith("/quote/") and path.endswith("/history"):
            s = path[len("/quote/"):-len("/history")]
            q = SYMBOLS.get(s)
            if not q:
                return self.send(404, "")
            return self.send(200, page(s, q, CRUMB), "text/html", [("Set-Cookie", COOKIE + "; Path=/")])
        if path.startswith("/quote/"):
            s = path[len("/quote/"):]
            q = SYMBOLS.get(s)
            if not q:
                return self.send(404, "<html><body>No such symbol</body></html>", "text/html")
            return self.send(200, page(s, q), "text/html")
        if path.startswith("/v7/finance/download/"):
            s = path[len("/v7/finance/download/"):]
            q = SYMBOLS.get(s)
            if COOKIE not in (self.headers.get("Cookie") or "") or query.get("crumb", [""])[0] != CRUMB:
                return self.send(401, "unauthorized")
            if not q or not q.get("history", True):
                return self.send(404, "")
            p1 = int(query.get("period1", ["0"])[0])
            p2 = int(query.get("period2", ["0"])[0])
            return self.send(200, history_rows(q, p1, p2), "text/csv")
        return self.send(404, "")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--symbols", required=True, help="JSON object: symbol -> {name, price, currency, history}")
    args = ap.parse_args()
    SYMBOLS.update(json.loads(args.symbols))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    for _ in sys.stdin:
        pass
    server.shutdown()


if __name__ == "__main__":
    main()

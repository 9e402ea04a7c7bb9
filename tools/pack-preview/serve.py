#!/usr/bin/env python3
"""Serves the preview page and takes its pictures and results; exits on /done."""
import base64, http.server, json, os, sys, threading

site, out, port = sys.argv[1], sys.argv[2], int(sys.argv[3])


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=site, **k)

    def log_message(self, *a):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        path = self.path
        name = os.path.basename(path)
        if path.startswith("/shot/") and name.endswith(".png"):
            data = body.decode().split(",", 1)[-1]
            with open(os.path.join(out, name), "wb") as f:
                f.write(base64.b64decode(data))
        elif path.startswith("/result/"):
            with open(os.path.join(out, "results.jsonl"), "a") as f:
                f.write(json.dumps(json.loads(body)) + "\n")
        self.send_response(204)
        self.end_headers()
        if path == "/done":
            if body:
                print("preview:", body.decode(), file=sys.stderr)
            threading.Thread(target=self.server.shutdown).start()


http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()

#!/usr/bin/env python3
"""Serves the page (build/web) on 127.0.0.1 only, with the headers that make it cross-origin isolated:
the firmware's tasks run on WebAssembly threads, which share memory only in an isolated page.

  serve.py [--dir DIR] [--port N] [--no-isolation] [--until-stdin-closes]

--port 0 takes a free port. The first line on standard output is the page's URL. --no-isolation
leaves the headers out (to see what a page served by an ordinary server shows).
--until-stdin-closes stops the server when its standard input closes, so that a test that starts
it never leaves it behind, even when the test itself is killed.
"""
import argparse
import functools
import http.server
import os
import sys
import threading

ISOLATION = {
    "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Embedder-Policy": "require-corp",
    "Cross-Origin-Resource-Policy": "same-origin",
}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".html": "text/html; charset=utf-8",
        ".css": "text/css",
        ".png": "image/png",
    }
    isolation = True

    def end_headers(self):
        if self.isolation:
            for name, value in ISOLATION.items():
                self.send_header(name, value)
        # A rebuilt page is picked up by a reload.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def list_directory(self, path):
        self.send_error(404, "No listing")
        return None

    def log_message(self, fmt, *args):
        if os.environ.get("TW_WEB_LOG"):
            super().log_message(fmt, *args)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Serves the tarnwick page on 127.0.0.1.")
    parser.add_argument("--dir", default=os.path.join(here, "..", "build", "web"))
    parser.add_argument("--port", type=int, default=8429)
    parser.add_argument("--no-isolation", action="store_true")
    parser.add_argument("--until-stdin-closes", action="store_true")
    args = parser.parse_args()
    directory = os.path.abspath(args.dir)
    if not os.path.isfile(os.path.join(directory, "index.html")):
        sys.exit(f"serve.py: no page in {directory} (build it with scripts/web)")
    handler = functools.partial(type("H", (Handler,), {"isolation": not args.no_isolation}), directory=directory)
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    except OSError as e:
        sys.exit(f"serve.py: cannot listen on 127.0.0.1:{args.port} ({e.strerror}); choose another --port")
    server.daemon_threads = True
    if args.until_stdin_closes:
        threading.Thread(target=lambda: (sys.stdin.buffer.read(), server.shutdown()), daemon=True).start()
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

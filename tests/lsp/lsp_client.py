"""A small client of tonerender --lsp: framing, requests and the messages
the server sends back. Shared by the protocol test and the benchmark."""

import json
import subprocess


class Server:
    """tonerender --lsp as a child process, spoken to through pipes."""

    def __init__(self, program):
        self.process = subprocess.Popen([program, "--lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 1

    def send_bytes(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def send(self, message):
        body = json.dumps(message).encode()
        self.send_bytes(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def read(self):
        """The next message from the server, or None at its end."""
        body = self.read_body()
        return None if body is None else json.loads(body)

    def read_body(self):
        """The bytes of the next message's body, or None at the end."""
        length = None
        while True:
            line = self.process.stdout.readline()
            if not line:
                return None
            if line == b"\r\n":
                break
            name, _, value = line.decode().partition(":")
            if name.lower() == "content-length":
                length = int(value)
        return self.process.stdout.read(length)

    def request(self, method, params):
        """Sends a request and returns its response; notifications on the way are dropped."""
        number = self.next_id
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": number, "method": method, "params": params})
        return self.response(number)

    def response(self, number):
        while True:
            message = self.read()
            if message is None or message.get("id") == number:
                return message

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def diagnostics(self):
        """The next publishDiagnostics' params."""
        while True:
            message = self.read()
            if message is None:
                return None
            if message.get("method") == "textDocument/publishDiagnostics":
                return message["params"]

    def initialize(self, encodings=None, options=None):
        capabilities = {} if encodings is None else {"general": {"positionEncodings": encodings}}
        params = {"processId": None, "rootUri": None, "capabilities": capabilities}
        if options is not None:
            params["initializationOptions"] = options
        result = self.request("initialize", params)["result"]
        self.notify("initialized", {})
        return result

    def open(self, uri, text, version=1):
        self.notify("textDocument/didOpen",
                    {"textDocument": {"uri": uri, "languageId": "tonerender", "version": version, "text": text}})
        return self.diagnostics()

    def finish(self):
        """shutdown, exit, and the process's status."""
        self.request("shutdown", None)
        self.notify("exit", None)
        self.process.stdin.close()
        return self.process.wait(timeout=30)


def units(text, encoding):
    """The length of `text` in the units of a position encoding."""
    if encoding == "utf-8":
        return len(text.encode("utf-8"))
    if encoding == "utf-16":
        return len(text.encode("utf-16-le")) // 2
    return len(text)

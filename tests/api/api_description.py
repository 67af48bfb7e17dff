"""What the checks of the API tests' exchanges against api/openapi.json share: the recorded
exchanges, the documented route a request reaches, schema validators, and running on a stack
deep enough for bodies nested as deeply as the server reads them."""

import glob
import json
import os
import sys
import threading
import urllib.parse

import jsonschema

METHODS = ("get", "put", "post", "delete", "patch", "options", "head", "trace")


def fail(msg):
    print("FAIL: " + msg)
    return 1


def exchanges(directory):
    """(file, line number, exchange) of every <directory>/*.jsonl line: one request the API
    tests' HTTP client sent (method, target, requestBody) with its answer (status,
    contentType, body)."""
    for file in sorted(glob.glob(os.path.join(directory, "*.jsonl"))):
        with open(file, encoding="utf-8", errors="replace") as f:
            for lineno, line in enumerate(f, 1):
                yield os.path.basename(file), lineno, json.loads(line)


def where(file, lineno, a):
    return "%s:%d %s %s -> %d" % (file, lineno, a["method"], a["target"][:120], a["status"])


def is_router_answer(a):
    """Pre-flights, HEAD answers and redirects to a path's clean form: not route answers."""
    return a["method"].lower() in ("options", "head") or a["status"] == 301


class Routes:
    """The documented paths, matched like the server's router: whole paths, one segment per
    parameter, a literal segment beating a parameter at the first place where two differ."""

    def __init__(self, doc):
        self.doc = doc
        self.paths = [(p, p.strip("/").split("/")) for p in doc["paths"]]

    @staticmethod
    def _fits(pattern, segments):
        if len(pattern) != len(segments):
            return False
        for want, got in zip(pattern, segments):
            if want.startswith("{"):
                if got == "":
                    return False
            elif want != urllib.parse.unquote(got):
                return False
        return True

    @staticmethod
    def _key(pattern):
        return tuple(0 if s.startswith("{") else 1 for s in pattern)

    def match(self, method, target):
        """The documented path the router would pick for `method` on `target`, or None."""
        path = urllib.parse.urlsplit(target).path
        segments = path.strip("/").split("/") if path != "/" else [""]
        fits = [(p, pat) for p, pat in self.paths
                if self._fits(pat, segments) and method in self.doc["paths"][p]]
        if not fits:
            return None
        return max(fits, key=lambda f: self._key(f[1]))[0]


def pointer(doc, ref):
    if not ref.startswith("#/"):
        return None
    node = doc
    for part in ref[2:].split("/"):
        part = part.replace("~1", "/").replace("~0", "~")
        if not isinstance(node, dict) or part not in node:
            return None
        node = node[part]
    return node


def validator_for(doc, schema):
    resolver = jsonschema.RefResolver.from_schema(doc)
    return jsonschema.Draft202012Validator(schema, resolver=resolver)


def run_deep(main):
    """Runs main() and exits with its result. Bodies may nest as deep as the server reads
    (10,000 levels): the JSON reader and the validator recurse, so main runs with a recursion
    limit and a thread stack to match."""
    sys.setrecursionlimit(100000)
    threading.stack_size(512 << 20)
    result = []
    worker = threading.Thread(target=lambda: result.append(main()))
    worker.start()
    worker.join()
    sys.exit(result[0] if result else 1)

"""Checks the answers the API tests received against the API description.

Usage: check_answers.py <openapi.json> <answers-dir> [--expect-misfits N]

Every line of <answers-dir>/*.jsonl is one answer (method, target, status, contentType, body)
recorded by the API tests' HTTP client. An answer to a documented route must have a status the
route documents, the documented content type, and a JSON body that fits the schema given for
that status. Answers of the router itself (pre-flights, 301, and 404 or 405 for paths or
methods no route has) and HEAD answers are not route answers and are only counted.

The document itself is checked too: every schema is a valid JSON Schema 2020-12 and every
$ref points into the document. Exits 1 on any misfit, or when no answer was checked at all;
with --expect-misfits N (the checker's own test) exits 0 exactly when N misfits were found.
"""

import collections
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


def walk_refs(node, where, out):
    if isinstance(node, dict):
        if isinstance(node.get("$ref"), str):
            out.append((where, node["$ref"]))
        for k, v in node.items():
            walk_refs(v, where + "/" + k, out)
    elif isinstance(node, list):
        for i, v in enumerate(node):
            walk_refs(v, where + "/" + str(i), out)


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


def check_document(doc):
    problems = 0
    refs = []
    walk_refs(doc, "#", refs)
    for where, ref in refs:
        if pointer(doc, ref) is None:
            problems += fail("%s: $ref %s points nowhere" % (where, ref))
    for name, schema in doc["components"]["schemas"].items():
        try:
            jsonschema.Draft202012Validator.check_schema(schema)
        except jsonschema.SchemaError as e:
            problems += fail("schema %s: %s" % (name, e.message))
    return problems


class Routes:
    """The documented paths, matched like the server's router: whole paths, one segment per
    parameter, a literal segment beating a parameter at the first place where two differ."""

    def __init__(self, paths):
        self.paths = [(p, p.strip("/").split("/")) for p in paths]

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

    def match(self, path, methods_of):
        """The documented path the router would pick for `path`, given a method filter."""
        segments = path.strip("/").split("/") if path != "/" else [""]
        fits = [(p, pat) for p, pat in self.paths if self._fits(pat, segments) and methods_of(p)]
        if not fits:
            return None
        return max(fits, key=lambda f: self._key(f[1]))[0]


def validator_for(doc, schema):
    resolver = jsonschema.RefResolver.from_schema(doc)
    return jsonschema.Draft202012Validator(schema, resolver=resolver)


def main():
    doc_path, answers_dir = sys.argv[1], sys.argv[2]
    expected = int(sys.argv[4]) if len(sys.argv) == 5 and sys.argv[3] == "--expect-misfits" else 0
    with open(doc_path, encoding="utf-8") as f:
        doc = json.load(f)
    problems = check_document(doc)
    routes = Routes(doc["paths"].keys())
    validators = {}
    counts = collections.Counter()
    covered = set()

    files = sorted(glob.glob(os.path.join(answers_dir, "*.jsonl")))
    for file in files:
        with open(file, encoding="utf-8", errors="replace") as f:
            for lineno, line in enumerate(f, 1):
                a = json.loads(line)
                method = a["method"].lower()
                path = urllib.parse.urlsplit(a["target"]).path
                where = "%s:%d %s %s -> %d" % (os.path.basename(file), lineno, a["method"],
                                             a["target"][:120], a["status"])
                if method in ("options", "head") or a["status"] == 301:
                    counts["router"] += 1
                    continue
                doc_path_for = routes.match(path, lambda p: method in doc["paths"][p])
                if doc_path_for is None:
                    if a["status"] in (404, 405) and a["contentType"].startswith("text/plain"):
                        counts["router"] += 1
                        continue
                    problems += fail(where + ": no documented route has this method and path")
                    continue
                op = doc["paths"][doc_path_for][method]
                answer = op["responses"].get(str(a["status"]))
                if answer is None:
                    problems += fail("%s: %s %s documents no status %d: %s" % (
                        where, a["method"], doc_path_for, a["status"], a["body"][:300]))
                    continue
                media = a["contentType"].split(";")[0].strip()
                content = answer.get("content", {})
                if media not in content:
                    problems += fail("%s: content type %r, documented %s" % (
                        where, a["contentType"], sorted(content)))
                    continue
                covered.add((method, doc_path_for, a["status"]))
                counts["checked"] += 1
                if media != "application/json":
                    continue
                try:
                    body = json.loads(a["body"])
                except ValueError as e:
                    problems += fail("%s: body is not JSON (%s)" % (where, e))
                    continue
                key = (method, doc_path_for, str(a["status"]))
                if key not in validators:
                    validators[key] = validator_for(doc, content[media]["schema"])
                errors = sorted(validators[key].iter_errors(body), key=lambda e: list(e.path))
                for e in errors[:3]:
                    problems += fail("%s: at /%s: %s" % (
                        where, "/".join(str(p) for p in e.absolute_path), e.message[:300]))

    operations = sum(1 for p in doc["paths"].values() for m in p if m in METHODS)
    routes_hit = {(m, p) for m, p, _ in covered}
    missed = ["%s %s" % (m.upper(), p) for p, item in doc["paths"].items() for m in item
              if m in METHODS and (m, p) not in routes_hit]
    print("%d answers checked (%d route-and-status pairs, %d of %d routes), %d router answers, "
          "%d files" % (counts["checked"], len(covered), len(routes_hit), operations,
                        counts["router"], len(files)))
    if missed:
        print("routes no answer reached: " + ", ".join(missed))
    if counts["checked"] == 0:
        problems += fail("no answer to check in " + answers_dir + ": did the API tests run?")
    print("%d misfits" % problems)
    return 0 if problems == expected else 1


if __name__ == "__main__":
    # Answers may nest as deep as the server reads (10,000 levels): the JSON reader recurses,
    # so it runs with a recursion limit and a thread stack to match.
    sys.setrecursionlimit(100000)
    threading.stack_size(512 << 20)
    result = []
    worker = threading.Thread(target=lambda: result.append(main()))
    worker.start()
    worker.join()
    sys.exit(result[0] if result else 1)

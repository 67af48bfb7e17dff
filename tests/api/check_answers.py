"""Checks the answers the API tests received against the API description.

Usage: check_answers.py <openapi.json> <answers-dir> [--expect-misfits N]

Every line of <answers-dir>/*.jsonl is one exchange recorded by the API tests' HTTP client. An
answer to a documented route must have a status the route documents, the documented content
type, and a JSON body that fits the schema given for that status. Answers of the router itself
(pre-flights, 301, and 404 or 405 for paths or methods no route has) and HEAD answers are not
route answers and are only counted.

The document itself is checked too: every schema is a valid JSON Schema 2020-12 and every
$ref points into the document. Exits 1 on any misfit, or when no answer was checked at all;
with --expect-misfits N (the checker's own test) exits 0 exactly when N misfits were found.
"""

import collections
import json
import sys

import jsonschema

from api_description import (METHODS, Routes, exchanges, fail, is_router_answer, pointer,
                             run_deep, validator_for, where)


def walk_refs(node, at, out):
    if isinstance(node, dict):
        if isinstance(node.get("$ref"), str):
            out.append((at, node["$ref"]))
        for k, v in node.items():
            walk_refs(v, at + "/" + k, out)
    elif isinstance(node, list):
        for i, v in enumerate(node):
            walk_refs(v, at + "/" + str(i), out)


def check_document(doc):
    problems = 0
    refs = []
    walk_refs(doc, "#", refs)
    for at, ref in refs:
        if pointer(doc, ref) is None:
            problems += fail("%s: $ref %s points nowhere" % (at, ref))
    for name, schema in doc["components"]["schemas"].items():
        try:
            jsonschema.Draft202012Validator.check_schema(schema)
        except jsonschema.SchemaError as e:
            problems += fail("schema %s: %s" % (name, e.message))
    return problems


def main():
    doc_path, answers_dir = sys.argv[1], sys.argv[2]
    expected = int(sys.argv[4]) if len(sys.argv) == 5 and sys.argv[3] == "--expect-misfits" else 0
    with open(doc_path, encoding="utf-8") as f:
        doc = json.load(f)
    problems = check_document(doc)
    routes = Routes(doc)
    validators = {}
    counts = collections.Counter()
    covered = set()
    files = set()

    for file, lineno, a in exchanges(answers_dir):
        files.add(file)
        method = a["method"].lower()
        at = where(file, lineno, a)
        if is_router_answer(a):
            counts["router"] += 1
            continue
        doc_path_for = routes.match(method, a["target"])
        if doc_path_for is None:
            if a["status"] in (404, 405) and a["contentType"].startswith("text/plain"):
                counts["router"] += 1
                continue
            problems += fail(at + ": no documented route has this method and path")
            continue
        op = doc["paths"][doc_path_for][method]
        answer = op["responses"].get(str(a["status"]))
        if answer is None:
            problems += fail("%s: %s %s documents no status %d: %s" % (
                at, a["method"], doc_path_for, a["status"], a["body"][:300]))
            continue
        media = a["contentType"].split(";")[0].strip()
        content = answer.get("content", {})
        if media not in content:
            problems += fail("%s: content type %r, documented %s" % (
                at, a["contentType"], sorted(content)))
            continue
        covered.add((method, doc_path_for, a["status"]))
        counts["checked"] += 1
        if media != "application/json":
            continue
        try:
            body = json.loads(a["body"])
        except ValueError as e:
            problems += fail("%s: body is not JSON (%s)" % (at, e))
            continue
        key = (method, doc_path_for, str(a["status"]))
        if key not in validators:
            validators[key] = validator_for(doc, content[media]["schema"])
        errors = sorted(validators[key].iter_errors(body), key=lambda e: list(e.path))
        for e in errors[:3]:
            problems += fail("%s: at /%s: %s" % (
                at, "/".join(str(p) for p in e.absolute_path), e.message[:300]))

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
    run_deep(main)

"""Checks the request bodies the API tests sent against the API description.

Usage: check_requests.py <openapi.json> <answers-dir> [--expect-misfits N]

Every line of <answers-dir>/*.jsonl is one exchange recorded by the API tests' HTTP client (see
check_answers.py). For each request to a documented route that takes a body, the first JSON
value of the body (the server reads no further) is held against the route's request schema:

  - a body the route answered 2xx must fit it;
  - a body the route refused for its shape (400 with one of SHAPE_CODES) must not, unless the
    refusal is for something no schema says (BEYOND_SCHEMA below); those are counted by reason.

Bodies refused for their shape that are no JSON value at all are counted; an accepted one is a
misfit. Other answers (401, 404, 413, refusals of what the body means, ...) are not about the
body's shape and are only counted. Exits 1 on any misfit, or when no body was checked; with
--expect-misfits N (the checker's own test) exits 0 exactly when N misfits were found.
"""

import collections
import json
import sys

from api_description import (Routes, exchanges, fail, is_router_answer, pointer, run_deep,
                             validator_for, where)

# The codes a route answers with 400 when it cannot decode its body.
SHAPE_CODES = ("BAD_REQUEST", "AUTH_BAD_REQUEST")
MAX_DEPTH = 10000  # the deepest nesting the server reads
VALUE_COST = 16    # what the total text limit adds for every key and value


class NotJson(ValueError):
    pass


def no_constant(name):
    raise NotJson("%s is no JSON number" % name)


DECODER = json.JSONDecoder(parse_constant=no_constant)


def first_value(text):
    """The first JSON value of `text` as the server reads a body; NotJson when there is none."""
    text = text.lstrip(" \t\r\n")
    try:
        return DECODER.raw_decode(text)[0]
    except (ValueError, RecursionError) as e:
        raise NotJson(str(e)) from e


def walk(value):
    """(depth, key or None, value) for every value in `value`, keys included."""
    pending = [(1, None, value)]
    while pending:
        depth, key, v = pending.pop()
        yield depth, key, v
        if isinstance(v, dict):
            pending.extend((depth + 1, k, item) for k, item in v.items())
        elif isinstance(v, list):
            pending.extend((depth + 1, None, item) for item in v)


def property_names(doc):
    """The keys the document's schemas name, as written and folded as the server folds them."""
    names = set()
    for schema in doc["components"]["schemas"].values():
        names.update(schema.get("properties", {}))
    return names, {n.casefold() for n in names}


def body_schema(doc, schema):
    """The schema itself behind a $ref, for its extensions."""
    while "$ref" in schema:
        schema = pointer(doc, schema["$ref"])
    return schema


# Why a schema may fit a body the server refuses for its shape: rules of the server's reading
# that JSON Schema cannot state. Each takes the body, its request schema and the property names
# of the document (property_names); a rule gives True when the body breaks it.
def key_in_other_letters(body, schema, names):
    written, folded = names
    return any(k is not None and k not in written and k.casefold() in folded
               for _, k, _ in walk(body))


def text_over_byte_limit(body, schema, names):
    each = schema.get("x-max-text-bytes", schema.get("items", {}).get("x-max-text-bytes"))
    if each is None:
        return False
    total = 0
    for _, key, v in walk(body):
        sizes = [len(t.encode("utf-8")) for t in (key, v) if isinstance(t, str)]
        if any(n > each for n in sizes):
            return True
        total += sum(sizes) + VALUE_COST * (2 if key is not None else 1)
    limit = schema.get("x-max-total-text-bytes")
    return limit is not None and total > limit


def nested_too_deep(body, schema, names):
    return any(depth > MAX_DEPTH for depth, _, _ in walk(body))


def member_too_deep(body, schema, names):
    # A member whose schema bounds its nesting (x-max-depth), its keys matched ignoring case.
    if not isinstance(body, dict):
        return False
    for name, member in schema.get("properties", {}).items():
        limit = member.get("x-max-depth")
        if limit is None:
            continue
        for key, v in body.items():
            if key.lower() == name.lower() and any(
                    depth > limit for depth, _, item in walk(v) if isinstance(item, (dict, list))):
                return True
    return False


def number_beyond_doubles(body, schema, names):
    # Read as infinity here; the server refuses it outside a raw value (a template's config).
    return any(isinstance(v, float) and abs(v) == float("inf") for _, _, v in walk(body))


BEYOND_SCHEMA = [
    ("a key in other letters", key_in_other_letters),
    ("a text past the byte limit", text_over_byte_limit),
    ("nested past %d levels" % MAX_DEPTH, nested_too_deep),
    ("a member nested past its x-max-depth", member_too_deep),
    ("a number beyond the double range", number_beyond_doubles),
]


def shape_refusal(a):
    if a["status"] != 400:
        return False
    try:
        answer = json.loads(a["body"])
    except ValueError:
        return False
    # The login answers in an envelope of its own, with upper-case keys.
    return isinstance(answer, dict) and answer.get("code", answer.get("Code")) in SHAPE_CODES


def main():
    doc_path, answers_dir = sys.argv[1], sys.argv[2]
    expected = int(sys.argv[4]) if len(sys.argv) == 5 and sys.argv[3] == "--expect-misfits" else 0
    with open(doc_path, encoding="utf-8") as f:
        doc = json.load(f)
    routes = Routes(doc)
    names = property_names(doc)
    validators = {}
    counts = collections.Counter()
    problems = 0
    fitted, refused = set(), set()

    for file, lineno, a in exchanges(answers_dir):
        method = a["method"].lower()
        if is_router_answer(a):
            continue
        doc_path_for = routes.match(method, a["target"])
        if doc_path_for is None:
            continue
        op = doc["paths"][doc_path_for][method]
        if "requestBody" not in op:
            continue
        accepted = 200 <= a["status"] < 300
        if not accepted and not shape_refusal(a):
            counts["answers not about the body's shape"] += 1
            continue
        at = where(file, lineno, a)
        key = (method, doc_path_for)
        schema = op["requestBody"]["content"]["application/json"]["schema"]
        try:
            body = first_value(a.get("requestBody", ""))
        except NotJson as e:
            if accepted:
                problems += fail("%s: accepted a body that is no JSON value (%s)" % (at, e))
            else:
                counts["refused, no JSON value"] += 1
            continue
        if key not in validators:
            validators[key] = validator_for(doc, schema)
        errors = sorted(validators[key].iter_errors(body), key=lambda e: list(e.path))
        if accepted:
            fitted.add(key)
            counts["accepted"] += 1
            for e in errors[:3]:
                problems += fail("%s: accepted, but at /%s: %s; body %s" % (
                    at, "/".join(str(p) for p in e.absolute_path), e.message[:300],
                    a["requestBody"][:200]))
            continue
        if errors:
            refused.add(key)
            counts["refused, do not fit"] += 1
            continue
        reason = next((name for name, rule in BEYOND_SCHEMA
                       if rule(body, body_schema(doc, schema), names)), None)
        if reason is None:
            problems += fail("%s: refused for its shape, but fits the request schema: %s" % (
                at, a["requestBody"][:300]))
        else:
            counts["refused beyond a schema: " + reason] += 1

    with_body = [(m, p) for p, item in doc["paths"].items()
                 for m, op in item.items() if isinstance(op, dict) and "requestBody" in op]
    print("request bodies: " + ", ".join("%d %s" % (n, what) for what, n in sorted(counts.items())))
    print("%d of %d routes with a body had an accepted body checked, %d a refused one" % (
        len(fitted), len(with_body), len(refused)))
    missed = ["%s %s" % (m.upper(), p) for m, p in with_body if (m, p) not in fitted]
    if missed:
        print("routes no accepted body reached: " + ", ".join(missed))
    if counts["accepted"] == 0:
        problems += fail("no request body to check in " + answers_dir + ": did the API tests run?")
    print("%d misfits" % problems)
    return 0 if problems == expected else 1


if __name__ == "__main__":
    run_deep(main)

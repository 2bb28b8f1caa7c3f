#!/usr/bin/env python3
"""The /JSON and /SARIF outputs of real runs, checked by real validators.

check_outputs.py --tool OSKARAN --source DIR --work DIR --multitool PATH CASE

CASE is one of:
  schema           the findings schema: well-formed, in step with the
                   sources, and rejecting what the writer never writes
  sarif-validator  the SARIF checks catch a broken log, for the right rule
  run-errors       runs that end early: a folder that is not there, an
                   output that cannot be opened
  examples         a run over examples/
  baseline         examples/ against a baseline of its own run, edited
  boyum            a run over ../shared/corpus/boyum
  rpt-samples/N    a run over ../shared/corpus/rpt-samples/N
  rpt-samples-tree a run over ../shared/corpus/rpt-samples with /RECURSE:
                   one where-used table for every sample
  wider/groups     a run over ../shared/corpus/wider/groups: group names in
                   the designers' languages

A run's JSON document must match the findings schema; its SARIF log must
match the SARIF 2.1.0 schema that ships with the Multitool and pass the
Multitool's validate command, with the GitHub rules, without an error or a
warning;
the counts and the unplaced fields must be those of the run log.

Exit status 77 (skipped): the corpus, the Multitool or jsonschema is
missing, outside CI. With CI=true each of them is a failure.
"""

import argparse
import copy
import csv
import json
import os
import re
import shutil
import subprocess
import sys
from collections import Counter, defaultdict

SKIP = 77
IN_CI = os.environ.get("CI") == "true"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def unavailable(what):
    if IN_CI:
        raise Failure(what + " (CI=true: a failure, not a skip)")
    print("SKIPPED: " + what)
    sys.exit(SKIP)


def jsonschema_module():
    try:
        import jsonschema
    except ImportError:
        unavailable("python3-jsonschema is missing for " + sys.executable + ": run scripts/install-deps")
    check(hasattr(jsonschema, "Draft202012Validator"), "jsonschema " + jsonschema_version() + " has no draft 2020-12")
    return jsonschema


def jsonschema_version():
    try:
        from importlib.metadata import version
        return version("jsonschema")
    except Exception:
        return "(unknown version)"


def load_json(path):
    # Strict UTF-8: the writers promise it.
    with open(path, "rb") as f:
        return json.loads(f.read().decode("utf-8"))


def findings_validator(args, name="findings-2.schema.json"):
    jsonschema = jsonschema_module()
    schema = load_json(os.path.join(args.source, "schemas", name))
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)  # no format checker: formats are not checked


def without_where_used(document):
    """The document as version 1 was first written: whereUsed taken out."""
    old = copy.deepcopy(document)
    for file in old["files"]:
        for report in file["reports"]:
            report.pop("whereUsed", None)
    return old


USED_HEADER = ["database", "table location", "table name", "alias", "table kind", "column", "report file", "report",
               "use", "context", "chain"]


def check_used_csv(path, document):
    """The /USED: CSV: parsed by Python's csv module, CR LF rows, the header
    first; every use of the JSON is a row of its file and report, every
    failed file has its "not read" row, no cell a spreadsheet would take
    for a formula."""
    with open(path, "rb") as f:
        raw = f.read()
    check(raw.startswith((",".join(USED_HEADER) + "\r\n").encode()), "the CSV's header row: %r" % raw[:120])
    check(b"\n" not in raw.replace(b"\r\n", b""), "a CSV row ended by a bare LF")
    # A file name keeps its bytes, as the JSON's path does (\\udcXX).
    with open(path, newline="", encoding="utf-8", errors="surrogateescape") as f:
        rows = list(csv.reader(f))
    check(rows[0] == USED_HEADER, "header %r" % rows[0])
    rows = [dict(zip(USED_HEADER, row)) for row in rows[1:]]
    check(all(len(r) == len(USED_HEADER) for r in rows), "a CSV row without its 11 cells")
    for r in rows:
        for cell in r.values():
            check(not cell or cell[0] not in "=+-@\t\r", "a cell a spreadsheet would run: %r" % cell)
    got = Counter((r["report file"], r["report"], r["alias"], r["column"], r["use"], r["context"], r["chain"])
                  for r in rows)
    expected = Counter()
    def neutral(text):
        return "'" + text if text and text[0] in "=+-@\t\r" else text
    for file in document["files"]:
        if file["outcome"] == "failed":
            check(any(r["report file"] == file["path"] and r["use"] == "not read" and
                      r["context"] == file["error"]["kind"] for r in rows),
                  "%s failed and has no \"not read\" row" % file["path"])
        for report in file["reports"]:
            used = report.get("whereUsed")
            if not used:
                continue
            for u in used["uses"]:
                expected[(file["path"], report["name"] if report["subreport"] else "", neutral(u["alias"]),
                          neutral(u["column"]), u["use"], neutral(u["context"]), neutral(u["chain"]))] += 1
    missing = expected - got
    check(not missing, "uses of the JSON missing from the CSV: %r" % sorted(missing)[:5])
    # A spreadsheet reads it too, where one is installed (none is
    # installed for this check).
    office = shutil.which("libreoffice") or shutil.which("soffice")
    if office:
        out_dir = os.path.join(os.path.dirname(path), "office")
        done = subprocess.run([office, "--headless", "--convert-to", "ods", "--outdir", out_dir, path],
                              capture_output=True, timeout=300)
        converted = os.path.join(out_dir, os.path.splitext(os.path.basename(path))[0] + ".ods")
        check(done.returncode == 0 and os.path.isfile(converted),
              "libreoffice could not convert the CSV: " + done.stderr.decode("utf-8", "replace"))
    return rows


def schema_errors(validator, document):
    errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
    return ["/".join(str(p) for p in e.absolute_path) + ": " + e.message[:300] for e in errors]


def multitool_binary(args):
    if not os.path.isfile(args.multitool) or not os.access(args.multitool, os.X_OK):
        unavailable("the SARIF Multitool is missing at " + args.multitool + ": run scripts/install-deps")
    return args.multitool


def sarif_schema_validator(args):
    jsonschema = jsonschema_module()
    schema = load_json(os.path.join(os.path.dirname(multitool_binary(args)), "sarif-2.1.0.json"))
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    return cls(schema)


def multitool_validate(args, sarif_path):
    """The Multitool's findings on a log: (errors, warnings) as texts."""
    out_path = sarif_path + ".validation.sarif"
    env = dict(os.environ, DOTNET_SYSTEM_GLOBALIZATION_INVARIANT="1", DOTNET_CLI_TELEMETRY_OPTOUT="1")
    command = [multitool_binary(args), "validate", "--rule-kind", "Sarif;Gh",
               "--config", os.path.join(args.source, "tests", "outputs", "multitool.xml"),
               "--threads", "2", "--log", "ForceOverwrite", "--output", out_path, sarif_path]
    done = subprocess.run(command, capture_output=True, env=env)
    text = done.stdout.decode("utf-8", "replace") + done.stderr.decode("utf-8", "replace")
    check(done.returncode == 0, "the Multitool exited with %d:\n%s" % (done.returncode, text))
    check(os.path.isfile(out_path), "the Multitool wrote no output:\n" + text)
    run = load_json(out_path)["runs"][0]
    errors, warnings = [], []

    def sort(level, line):
        (errors if level == "error" else warnings if level == "warning" else []).append(line)

    for result in run.get("results", []):
        message = result.get("message", {})
        where = message.get("text") or ", ".join(message.get("arguments", []))
        sort(result.get("level", "warning"), result.get("ruleId", "?") + ": " + where)
    for invocation in run.get("invocations", []):
        check(invocation.get("executionSuccessful") is True, "the Multitool's run failed:\n" + text)
        for key in ("toolExecutionNotifications", "toolConfigurationNotifications"):
            for note in invocation.get(key, []):
                rule = note.get("descriptor", {}).get("id", "?")
                if rule != "WRN999.RuleExplicitlyDisabled":  # tests/outputs/multitool.xml
                    sort(note.get("level", "warning"), rule + ": " + note.get("message", {}).get("text", ""))
    return errors, warnings


# --- The run log (Windows-1252 bytes) ---

def narrow(text):
    """A JSON text as the run log writes it: Windows-1252, '?' for what it
    cannot hold, control characters in caret notation."""
    out = bytearray()
    for byte in text.encode("cp1252", "replace"):
        if byte < 0x20 or byte == 0x7F:
            out += b"^" + (b"~" if byte == 0x1E else bytes([byte ^ 0x40]))
        else:
            out += b"^^" if byte == 0x5E else bytes([byte])
    return bytes(out)


def log_figure(log, label):
    found = re.findall(rb"^" + re.escape(label) + rb" *= (\d+)\r?$", log, re.M)
    check(len(found) == 1, "the run log has %d lines %r" % (len(found), label))
    return int(found[0])


def log_unplaced(log):
    """(file, report, key, context) of every unplaced-field line."""
    lines = Counter()
    file = report = None
    for line in log.split(b"\n"):
        line = line.rstrip(b"\r")
        if m := re.fullmatch(rb"- (.*)", line):
            file, report = m.group(1), None
        elif m := re.fullmatch(rb"   \* (.*) : ( OK )?", line):
            report = m.group(1)
        elif m := re.fullmatch(rb'     \[ERREUR\] "(.*)" non plac\xe9e\. \[(.*)\]', line):
            check(file is not None and report is not None, "an unplaced-field line outside a report: %r" % line)
            lines[(file, report, m.group(1), m.group(2))] += 1
    return lines


def report_name(report):
    return report["name"] if report["subreport"] else "mainReport"


def where_used(document):
    """Database field key -> [(file, report)] of every report referencing it."""
    table = defaultdict(list)
    for file in document["files"]:
        for report in file["reports"]:
            for referenced in report["referenced"]:
                table[referenced["key"]].append((file["path"], report_name(report)))
    return table


# --- One run ---

def run_tool(args, folder, name, options=()):
    work = os.path.join(args.work, name.replace("/", "_"))
    os.makedirs(work, exist_ok=True)
    paths = {ext: os.path.join(work, "run." + ext) for ext in ("log", "json", "sarif", "csv")}
    for path in paths.values():
        if os.path.exists(path):
            os.remove(path)
    # From the source folder, so that the report files' paths stay relative.
    command = [args.tool, "/DIR:" + folder, "/OUT:" + paths["log"], "/JSON:" + paths["json"],
               "/SARIF:" + paths["sarif"], "/USED:" + paths["csv"], *options]
    done = subprocess.run(command, cwd=args.source, capture_output=True)
    return done, paths


def check_baseline(args):
    """examples/ against a baseline of its own run with one unplaced field
    taken out and one of a file that is gone put in: one new finding, one
    absent, the rest unchanged, in both outputs."""
    done, paths = run_tool(args, "examples", "baseline-first")
    check(done.returncode == 0, "the first run exited with %d" % done.returncode)
    baseline = load_json(paths["json"])
    taken = None
    for file in baseline["files"]:
        for report in file["reports"]:
            if report["unplaced"] and taken is None:
                taken = (file["path"], report["unplaced"].pop(0)["key"])
    check(taken is not None, "examples/ has no unplaced field")
    baseline["files"].append({"path": "gone.rpt", "readFrom": "dump", "outcome": "checked", "unplacedFields": 1,
                              "reports": [{"name": "", "subreport": False, "checked": True,
                                           "unplaced": [{"key": "T.GONE", "context": {"source": "recordSelection",
                                                                                     "label": "x"}}],
                                           "referenced": [], "placed": []}]})
    path = os.path.join(args.work, "baseline.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(baseline, f)
    document, sarif = check_run(args, "examples", "baseline", ["/BASELINE:" + path])
    states = Counter(field["baselineState"] for file in document["files"] for report in file["reports"]
                     for field in report["unplaced"])
    check(states["new"] == 1 and document["baseline"]["new"] == 1, "new findings: %r" % states)
    check(document["baseline"]["absent"] == [{"path": "gone.rpt", "report": "", "key": "T.GONE"}],
          "absent: %r" % document["baseline"]["absent"])
    sarif_states = Counter(r["baselineState"] for r in sarif["runs"][0]["results"])
    check(sarif_states["new"] == 1 and sarif_states["absent"] == 1 and
          sarif_states["unchanged"] == document["baseline"]["unchanged"], "SARIF states: %r" % sarif_states)


def check_run(args, folder, name, options=()):
    if not os.path.isdir(os.path.join(args.source, folder)):
        unavailable(folder + " is absent (relative to " + args.source + ")")
    findings = findings_validator(args)
    sarif_schema = sarif_schema_validator(args)

    done, paths = run_tool(args, folder, name, options)
    check(done.returncode == 0,
          "the run exited with %d:\n%s" % (done.returncode, done.stderr.decode("utf-8", "replace")))
    with open(paths["log"], "rb") as f:
        log = f.read()
    document = load_json(paths["json"])
    sarif = load_json(paths["sarif"])

    # The validators.
    problems = schema_errors(findings, document)
    check(not problems, "the JSON document does not match the findings schema:\n" + "\n".join(problems[:20]))
    problems = schema_errors(findings_validator(args, "findings-1.schema.json"), without_where_used(document))
    check(not problems, "without whereUsed, the JSON document is not one of version 1:\n" + "\n".join(problems[:20]))
    used_rows = check_used_csv(paths["csv"], document)
    problems = schema_errors(sarif_schema, sarif)
    check(not problems, "the SARIF log does not match the SARIF 2.1.0 schema:\n" + "\n".join(problems[:20]))
    errors, warnings = multitool_validate(args, paths["sarif"])
    check(not errors, "the Multitool rejects the SARIF log:\n" + "\n".join(errors[:20]))
    check(not warnings, "the Multitool warns about the SARIF log:\n" + "\n".join(sorted(set(warnings))[:20]))

    # The counts: the log's figures, the JSON totals and the SARIF results.
    unplaced = log_figure(log, b"Zones non plac\xe9es")
    processing = log_figure(log, b"Erreur de traitement")
    # Against a baseline, the findings it has and this run has not are
    # results too, absent ones.
    results = [r for r in sarif["runs"][0]["results"] if r.get("baselineState") != "absent"]
    rules = Counter(r["ruleId"] for r in results)
    check(len(results) == unplaced + processing,
          "%d SARIF results for %d unplaced fields and %d processing errors" % (len(results), unplaced, processing))
    check(rules["OSK001"] == unplaced, "%d OSK001 results for %d unplaced fields" % (rules["OSK001"], unplaced))
    check(rules["OSK002"] + rules["OSK003"] == processing,
          "%d OSK002/OSK003 results for %d processing errors" % (rules["OSK002"] + rules["OSK003"], processing))
    totals = document["totals"]
    check((totals["unplacedFields"], totals["processingErrors"]) == (unplaced, processing),
          "JSON totals %r, run log %d unplaced and %d errors" % (totals, unplaced, processing))
    check(document["exitStatus"] == done.returncode,
          "exitStatus %r, exit %d" % (document["exitStatus"], done.returncode))
    failed = [f for f in document["files"] if f["outcome"] == "failed"]
    check(rules["OSK002"] == len(failed), "%d OSK002 results for %d failed files" % (rules["OSK002"], len(failed)))

    # The unplaced fields: the JSON's are the log's lines, one for one.
    from_log = log_unplaced(log)
    from_json = Counter()
    for file in document["files"]:
        for report in file["reports"]:
            for entry in report["unplaced"]:
                key = (narrow(file["path"]), narrow(report_name(report)), narrow(entry["key"]),
                       narrow(entry["context"]["label"]))
                from_json[key] += 1
    check(sum(from_log.values()) == unplaced, "%d unplaced lines, %d counted" % (sum(from_log.values()), unplaced))
    check(from_log == from_json, "unplaced fields: only in the log %r, only in the JSON %r" %
          (sorted(from_log - from_json)[:5], sorted(from_json - from_log)[:5]))

    # Each report's unplaced fields are its references not placed, with
    # the context met first.
    for file in document["files"]:
        for report in file["reports"]:
            if not report["checked"]:
                continue
            placed = set(report["placed"])
            first = {r["key"]: r["contexts"][0] for r in report["referenced"]}
            expected = [k for k in first if k not in placed] if placed else []
            got = [u["key"] for u in report["unplaced"]]
            where = file["path"] + " / " + report_name(report)
            check(sorted(got) == sorted(expected), "%s: unplaced %r, references not placed %r" % (where, got, expected))
            for entry in report["unplaced"]:
                check(entry["context"] == first[entry["key"]],
                      "%s: %s unplaced in %r, met first in %r" %
                      (where, entry["key"], entry["context"], first[entry["key"]]))

    # The where-used table against the log: each unplaced line's field is
    # referenced by that file's report.
    table = where_used(document)
    narrowed = defaultdict(set)
    for key, uses in table.items():
        narrowed[narrow(key)].update((narrow(f), narrow(r)) for f, r in uses)
    for (file, report, key, _context) in from_log:
        check((file, report) in narrowed.get(key, ()), "%r: %r not in the where-used table for %r / %r" %
              (name, key, file, report))
    widest = sorted(table.items(), key=lambda item: (-len(item[1]), item[0]))[:3]
    for key, uses in widest:
        print("where used: %s -> %s" % (key, ", ".join("%s/%s" % use for use in uses[:4]) +
                                        (" ..." if len(uses) > 4 else "")))
    print("%s: %d files, %d unplaced fields, %d processing errors, %d SARIF results, %d keys referenced, "
          "%d CSV rows of uses" % (name, len(document["files"]), unplaced, processing, len(results), len(table),
                                   len(used_rows)))
    return document, sarif


# --- The schema itself ---

def source_strings(path, pattern):
    with open(path, encoding="utf-8") as f:
        return re.findall(pattern, f.read())


def check_schema(args):
    validator = findings_validator(args)
    schema = validator.schema
    defs = schema["$defs"]

    # In step with the sources.
    kinds = source_strings(os.path.join(args.source, "src", "engine", "error.h"),
                           r'case ErrorKind::k\w+: return "([^"]+)";')
    check(kinds and defs["errorKind"]["enum"] == kinds,
          "error kinds: schema %r, source %r" % (defs["errorKind"]["enum"], kinds))
    sources = source_strings(os.path.join(args.source, "src", "audit", "listener.h"),
                             r'case Source::k\w+: return "([^"]+)";')
    enum = defs["context"]["properties"]["source"]["enum"]
    check(sources and enum == sources, "sources: schema %r, source %r" % (enum, sources))
    numbers = [int(n) for n in source_strings(os.path.join(args.source, "src", "audit", "listener.h"),
                                              r"\n  k\w+ = (\d+),")]
    # Error 0 ends the run before any output opens; error 4 is a file's.
    expected = sorted(set(numbers) - {0, 4})
    check(defs["runError"]["properties"]["number"]["enum"] == expected,
          "error numbers: schema %r, source %r" % (defs["runError"]["properties"]["number"]["enum"], expected))

    # A run's document to break, one way at a time.
    if not os.path.isdir(os.path.join(args.source, "examples")):
        raise Failure("examples/ is absent")
    done, paths = run_tool(args, "examples", "schema")
    check(done.returncode == 0, "the run over examples/ exited with %d" % done.returncode)
    document = load_json(paths["json"])
    check(not schema_errors(validator, document), "the run's document does not match the schema")
    files = document["files"]
    failed = next(i for i, f in enumerate(files) if f["outcome"] == "failed")
    checked = next(i for i, f in enumerate(files)
                   if f["outcome"] == "checked" and any(r["unplaced"] for r in f["reports"]))
    report = next(i for i, r in enumerate(files[checked]["reports"]) if r["unplaced"])

    def unplaced_context(d):
        return d["files"][checked]["reports"][report]["unplaced"][0]["context"]

    def set_(path, value):
        def change(d):
            target = d
            for step in path[:-1]:
                target = target[step]
            target[path[-1]] = value
        return change

    def delete(path):
        def change(d):
            target = d
            for step in path[:-1]:
                target = target[step]
            del target[path[-1]]
        return change

    def record_selection_with_name(d):
        unplaced_context(d).clear()
        unplaced_context(d).update({"source": "recordSelection", "name": "x", "label": "report.RecordSelectionFormula"})

    # (change, the path of the one error, the keyword that fails)
    cases = [
        (set_(["extra"], 1), "", "additionalProperties"),
        (set_(["version"], 2), "version", "const"),
        (set_(["files", checked, "outcome"], "skipped"), "files/%d/outcome" % checked, "enum"),
        (set_(["files", checked, "readFrom"], "network"), "files/%d/readFrom" % checked, "enum"),
        (set_(["totals", "unplacedFields"], -1), "totals/unplacedFields", "minimum"),
        (set_(["exitStatus"], 1.5), "exitStatus", "type"),
        (delete(["files", failed, "error"]), "files/%d" % failed, "required"),
        (set_(["files", failed, "error", "kind"], "exploded"), "files/%d/error/kind" % failed, "enum"),
        (set_(["files", checked, "error"], {"number": 4, "kind": "I/O", "reason": ""}), "files/%d" % checked, "not"),
        (set_(["files", checked, "reports", report, "name"], "x"),
         "files/%d/reports/%d/name" % (checked, report), "const"),
        (set_(["files", checked, "reports", report, "checked"], False),
         "files/%d/reports/%d/checked" % (checked, report), "const"),
        (record_selection_with_name, "files/%d/reports/%d/unplaced/0/context" % (checked, report), "not"),
        (set_(["errors"], [{"number": 14, "message": "[SERROR] FindFileNext : code=5.", "systemCode": 5}]), "errors/0",
         "required"),
        (set_(["errors"], [{"number": 4, "message": "[SERROR] {processing report}"}]), "errors/0/number", "enum"),
        (set_(["run", "time"], "18/12/2026"), "run/time", "pattern"),
    ]
    for change, path, keyword in cases:
        broken = copy.deepcopy(document)
        change(broken)
        errors = list(validator.iter_errors(broken))
        got = [("/".join(str(p) for p in e.absolute_path), e.validator) for e in errors]
        check(got == [(path, keyword)], "expected one %s error at %r, got %r" % (keyword, path, got))
    print("schema: in step with the sources; %d broken documents rejected for the expected reason" % len(cases))


def check_sarif_validator(args):
    """The SARIF checks find what GitHub and the schema refuse: a result
    without a location, a level SARIF does not know."""
    if not os.path.isdir(os.path.join(args.source, "examples")):
        raise Failure("examples/ is absent")
    sarif_schema = sarif_schema_validator(args)
    done, paths = run_tool(args, "examples", "sarif-validator")
    check(done.returncode == 0, "the run over examples/ exited with %d" % done.returncode)
    log = load_json(paths["sarif"])
    check(len(log["runs"][0]["results"]) >= 2, "the run over examples/ gave fewer than two results")

    no_location = copy.deepcopy(log)
    del no_location["runs"][0]["results"][0]["locations"]
    broken_path = paths["sarif"] + ".no-location.sarif"
    with open(broken_path, "w", encoding="utf-8") as f:
        json.dump(no_location, f, indent=2)
    errors, _ = multitool_validate(args, broken_path)
    rules = sorted(e.split(":")[0] for e in errors)
    # GitHub's rules on a result's locations, once each, and nothing else.
    check(rules == ["GH1015", "GH1017", "GH2012"], "a result without locations: %r" % errors)
    check(all("runs[0].results[0]" in e for e in errors), "errors about another place: %r" % errors)

    bad_level = copy.deepcopy(log)
    bad_level["runs"][0]["results"][1]["level"] = "fatal"
    got = [("/".join(str(p) for p in e.absolute_path), e.validator) for e in sarif_schema.iter_errors(bad_level)]
    check(got == [("runs/0/results/1/level", "enum")], "a result of level 'fatal': %r" % got)
    print("sarif-validator: a result without locations fails GH1015, GH1017, GH2012; an unknown level fails the schema")


def check_run_errors(args):
    findings = findings_validator(args)
    sarif_schema = sarif_schema_validator(args)

    # A folder that is not there: error 15, fatal; the folder is the
    # SARIF artifact, as a relative URI.
    absent = "tests/outputs/absent-folder"
    check(not os.path.exists(os.path.join(args.source, absent)), absent + " exists")
    done, paths = run_tool(args, absent, "absent-folder")
    check(done.returncode == 15, "a folder not there: exit %d" % done.returncode)
    document = load_json(paths["json"])
    problems = schema_errors(findings, document)
    check(not problems, "the JSON document does not match the findings schema:\n" + "\n".join(problems))
    expected = [{"number": 15, "message": "[SERROR] FindFirstFile : code=3.", "systemCode": 3,
                 "searched": absent + "/*.rpt"}]
    check(document["errors"] == expected, "errors %r" % document["errors"])
    check((document["files"], document["exitStatus"]) == ([], 15), "files and exitStatus %r" % document)
    sarif = load_json(paths["sarif"])
    problems = schema_errors(sarif_schema, sarif)
    check(not problems, "the SARIF log does not match the SARIF 2.1.0 schema:\n" + "\n".join(problems))
    errors, _ = multitool_validate(args, paths["sarif"])
    check(not errors, "the Multitool rejects the SARIF log:\n" + "\n".join(errors))
    results = sarif["runs"][0]["results"]
    check(len(results) == 1, "%d results" % len(results))
    result = results[0]
    check(result["ruleId"] == "OSK003", "rule %r" % result["ruleId"])
    text = "The search of " + absent + "/*.rpt could not begin (FindFirstFile, system code 3)."
    check(result["message"]["text"] == text, "message %r" % result["message"]["text"])
    uri = result["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]
    check(uri == absent + "/", "artifact %r" % uri)
    invocation = sarif["runs"][0]["invocations"][0]
    check((invocation["exitCode"], invocation["executionSuccessful"]) == (15, False), "invocation %r" % invocation)

    # An output that cannot be opened: error 5 in the JSON document, which
    # ends before the run begins.
    work = os.path.join(args.work, "output-not-opened")
    os.makedirs(work, exist_ok=True)
    json_path = os.path.join(work, "run.json")
    sarif_path = os.path.join(work, "no-such-folder", "run.sarif")
    command = [args.tool, "/DIR:examples", "/OUT:" + os.path.join(work, "run.log"), "/JSON:" + json_path,
               "/SARIF:" + sarif_path]
    done = subprocess.run(command, cwd=args.source, capture_output=True)
    check(done.returncode == 5, "an output that cannot be opened: exit %d" % done.returncode)
    document = load_json(json_path)
    problems = schema_errors(findings, document)
    check(not problems, "the JSON document does not match the findings schema:\n" + "\n".join(problems))
    check((document["run"]["commandLine"], document["run"]["time"]) == (None, None), "run %r" % document["run"])
    check(document["errors"] == [{"number": 5, "message": "[SERROR] code=5.", "file": sarif_path}],
          "errors %r" % document["errors"])
    check((document["files"], document["exitStatus"]) == ([], 5), "files and exitStatus %r" % document)
    print("run-errors: a folder not there and an output not opened give valid documents and logs")


def check_names(args):
    """Names that are no plain UTF-8 on POSIX: a backslash, bytes that are
    not UTF-8 in two orders, an accent. Each file keeps its own JSON path
    (its bytes, invalid ones as lone surrogates), SARIF URI and
    fingerprint; a baseline of the run finds every finding unchanged."""
    source = os.path.join(args.source, "examples", "Livraisons.rpt")
    if not os.path.isfile(source):
        unavailable(source + " is absent")
    folder = os.path.join(args.work, "names-reports")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    names = [b"back\\slash.rpt", b"bad\xff\xfe.rpt", b"bad\xfe\xff.rpt", "\u00e9t\u00e9.rpt".encode("utf-8")]
    for name in names:
        shutil.copyfile(source, os.path.join(os.fsencode(folder), name))
    document, sarif = check_run(args, folder, "names")
    paths = [os.fsencode(f["path"]) for f in document["files"]]
    check(sorted(paths) == sorted(names), "JSON paths %r for %r" % (paths, names))
    with open(os.path.join(args.work, "names", "run.json"), "rb") as f:
        text = f.read()
    check(b'"bad\\udcff\\udcfe.rpt"' in text and b'"back\\\\slash.rpt"' in text,
          "the JSON does not write the names as expected")
    uris = Counter()
    prints = Counter()
    for result in sarif["runs"][0]["results"]:
        uri = result["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]
        uris[uri.rsplit("/", 1)[-1]] += 1
        prints[result["partialFingerprints"]["unplacedField/v1"]] += 1
    expected = {"back%5Cslash.rpt", "bad%FF%FE.rpt", "bad%FE%FF.rpt", "%C3%A9t%C3%A9.rpt"}
    check(set(uris) == expected and len(set(uris.values())) == 1, "SARIF URIs %r" % uris)
    check(len(prints) == sum(uris.values()), "%d fingerprints for %d results" % (len(prints), sum(uris.values())))
    baseline = os.path.join(args.work, "names", "run.json")
    again, _ = check_run(args, folder, "names-again", ["/BASELINE:" + baseline])
    check(again["baseline"]["new"] == 0 and again["baseline"]["absent"] == [] and
          again["baseline"]["unchanged"] == sum(uris.values()), "against its own baseline: %r" % again["baseline"])
    print("names: %d files, each its own path, URI and fingerprints" % len(names))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--multitool", required=True)
    parser.add_argument("case")
    args = parser.parse_args()
    args.source = os.path.abspath(args.source)
    args.work = os.path.abspath(args.work)
    try:
        if args.case == "schema":
            check_schema(args)
        elif args.case == "sarif-validator":
            check_sarif_validator(args)
        elif args.case == "run-errors":
            check_run_errors(args)
        elif args.case == "examples":
            check_run(args, "examples", "examples")
        elif args.case == "baseline":
            check_baseline(args)
        elif args.case == "names":
            check_names(args)
        elif args.case == "boyum":
            check_run(args, "../shared/corpus/boyum", "boyum")
        elif args.case == "rpt-samples":
            # Registered when CMake found no corpus folder to name.
            if not os.path.isdir(os.path.join(args.source, "../shared/corpus/rpt-samples")):
                unavailable("../shared/corpus/rpt-samples is absent (relative to " + args.source + ")")
            raise Failure("../shared/corpus/rpt-samples appeared after configuring: run cmake again")
        elif args.case == "rpt-samples-tree":
            check_run(args, "../shared/corpus/rpt-samples", args.case, ["/RECURSE"])
        elif args.case == "wider/groups":
            check_run(args, "../shared/corpus/wider/groups", args.case)
        elif args.case.startswith("rpt-samples/"):
            check_run(args, "../shared/corpus/" + args.case, args.case)
        else:
            raise Failure("unknown case " + args.case)
    except Failure as failure:
        print("FAILED: " + str(failure))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

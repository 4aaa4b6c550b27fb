"""The case runner of the test bed's Python groups: a group registers its cases, picks them by
the names on its command line and runs them in order. Each case prints one line,
"PASS name (1.2 s)" or "FAIL name (1.2 s): why", and the run closes with "N passed, M failed",
which the CI log is read by; the exit status is 0 only when at least one case ran and none
failed, so that a selection that matches nothing does not pass.

    cases = Cases()

    @cases.case
    def board_answers():
        check(answer() == b"ok", "no answer")

    @cases.case(pending="the loader's retry on a stall")
    def stalled_block_is_sent_again():
        ...

    sys.exit(run(cases.select(*parse_selection(argv)), results="group.json"))

A pending case waits for behaviour that has not landed: it runs only when named or with
--pending, so a run never counts it as passing."""
import json
import os
import time
import traceback


class Failure(Exception):
    """A check that did not hold: its message says all, so no traceback is printed for it."""


def check(condition, message):
    if not condition:
        raise Failure(message)


class Case:
    def __init__(self, fn, name, pending, attributes):
        self.fn, self.name, self.pending = fn, name, pending
        self.attributes = attributes


class Cases:
    """A group's cases in the order they were registered."""

    def __init__(self):
        self.registered = []

    def case(self, fn=None, *, name=None, pending=None, **attributes):
        """Registers `fn` as @cases.case or @cases.case(pending=..., name=..., any=attribute);
        `pending` names what the case waits for."""
        def register(fn):
            self.registered.append(Case(fn, name or fn.__name__, pending, attributes))
            return fn
        return register(fn) if fn else register

    def select(self, names=(), pending=False, where=lambda case: True):
        """The cases named, in registration order; with no names, the pending ones or the
        others as `pending` says. `where` leaves out what this run cannot do."""
        if not pending:
            for case in self.registered:
                if case.pending and case.name not in names:
                    print("PENDING %s: waits for %s" % (case.name, case.pending))
        chosen = []
        for case in filter(where, self.registered):
            if names and case.name not in names:
                continue
            if not names and bool(case.pending) != pending:
                continue
            chosen.append(case)
        return chosen


def parse_selection(args):
    """(case names, whether --pending was given) from a command line's remaining words."""
    return [a for a in args if not a.startswith("--")], "--pending" in args


def run(cases, args=(), on_failure=None, results=None):
    """Runs each case with `args` and returns the exit status. `on_failure(case, error)` runs
    after a failed case's line (to print what the group knows, or to mark its bed dirty).
    `results` names the file written into $KOLBIX_VM_RESULTS: a .json file gets one record per
    case, any other the lines printed."""
    records, lines = [], []
    for case in cases:
        record = run_case(case, args, on_failure)
        records.append(record)
        lines.append(result_line(record))
    passed = sum(r["status"] == "PASS" for r in records)
    closing = "%d passed, %d failed" % (passed, len(records) - passed)
    print(closing)
    write_results(results, records, lines + [closing])
    return 0 if passed == len(records) and passed > 0 else 1


def run_case(case, args, on_failure):
    start = time.monotonic()
    error = None
    try:
        case.fn(*args)
        status, why = "PASS", ""
    except Exception as e:  # a case that breaks is a failed case, not a broken run
        error = e
        status, why = "FAIL", str(e) if isinstance(e, Failure) else traceback.format_exc()
    record = {"case": case.name, "status": status, "seconds": round(time.monotonic() - start, 2),
              "why": why}
    print(result_line(record), flush=True)
    if error is not None and on_failure:
        on_failure(case, error)
    return record


def result_line(record):
    why = record["why"]
    return "%s %s (%.1f s)%s" % (record["status"], record["case"], record["seconds"],
                                 (": " + why) if why else "")


def write_results(name, records, lines):
    folder = os.environ.get("KOLBIX_VM_RESULTS")
    if not (name and folder):
        return
    with open(os.path.join(folder, name), "w") as f:
        if name.endswith(".json"):
            json.dump(records, f, indent=1)
        else:
            f.write("\n".join(lines) + "\n")


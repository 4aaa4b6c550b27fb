"""The case runner's choices that a group relies on without looking: which cases a command line
picks, and when a run counts as passed."""
import contextlib
import io
import json
import os
import tempfile
import unittest

from caserunner import Cases, Failure, check, parse_selection, run


def group():
    cases = Cases()
    cases.case(lambda: None, name="first")
    cases.case(lambda: None, name="second", needs_loader=True)
    cases.case(lambda: None, name="waiting", pending="a loader change")
    return cases


def quietly(fn, *args, **kwargs):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        value = fn(*args, **kwargs)
    return value, out.getvalue().splitlines()


class Selection(unittest.TestCase):
    def test_command_lines(self):
        table = [
            ([], ["first", "second"]),
            (["--pending"], ["waiting"]),
            (["second"], ["second"]),
            (["waiting", "first"], ["first", "waiting"]),  # registration order, pending by name
            (["--pending", "first"], ["first"]),
            (["no_such_case"], []),
        ]
        for args, expected in table:
            chosen, _ = quietly(group().select, *parse_selection(args))
            self.assertEqual([c.name for c in chosen], expected, args)

    def test_where_leaves_out_what_the_run_cannot_do(self):
        chosen, _ = quietly(group().select, [], False,
                            lambda c: not c.attributes.get("needs_loader"))
        self.assertEqual([c.name for c in chosen], ["first"])

    def test_pending_cases_left_out_are_listed(self):
        _, lines = quietly(group().select)
        self.assertEqual(lines, ["PENDING waiting: waits for a loader change"])
        _, lines = quietly(group().select, ["waiting"])
        self.assertEqual(lines, [])


class Running(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        os.environ["KOLBIX_VM_RESULTS"] = self.folder.name
        self.addCleanup(self.folder.cleanup)
        self.addCleanup(os.environ.pop, "KOLBIX_VM_RESULTS")

    def mixed(self):
        cases = Cases()
        cases.case(lambda bed: bed.append("ran"), name="passes")
        cases.case(lambda bed: check(False, "flash differs"), name="fails")
        cases.case(lambda bed: {}["missing"], name="breaks")
        cases.case(lambda bed: bed.append("ran on"), name="after")
        return cases.select()

    def test_exit_status(self):
        passing = Cases()
        passing.case(lambda: None, name="one")
        failing = Cases()
        failing.case(lambda: check(False, "no"), name="one")
        for cases, status in [(passing.select(), 0), (failing.select(), 1), ([], 1)]:
            self.assertEqual(quietly(run, cases)[0], status)

    def test_a_failed_or_broken_case_does_not_stop_the_run(self):
        bed, failed = [], []
        status, lines = quietly(run, self.mixed(), args=(bed,),
                                on_failure=lambda case, error: failed.append(case.name))
        self.assertEqual(status, 1)
        self.assertEqual(bed, ["ran", "ran on"])
        self.assertEqual(failed, ["fails", "breaks"])
        self.assertRegex(lines[0], r"^PASS passes \(\d+\.\d s\)$")
        self.assertRegex(lines[1], r"^FAIL fails \(\d+\.\d s\): flash differs$")
        self.assertRegex(lines[2], r"^FAIL breaks \(\d+\.\d s\): Traceback")
        self.assertIn("KeyError: 'missing'", "\n".join(lines))
        self.assertEqual(lines[-1], "2 passed, 2 failed")

    def test_results_files(self):
        quietly(run, self.mixed(), args=([],), results="group.json")
        with open(os.path.join(self.folder.name, "group.json")) as f:
            records = json.load(f)
        self.assertEqual([(r["case"], r["status"]) for r in records],
                         [("passes", "PASS"), ("fails", "FAIL"), ("breaks", "FAIL"),
                          ("after", "PASS")])
        self.assertEqual(records[1]["why"], "flash differs")

        _, printed = quietly(run, self.mixed(), args=([],), results="summary.txt")
        with open(os.path.join(self.folder.name, "summary.txt")) as f:
            self.assertEqual(f.read(), "\n".join(printed) + "\n")

    def test_failure_is_what_check_raises(self):
        with self.assertRaisesRegex(Failure, "^why$"):
            check(0, "why")


if __name__ == "__main__":
    unittest.main()

"""Ending the processes a case started, so that none outlives it and holds a port, a node or
a lock that a later case needs."""
import subprocess


def stop(proc, grace=10, ask=None):
    """Ends `proc` and reaps it: asks it to go (SIGTERM, or `ask()`, say closing its stdin),
    gives it `grace` seconds, then kills it. A process that has ended already is only reaped.
    Returns its exit status."""
    if proc.poll() is None:
        (ask or proc.terminate)()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return proc.returncode


class StopOnExit:
    """A `with` block around an object ends with its stop()."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

"""Waiting for something the test bed does not announce: asked again and again until it holds."""
import time


def poll(condition, timeout=10.0, step=0.02):
    """condition()'s first true value, asked every `step` seconds; None once `timeout` has
    passed without one."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            return None
        time.sleep(step)

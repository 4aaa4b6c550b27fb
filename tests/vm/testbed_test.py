"""The test bed's helpers that the groups build their expectations on, on the host: the Intel
HEX the cases write and read back, and the ending of the processes they start."""
import os
import signal
import subprocess
import sys
import unittest

from testbed import hex_data, hex_image, hex_text, stop

EOF_RECORD = ":00000001FF"


class IntelHex(unittest.TestCase):
    def test_text_of_known_chunks(self):
        # Written out by hand: the records, their checksums and the extended address record
        # that comes first past 64 KiB.
        self.assertEqual(hex_text({0x10: b"ABC"}), ":0300100041424327\n" + EOF_RECORD + "\n")
        self.assertEqual(hex_text({0x10000: b"\x01\x02"}),
                         ":020000040001F9\n:020000000102FB\n" + EOF_RECORD + "\n")

    def test_written_chunks_read_back(self):
        cases = {
            "nothing": {},
            "one record and a short one": {0: bytes(range(20))},
            "a gap between two chunks": {0: b"\x00" * 16, 0x40: b"\xff\x01"},
            "across 64 KiB": {0xFFF0: bytes(range(48))},
            "past 128 KiB only": {0x20010: b"\x5a" * 33},
        }
        for name, chunks in cases.items():
            with self.subTest(name):
                expected = {a + i: b for a, data in chunks.items() for i, b in enumerate(data)}
                self.assertEqual(hex_data(hex_text(chunks)), expected)
                self.assertEqual(hex_text(list(chunks.items())), hex_text(chunks))

    def test_image_fills_the_gaps_and_ends_at_the_last_data_byte(self):
        cases = [
            ("data at 0x10", ":0300100041424327\n" + EOF_RECORD, b"\xff" * 16 + b"ABC"),
            ("extended segment address", ":020000021000EC\n:01000000AA55\n" + EOF_RECORD,
             b"\xff" * 0x10000 + b"\xaa"),
            ("records after the end are not data", EOF_RECORD + "\n:01000000AA55", b""),
            ("blank lines and a line end of CR LF", "\r\n:01000000AA55\r\n\r\n" + EOF_RECORD,
             b"\xaa"),
        ]
        for name, text, image in cases:
            with self.subTest(name):
                self.assertEqual(hex_image(text), bytearray(image))

    def test_text_that_is_no_intel_hex_names_its_line(self):
        cases = [
            ("bad checksum", ":01000000AA56\n" + EOF_RECORD, "line 1: bad length or checksum"),
            ("length beyond the record", ":02000000AA54\n" + EOF_RECORD,
             "line 1: bad length or checksum"),
            ("no colon", "\n01000000AA55\n" + EOF_RECORD, "line 2: no colon"),
            ("not hexadecimal", ":0100000G\n" + EOF_RECORD, "line 1: "),
            ("no end-of-file record", ":01000000AA55\n", "no end-of-file record"),
        ]
        for name, text, reason in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError) as raised:
                    hex_data(text)
                self.assertTrue(str(raised.exception).startswith(reason), str(raised.exception))


def child(code, stdin=None):
    """A Python child that says "ready" once it runs `code`'s set-up; returns once it has."""
    proc = subprocess.Popen([sys.executable, "-c", code], stdin=stdin, stdout=subprocess.PIPE,
                            text=True)
    assert proc.stdout.readline() == "ready\n"
    proc.stdout.close()
    return proc


class Stop(unittest.TestCase):
    def test_a_process_that_ignores_sigterm_is_killed(self):
        proc = child("import signal, time\n"
                     "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                     "print('ready', flush=True)\n"
                     "time.sleep(600)\n")
        self.assertEqual(stop(proc, grace=0.2), -signal.SIGKILL)

    def test_asked_another_way_it_ends_by_itself(self):
        proc = child("import sys\nprint('ready', flush=True)\nsys.stdin.read()\n",
                     stdin=subprocess.PIPE)
        self.assertEqual(stop(proc, grace=600, ask=proc.stdin.close), 0)

    def test_an_ended_process_is_only_reaped(self):
        proc = subprocess.Popen([sys.executable, "-c", "raise SystemExit(3)"])
        os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)  # ended, not reaped yet
        self.assertEqual(stop(proc, ask=lambda: self.fail("asked to end")), 3)


if __name__ == "__main__":
    unittest.main()

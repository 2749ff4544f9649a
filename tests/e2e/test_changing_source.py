"""A source that changes while it is split, seen through another view of
it: one that grows (a found file that is the source seen a moment before
holds its first bytes and is no newer) and one that is renamed to a
fragment's name while a question waits (its name is taken as it is now).
Every such run ends with the guard's line and 255, the source untouched."""

import os
import subprocess
import threading
import time

import harness
import volumes

from harness import ANSWER_END, FendoCase, Session, error_line, exists_question, posix_only, question


@posix_only("overlay and FUSE mounts of Linux")
class ChangingSource(FendoCase):
    def test_a_source_that_grows_seen_through_the_overlay(self):
        """The source in the upper layer grows while the merged view of it is
        a fragment's name: the view is the source, however far the two got
        apart between the looks."""
        over = volumes.Overlay(self, "ov")
        os.mkdir(os.path.join(over.upper, "U"))
        source = os.path.join(over.upper, "U", "0")
        data = self.write(source, self.random_bytes(3_000_000))
        stop = threading.Event()

        def grow():
            with open(source, "ab", buffering=0) as f:
                while not stop.is_set():
                    f.write(self.random_bytes(4096, seed=2))
                    time.sleep(0.001)

        grower = threading.Thread(target=grow, daemon=True)
        grower.start()
        try:
            done = volumes.run_bounded(self, ["-s", "1000000", "-m", "x", "-o",
                                              os.path.join(over.merged, "U"), source], 60)
        finally:
            stop.set()
            grower.join(10)
        self.assertEqual((done.status, done.err), (255, b""), done.out)
        self.assertRegex(done.out, rb"^\[Fendo\] error: fragment .*/merged/U/0 (is|may be) the "
                                   rb"source file .*/upper/U/0")
        self.assertEqual(done.out.count(b"\n"), 1)
        self.assertEqual(self.read(source)[:len(data)], data)

    def test_the_source_renamed_to_a_fragments_name_while_a_question_waits(self):
        """On exFAT through FUSE, whose numbers lie: an old p0 is overwritten,
        then while the question for p2 waits the source becomes P3; the
        question for p3 is never asked and nothing is removed."""
        vol = volumes.volume(self, "exfat", os.path.join(self.dir, "ex"))
        if vol.driver.startswith("kernel"):
            self.skipTest("the kernel mounts exFAT here, whose numbers tell")
        where = os.path.join(vol.point, "ren")
        os.mkdir(where)
        data = self.write(os.path.join(where, "a.bin"), self.random_bytes(500_000))
        self.write(os.path.join(where, "p0"), b"old")
        session = Session(["-i", "-s", "100000", "-o", where, "-m", "p?",
                           os.path.join(where, "a.bin")])
        self.addCleanup(session.kill)
        prefix = where + harness.SEP
        self.assertNext(session, exists_question(prefix + "p0"))
        session.send(b"o" + ANSWER_END)
        self.assertNext(session, question(1))
        session.send(b"c" + ANSWER_END)
        self.assertNext(session, question(2))
        os.rename(os.path.join(where, "a.bin"), os.path.join(where, "P3"))
        session.send(b"c" + ANSWER_END)
        result = session.finish()
        self.assertEqual((result.status, result.err), (255, b""), session.out)
        self.assertTrue(session.out.endswith(
            question(3) + error_line("fragment %sp3 is the source file %sa.bin" % (prefix, prefix)))
            or session.out.endswith(error_line("fragment %sp3 is the source file %sa.bin" %
                                               (prefix, prefix))), session.out)
        self.assertEqual(self.read(os.path.join(where, "P3")), data)

"""Interactive mode (-i): the questions before each fragment, the answers
they take, the line rules of each system, and fragment files that already
exist."""

import os

from harness import (ANSWER_END, WINDOWS, FendoCase, Session, as_nobody, error_line,
                     exists_question, lines, path, posix_only, question, writing)

SPLITTING = lines("Splitting big.zip with mask big.frag?.zip to ")


def name(serial):
    return "big.frag%d.zip" % serial


class Prompts(FendoCase):
    """A source of 30 bytes in fragments of 10: serials 0, 1 and 2."""

    def setUp(self):
        super().setUp()
        self.data = self.write("big.zip", self.random_bytes(30))

    def expected(self, events):
        """Output for events: ("q", n) a question, ("e", n) the question for an
        existing fragment, ("w", n) fragment n written."""
        out = SPLITTING
        for kind, serial in events:
            if kind == "q":
                out += question(serial)
            elif kind == "e":
                out += exists_question(name(serial))
            else:
                out += lines(writing(10, name(serial)) + b" ok")
        return out

    def check(self, stdin, events, status, written, existing=None):
        self.fendo("-v", "-i", "-s", "10", "big.zip", stdin=stdin, status=status,
                   out=self.expected(events))
        fragments = {"big.zip": self.data}
        fragments.update(existing or {})
        for serial in written:
            fragments[name(serial)] = self.data[10 * serial:10 * serial + 10]
        self.assertFragments(fragments)

    # (answers, events, status, fragments written)
    ANSWERS = [
        (["c", "C", "c"], [("q", 0), ("w", 0), ("q", 1), ("w", 1), ("q", 2), ("w", 2)], 0,
         [0, 1, 2]),
        # A skipped fragment's bytes are still used up: fragment 2 holds bytes 20..29.
        (["c", "s", "C"], [("q", 0), ("w", 0), ("q", 1), ("q", 2), ("w", 2)], 0, [0, 2]),
        (["S", "s", "c"], [("q", 0), ("q", 1), ("q", 2), ("w", 2)], 0, [2]),
        (["s", "s", "s"], [("q", 0), ("q", 1), ("q", 2)], 0, []),
        # Abort keeps what was written.
        (["c", "a"], [("q", 0), ("w", 0), ("q", 1)], 253, [0]),
        (["A"], [("q", 0)], 253, []),
        # Anything but one allowed letter asks the same question again.
        (["", " o", "ok", "x", "c", "cc", "c ", "o", "s", "c"],
         [("q", 0)] * 5 + [("w", 0)] + [("q", 1)] * 4 + [("q", 2), ("w", 2)], 0, [0, 2]),
        # The end of the input while a question waits is an abort.
        ([], [("q", 0)], 253, []),
        (["c"], [("q", 0), ("w", 0), ("q", 1)], 253, [0]),
        (["x", "y"], [("q", 0)] * 3, 253, []),
    ]

    def test_answers(self):
        for number, (answers, events, status, written) in enumerate(self.ANSWERS):
            with self.subTest(answers=answers):
                self.fresh("case%d" % number)
                self.write("big.zip", self.data)
                self.check(b"".join(a.encode() + ANSWER_END for a in answers), events, status,
                           written)

    # (raw input, events, status, fragments written) by the line rules of each system.
    COMMON_LINES = [
        (b"c\r\nc\r\nc\r\n", [("q", 0), ("w", 0), ("q", 1), ("w", 1), ("q", 2), ("w", 2)], 0,
         [0, 1, 2]),
    ]
    POSIX_LINES = [
        # A line ends at LF; a lone CR is ordinary text.
        (b"c\nc\nc\n", [("q", 0), ("w", 0), ("q", 1), ("w", 1), ("q", 2), ("w", 2)], 0,
         [0, 1, 2]),
        (b"c\rc\n", [("q", 0), ("q", 0)], 253, []),
        (b"\rc\nc\n", [("q", 0), ("q", 0), ("w", 0), ("q", 1)], 253, [0]),
        (b"c\r\r\nc\n", [("q", 0), ("q", 0), ("w", 0), ("q", 1)], 253, [0]),
        # Byte 26 is just a character here.
        (b"\x1a\nc\ns\nc\n", [("q", 0), ("q", 0), ("w", 0), ("q", 1), ("q", 2), ("w", 2)], 0,
         [0, 2]),
    ]
    WINDOWS_LINES = [
        # A line ends at CR; a lone LF is ordinary text.
        (b"c\rs\rc\r", [("q", 0), ("w", 0), ("q", 1), ("q", 2), ("w", 2)], 0, [0, 2]),
        (b"c\n", [("q", 0), ("q", 0)], 253, []),
        (b"c\nc\r", [("q", 0), ("q", 0)], 253, []),
        (b"c\r\n\ns\r", [("q", 0), ("w", 0), ("q", 1), ("q", 1)], 253, [0]),
        # Ctrl-Z ends the input for good.
        (b"\x1ac\r\n", [("q", 0)], 253, []),
        (b"c\r\x1ac\rc\r", [("q", 0), ("w", 0), ("q", 1)], 253, [0]),
    ]

    def test_line_rules(self):
        cases = self.COMMON_LINES + (self.WINDOWS_LINES if WINDOWS else self.POSIX_LINES)
        for number, (stdin, events, status, written) in enumerate(cases):
            with self.subTest(stdin=stdin):
                self.fresh("case%d" % number)
                self.write("big.zip", self.data)
                self.check(stdin, events, status, written)

    def test_fragment_is_complete_when_the_next_question_appears(self):
        session = Session(["-i", "-s", "10", "big.zip"])
        self.addCleanup(session.kill)
        self.assertNext(session, question(0))
        session.send(b"c" + ANSWER_END)
        self.assertNext(session, question(1))
        self.assertEqual(self.read(name(0)), self.data[:10])
        session.send(b"a" + ANSWER_END)
        result = session.finish()
        self.assertEqual((result.status, result.out, result.err), (253, b"", b""))

    def test_a_file_that_turns_up_at_the_question_is_asked_about(self):
        # The operator inserts a medium that holds a fragment of an older run.
        session = Session(["-i", "-s", "10", "big.zip"])
        self.addCleanup(session.kill)
        self.assertNext(session, question(0))
        self.write(name(0), b"older run")
        session.send(b"c" + ANSWER_END)
        self.assertNext(session, exists_question(name(0)))
        session.send(b"s" + ANSWER_END)
        self.assertNext(session, question(1))
        session.send(b"a" + ANSWER_END)
        result = session.finish()
        self.assertEqual((result.status, result.out, result.err), (253, b"", b""))
        self.assertFragments({"big.zip": self.data, name(0): b"older run"})

    @posix_only("a link to a missing file is a POSIX name")
    def test_a_link_to_a_missing_file_is_written_through_after_one_question(self):
        os.symlink("missing", name(0))
        self.fendo("-i", "-s", "30", "big.zip", stdin=b"c" + ANSWER_END, status=0,
                   out=question(0))
        self.assertTrue(os.path.islink(name(0)))
        self.assertEqual(self.read("missing"), self.data)

    def test_question_names_the_serial_number(self):
        self.fendo("-i", "-n", "3", "-s", "40", "big.zip", stdin=b"c" + ANSWER_END, status=0,
                   out=b"(c)ontinue with, (s)kip fragment 3 or (a)bort?")
        self.assertFragments({"big.zip": self.data, "big.frag3.zip": self.data})


class ExistingFragment(FendoCase):
    OLD = b"old fragment"

    def setUp(self):
        super().setUp()
        self.data = self.random_bytes(30)
        self.prepare()

    def prepare(self, where=None):
        if where:
            self.fresh(where)
        self.write("big.zip", self.data)
        self.write(name(1), self.OLD)
        # A second name for the old file tells deleting it from overwriting it in place.
        os.link(name(1), "keep")

    def run_with(self, answers, out, status):
        self.fendo("-i", "-s", "10", "big.zip", status=status,
                   stdin=b"".join(a.encode() + ANSWER_END for a in answers), out=out)

    def test_overwrite_deletes_and_writes_anew(self):
        for answer in ("o", "O"):
            with self.subTest(answer=answer):
                self.prepare("case" + answer)
                self.run_with(["c", answer, "c"], status=0,
                              out=question(0) + exists_question(name(1)) + question(2))
                self.assertFragments({"big.zip": self.data, "keep": self.OLD,
                                      name(0): self.data[:10], name(1): self.data[10:20],
                                      name(2): self.data[20:]})

    def test_skip_leaves_the_file_alone(self):
        self.run_with(["c", "S", "c"], status=0,
                      out=question(0) + exists_question(name(1)) + question(2))
        self.assertFragments({"big.zip": self.data, "keep": self.OLD, name(0): self.data[:10],
                              name(1): self.OLD, name(2): self.data[20:]})

    def test_abort_and_end_of_input_leave_the_file_alone(self):
        for number, answers in enumerate((["c", "a"], ["c", "A"], ["c"], ["c", "c", "x"])):
            with self.subTest(answers=answers):
                self.prepare("case%d" % number)
                repeats = len(answers) if len(answers) > 2 else 1
                self.run_with(answers, status=253,
                              out=question(0) + exists_question(name(1)) * repeats)
                self.assertFragments({"big.zip": self.data, "keep": self.OLD,
                                      name(0): self.data[:10], name(1): self.OLD})

    def test_only_o_a_and_s_answer_it(self):
        self.run_with(["c", "c", "x", "", " s", "oo", "s", "c"], status=0,
                      out=question(0) + exists_question(name(1)) * 6 + question(2))
        self.assertEqual(self.read(name(1)), self.OLD)

    def test_question_names_the_path(self):
        os.mkdir("sub")
        self.write(os.path.join("sub", name(0)), self.OLD)
        self.fendo("-i", "-o", "sub", "-s", "40", "big.zip", stdin=b"o" + ANSWER_END, status=0,
                   out=exists_question(path("sub", name(0))))
        self.assertFragments({name(0): self.data}, "sub")

    @posix_only("POSIX permissions keep the file from being deleted")
    def test_overwrite_of_a_file_that_cannot_be_deleted(self):
        os.mkdir("locked")
        self.write(os.path.join("locked", name(0)), self.OLD)
        os.chmod(os.path.join("locked", name(0)), 0o444)
        os.chmod("locked", 0o555)
        self.addCleanup(os.chmod, os.path.join(self.dir, "locked"), 0o755)
        kw = {}
        if os.geteuid() == 0:
            os.chmod(self.dir, 0o777)
            kw = as_nobody()
        fragment = path("locked", name(0))
        # The operator is asked again, as for any medium that cannot take a
        # fragment; the end of the input then ends the run with the failure.
        self.fendo("-i", "-o", "locked", "-s", "40", "big.zip", stdin=b"o\n", status=13,
                   out=exists_question(fragment) +
                   error_line("cannot create file %s (error 13)" % fragment) +
                   exists_question(fragment), **kw)
        self.assertEqual(self.read(os.path.join("locked", name(0))), self.OLD)

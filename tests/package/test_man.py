"""The man page: clean for both linters and for man at every width, in
step with the program's options and the README's exit statuses, and made
of the source that it shares with the Windows page. Neither page, as its
reader sees it, shows a request of the source as text, and the docs show
the program's questions as the screen shows them."""

import concurrent.futures
import os
import re
import unittest

from build import BUILD_DIR, CMAKE, CONTACT, EXE, SOURCE_DIR, VERSION, render_man, run, scratch

PAGE = os.path.join(BUILD_DIR, "fendo.1")
SOURCE = os.path.join(SOURCE_DIR, "doc", "fendo.1.in")


def section(source, title):
    """The roff lines of one .SH section."""
    found = re.search(r"^\.SH %s\n(.*?)(?=^\.SH |\Z)" % re.escape(title), source, re.M | re.S)
    return found.group(1) if found else ""


def tagged(body):
    """The tags of a section's .TP items, as the reader sees them."""
    tags = re.findall(r"^\.TP\n(.*)$", body, re.M)
    # .B \-s, .BI \-m " mask": the first word, with roff's escapes undone.
    return [re.sub(r"^\.\w+ ", "", tag).split(" ")[0].replace("\\-", "-") for tag in tags]


class Page(unittest.TestCase):
    def setUp(self):
        with open(PAGE) as f:
            self.source = f.read()

    def test_linters_report_nothing(self):
        for linter in (["groff", "-man", "-ww", "-z"], ["mandoc", "-T", "lint"]):
            with self.subTest(linter=linter[0]):
                done = run([*linter, PAGE], check=False)
                self.assertEqual((done.returncode, done.stdout + done.stderr), (0, b""))

    def test_man_warns_at_no_width(self):
        # As man shows it on terminals from narrow to wide: a word that cannot
        # be broken or a line that cannot be adjusted makes troff warn there.
        def warnings(width):
            env = dict(os.environ, MANWIDTH=str(width), MANPAGER="cat", PAGER="cat",
                       LC_ALL="C.UTF-8")
            done = run(["man", "-l", PAGE], env=env)
            return width, done.stderr.decode()

        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            found = {width: text for width, text in pool.map(warnings, range(60, 201)) if text}
        self.assertEqual(found, {})

    def test_build_filled_in_version_and_contact(self):
        self.assertNotIn("@", self.source.replace(CONTACT, ""))
        self.assertRegex(self.source, r'(?m)^\.TH FENDO 1 \S+ "Fendo %s"' % re.escape(VERSION))
        self.assertIn(CONTACT, section(self.source, "REPORTING BUGS"))

    def test_options_are_the_programs(self):
        help_text = run([EXE, "-h"]).stdout.decode()
        options = [line.split()[0] for line in help_text.splitlines() if line.startswith("-")]
        self.assertIn("-#", options)
        self.assertEqual(sorted(tagged(section(self.source, "OPTIONS"))), sorted(options))

    def test_exit_statuses_are_the_readmes(self):
        with open(os.path.join(SOURCE_DIR, "README.md")) as f:
            readme = f.read()
        table = readme[readme.index("## Exit statuses"):]
        table = table[:table.index("\n## ")]
        statuses = re.findall(r"^\| (\d+|other|killed)\b", table, re.M)
        self.assertIn("255", statuses)
        self.assertEqual(tagged(section(self.source, "EXIT STATUS")), statuses)


# The marker lines of the pages' one source, as the build reads them.
LINUX, WINDOWS, BOTH = '.\\" linux:', '.\\" windows:', '.\\" both:'


def made_page(case, source, system):
    """The page of system made of source by the build's own script, or the
    build's complaint."""
    where = scratch(case, "fendo-manpage-")
    for name, text in (("page.in", source), ("make.cmake", (
            'include(%s)\nfendo_man_page(${IN} %s ${OUT})\n' % (
                os.path.join(SOURCE_DIR, "cmake", "manpage.cmake"), system)))):
        with open(os.path.join(where, name), "w") as f:
            f.write(text)
    done = run([CMAKE, "-D", "IN=" + os.path.join(where, "page.in"),
                "-D", "OUT=" + os.path.join(where, "page"), "-P",
                os.path.join(where, "make.cmake")], check=False)
    if done.returncode != 0:
        # CMake wraps its messages.
        return "error: " + " ".join(done.stderr.decode().split())
    with open(os.path.join(where, "page")) as f:
        return f.read()


def shown(case, source, system):
    """What the reader of source's page of system sees: the Linux page as
    man shows it, the Windows one as the build renders the zip's README.txt."""
    page = made_page(case, source, system)
    case.assertFalse(page.startswith("error: "), page)
    where = scratch(case, "fendo-shown-")
    with open(os.path.join(where, "page"), "w") as f:
        f.write(page)
    if system == "linux":
        return render_man(["-l", os.path.join(where, "page")])
    run([CMAKE, "-D", "IN=" + os.path.join(where, "page"), "-D",
         "OUT=" + os.path.join(where, "README.txt"), "-P",
         os.path.join(SOURCE_DIR, "cmake", "man2txt.cmake")])
    with open(os.path.join(where, "README.txt"), newline="") as f:
        return f.read().replace("\r\n", "\n")


def glued_requests(source, text):
    """The lines of text in which a request of source shows behind a dot, as
    one glued to the end of the line before it does ("no line..PP")."""
    names = set(re.findall(r"^[.'][ \t]*([A-Za-z][A-Za-z0-9]*)", source, re.M))
    request = re.compile(r"\.(%s)(?![A-Za-z0-9])" % "|".join(
        sorted(map(re.escape, names), key=len, reverse=True)))
    return [line.strip() for line in text.splitlines() if request.search(line)]


class WhatTheReaderSees(unittest.TestCase):
    SYSTEMS = ("linux", "windows")

    @classmethod
    def setUpClass(cls):
        with open(SOURCE) as f:
            cls.source = f.read()

    def test_no_request_shows_as_text(self):
        for system in self.SYSTEMS:
            with self.subTest(system=system):
                self.assertEqual(glued_requests(self.source, shown(self, self.source, system)),
                                 [])

    def test_a_request_glued_to_a_line_is_found(self):
        glued = self.source.replace(".SH DESCRIPTION\n", ".SH DESCRIPTION\ntext..PP\n", 1)
        self.assertNotEqual(glued, self.source)
        for system in self.SYSTEMS:
            with self.subTest(system=system):
                found = glued_requests(glued, shown(self, glued, system))
                self.assertEqual(len(found), 1, found)
                self.assertIn("text..PP", found[0])

    def test_questions_show_as_the_screen_shows_them(self):
        # The program's own questions, and the answer the terminal echoes
        # right behind them.
        where = scratch(self, "fendo-questions-")
        with open(os.path.join(where, "big.zip"), "wb") as f:
            f.write(b"12")
        with open(os.path.join(where, "big.frag1.zip"), "wb") as f:
            f.write(b"old")
        done = run([EXE, "-i", "-s", "1", "big.zip"], input=b"c\nc\na\n", cwd=where,
                   check=False)
        asked = done.stdout.decode()
        first = asked[:asked.index("?") + 1]
        second = asked[len(first):asked.index("?", len(first)) + 1]
        self.assertEqual(second.split()[0], "big.frag1.zip")
        question = re.compile(r"(%s|%s)[a-z]?" % (
            re.escape(first).replace("0", r"\d+"),
            re.escape(second).replace(re.escape("big.frag1.zip"), r"\S+")))
        with open(os.path.join(SOURCE_DIR, "README.md")) as f:
            readme = f.read()
        for name, text in (("README.md", readme), ("the man page", shown(self, self.source,
                                                                          "linux")),
                           ("README.txt", shown(self, self.source, "windows"))):
            with self.subTest(page=name):
                lines = [line.strip() for line in text.splitlines() if "(a)bort" in line]
                self.assertNotEqual(lines, [])
                self.assertEqual([line for line in lines if not question.fullmatch(line)], [])



class OneSourceForBothPages(unittest.TestCase):
    """cmake/manpage.cmake keeps the lines of one system's page."""

    def page(self, source, system):
        return made_page(self, source, system)

    def test_each_page_keeps_its_own_lines(self):
        source = "\n".join([".TH A 1", "a", LINUX, "l1", "l2", WINDOWS, "w", BOTH, "b", LINUX,
                            "l3", BOTH, "c;[d]\\e", ""])
        self.assertEqual(self.page(source, "linux"), ".TH A 1\na\nl1\nl2\nb\nl3\nc;[d]\\e\n")
        self.assertEqual(self.page(source, "windows"), ".TH A 1\na\nw\nb\nc;[d]\\e\n")

    def test_a_faulty_marker_stops_the_build(self):
        for source, complaint in [
                ("a\n%s\nl\n" % LINUX, "not ended"),
                ("a\n%s\nl\n%s\nm\n%s\n" % (LINUX, LINUX, BOTH), "linux's already"),
                ("a\n%s\nb\n" % BOTH, "both's already"),
                ('a\n.\\" Linux:\nl\n%s\n' % BOTH, "not a marker"),
                ('a\n.\\" windows :\nw\n%s\n' % BOTH, "not a marker"),
                ('a\n.\\" linux: only\nl\n%s\n' % BOTH, "not a marker")]:
            with self.subTest(source=source):
                got = self.page(source, "linux")
                self.assertTrue(got.startswith("error: "), got)
                self.assertIn(complaint, got)


if __name__ == "__main__":
    unittest.main()

"""The build under test, as ctest describes it in the environment, and the
tools the package tests run."""

import os
import re
import subprocess
import tempfile

BUILD_DIR = os.environ["FENDO_BUILD_DIR"]
SOURCE_DIR = os.environ["FENDO_SOURCE_DIR"]
VERSION = os.environ["FENDO_VERSION"]
CONTACT = os.environ["FENDO_CONTACT"]
EXE = os.environ["FENDO_EXE"]
# The package's file name without its extension, where CPack is told one.
PACKAGE_FILE = os.environ.get("FENDO_PACKAGE_FILE", "")
# What runs a cross-built program here (wine), as a list.
EMULATOR = [part for part in os.environ.get("FENDO_EMULATOR", "").split(";") if part]
CMAKE = os.environ["CMAKE_COMMAND"]
CPACK = os.environ["CPACK_COMMAND"]


def banner(eol="\n"):
    """What -V prints."""
    return ("Fendo %s" % VERSION + eol + eol + "Report bugs to %s." % CONTACT + eol).encode()


def run(args, check=True, **kw):
    """Runs a tool to its end; a failure shows what it printed."""
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300, **kw)
    if check and done.returncode != 0:
        raise AssertionError("%s ended with %d:\n%s%s" % (
            " ".join(args), done.returncode, done.stdout.decode(errors="replace"),
            done.stderr.decode(errors="replace")))
    return done


def scratch(case, prefix):
    """A directory for the test case (or class), removed after it."""
    where = tempfile.TemporaryDirectory(prefix=prefix)
    (case.addClassCleanup if isinstance(case, type) else case.addCleanup)(where.cleanup)
    return where.name


def package(case, generator):
    """Packs the build with CPack into a scratch directory; returns that
    directory and the names of the packages made there."""
    where = scratch(case, "fendo-cpack-")
    run([CPACK, "-G", generator, "-B", where, "--config",
         os.path.join(BUILD_DIR, "CPackConfig.cmake")])
    made = sorted(entry for entry in os.listdir(where) if os.path.isfile(os.path.join(where, entry)))
    return where, made


def render_man(args, **kw):
    """The text that man renders, as one wide page without hyphenation
    breaks, so that lines can be searched."""
    env = dict(os.environ, MANWIDTH="300", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
    return run(["man", *args], env=env, **kw).stdout.decode()


def split_and_join(case, fendo):
    """Splits 2500 bytes into 1000-byte fragments with the program fendo (a
    command list) and checks that they join to the source."""
    where = scratch(case, "fendo-split-")
    data = os.urandom(2500)
    with open(os.path.join(where, "data.bin"), "wb") as f:
        f.write(data)
    done = run([*fendo, "-s", "1000", "data.bin"], cwd=where)
    case.assertEqual(done.stdout, b"")
    names = ["data.frag%d.bin" % n for n in range(3)]
    case.assertEqual(sorted(os.listdir(where)), sorted(["data.bin", *names]))
    joined = b""
    for name in names:
        with open(os.path.join(where, name), "rb") as f:
            joined += f.read()
    case.assertEqual(joined, data)


def package_set(name):
    """The Debian packages that `.ci/install NAME` installs."""
    done = run(["bash", os.path.join(SOURCE_DIR, ".ci", "install"), name, "--list"])
    return done.stdout.decode().split()


def programs_run(case, args):
    """Runs args to their end under strace; returns the programs it and its
    children started."""
    trace = os.path.join(scratch(case, "fendo-strace-"), "execve")
    run(["strace", "-f", "-qq", "-e", "trace=execve", "-e", "signal=none", "-o", trace, *args])
    with open(trace) as f:
        return {found.group(1) for found in re.finditer(r'execve\("([^"]+)".*\) = 0$', f.read(),
                                                        re.M)}


def owner(path):
    """The installed package that holds a program: under the path that
    dpkg knows (a merged /usr lists /bin/sh as /bin/sh, gzip as /bin/gzip)."""
    real = os.path.realpath(path)
    for candidate in (path, real):
        for name in (candidate, re.sub(r"^/usr/", "/", candidate),
                     re.sub(r"^/(s?bin|lib)/", r"/usr/\1/", candidate)):
            done = run(["dpkg-query", "-S", name], check=False)
            held = [line.split(":")[0].split(", ")[0] for line in done.stdout.decode().splitlines()
                    if not line.startswith("diversion by ")]
            if done.returncode == 0 and held:
                return held[0]
    raise AssertionError("no installed package holds %s" % path)


def installed_closure(names):
    """The packages names and all that they depend on, as installed here,
    together with Debian's essential packages and theirs: what a machine
    has after `apt-get install names` on a fresh system."""
    listing = run(["dpkg-query", "-W", "-f",
                   "${Package}\t${Essential}\t${Provides}\t${Pre-Depends}, ${Depends}\n"])
    depends, providers, essential = {}, {}, []
    for line in listing.stdout.decode().splitlines():
        name, is_essential, provides, needs = line.split("\t")
        alternatives = [re.sub(r"\(.*?\)|:\w+", "", need).split() for part in needs.split(",")
                        for need in part.split("|")]
        depends.setdefault(name, set()).update(words[0] for words in alternatives if words)
        for provided in provides.split(","):
            if provided.strip():
                providers.setdefault(provided.split()[0].split(":")[0], set()).add(name)
        if is_essential == "yes":
            essential.append(name)
    seen, todo = set(), [*names, *essential]
    while todo:
        name = todo.pop()
        for real in ({name} if name in depends else set()) | providers.get(name, set()):
            if real not in seen:
                seen.add(real)
                todo.extend(depends[real])
    return seen


def cpack_programs(case, generator):
    """What CPack starts to pack the build with generator: {program: the
    package that holds it}, and those of them that `.ci/install package`
    would not bring to a fresh Debian system."""
    where = scratch(case, "fendo-cpack-")
    programs = programs_run(case, [CPACK, "-G", generator, "-B", where, "--config",
                                   os.path.join(BUILD_DIR, "CPackConfig.cmake")])
    owners = {program: owner(program) for program in programs}
    available = installed_closure(package_set("package"))
    return owners, {program: name for program, name in owners.items() if name not in available}

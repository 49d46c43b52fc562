#!/usr/bin/env python3
"""The project's mutation run over the shipped code (src/).

    tools/mutation.py [--jobs N] [--list] [PATH...]

Each mutant is one small fault of the kind a slip of the hand makes: an integer literal one off
(or true for false), a comparison made strict or loose or turned round, && for || and the other
way, a negation dropped, + for -, * for /, ++ for --, or a call statement left out. Lines in
comments, strings, preprocessor lines, asm blocks and static_assert are never changed.

Each mutant is built and tested in one of N working copies (build/mutation/copy-K), each with its
own native (ASan + UBSan) and win32 build folders and its own Wine prefix. The tests run cheapest
first and stop at the first that fails; a mutant that passes one tier goes on to the next, so a
mutant is only called missed once every tier has passed it:

  native   the driver's own test programs (unit, device link, end to end, fuzz replays)
  native+  every other native test that runs the driver (the simulators' and the CLI tests)
  wine     the slot test, the device link, search, unload and paths tests, the MSVC-ABI host,
           the end-to-end programs and the profile paths test under Wine
  wine+    the load cycles, the thread-slot test, the profile differential and the slot swaps

Code that only the DLL holds (src/platform/win32/, lines under `#if defined(__i386__)` or
`_WIN32`) skips the native tiers, and code only the native build holds (their #else) skips the
Wine tiers. A mutant that does not compile is counted apart; one whose test runs past its time
limit counts as caught.

The PATHs (files or folders under src/; MUTATION_PATHS in make) choose a part. The run prints,
per file, the mutants caught, missed, judged equivalent and not built, writes every survivor to
build/mutation/missed.txt and fails when one survives that tools/mutation-equivalent.txt does not
list; it also lists, and fails on, the entries of that file that match no mutant of the part run
and those whose mutants the tests now catch.
"""

import argparse
import dataclasses
import json
import os
import re
import shutil
import shlex
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
WORK = os.path.join(ROOT, "build", "mutation")
EQUIVALENTS = os.path.join(ROOT, "tools", "mutation-equivalent.txt")

BUILD_SECONDS = 600
TEST_SECONDS = {"native": 60, "native+": 180, "wine": 90, "wine+": 240}

# Native tests that never run the driver: the include checks read text only.
NATIVE_NEVER = re.compile(r"^(include_order|include_order_catches)$")
# The driver's own native test programs, run first.
NATIVE_FIRST = re.compile(r"^(vz_unit_tests|vz_device_tests|e2e_tests|fuzz_replay\..*|"
                          r"sample_settings_tests)$")
# Windows tests that need the release archives (make dist) or fresh prefixes of their own, or that
# run no driver: left out, and said so in the README.
WINE_NEVER = re.compile(r"^(install|installer|installer_signing|.*_shipped|hostview_call_types|"
                        r"winkit_thunk_test|device_wine_search_cleanup)$")
WINE_LAST = re.compile(r"^(win32_slot_swaps|longrun_load_cycle|korvu_sim_tls_slots|"
                       r"profile\.wine_differential|e2e_host_cli)$")


# --- Reading the source ------------------------------------------------------------------------

@dataclasses.dataclass
class Line:
    number: int     # 1-based
    text: str       # as written
    code: str       # comments blanked, string and character literal contents blanked
    function: str   # the enclosing function (or type), "-" at namespace level
    region: str     # "both", "dll" (only the DLL has it) or "native" (only the native build)
    in_function: bool
    in_init: bool   # inside the braces of an initialiser
    mutable: bool   # not a preprocessor line, asm block or static_assert


def mask(text):
    """The source with comments and the insides of string and character literals blanked,
    lengths and line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            d = text.index("(", i)
            delim = ")" + text[i + 2:d] + '"'
            j = text.index(delim, d) + len(delim)
            out.append('R"' + re.sub(r"[^\n]", " ", text[i + 2:j - 1]) + '"')
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(c)  # a digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "catch", "static_cast",
            "reinterpret_cast", "const_cast", "decltype", "alignof", "noexcept", "defined"}


def scan(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    raw = text.split("\n")
    code = mask(text).split("\n")
    lines = []
    # The preprocessor regions: a stack of (region of the branch, region of its #else).
    stack = []
    continued = False
    asm_depth = None
    static_assert_depth = None
    scopes = []         # ("ns"|"type"|"function"|"block", name) per open brace
    head = ""           # text since the last ; { or }
    for number, (t, c) in enumerate(zip(raw, code), start=1):
        stripped = c.strip()
        region = next((r for r in reversed([s[0] for s in stack]) if r != "both"), "both")
        mutable = True
        if continued or stripped.startswith("#"):
            mutable = False
            continued = stripped.endswith("\\")
            m = re.match(r"#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)", stripped)
            if m:
                kind, cond = m.group(1), m.group(2)
                if kind in ("if", "ifdef", "ifndef"):
                    dll = re.search(r"__i386__|_WIN32", cond) is not None
                    if dll and kind != "ifndef" and "!" not in cond:
                        stack.append(["dll", "native"])
                    elif dll:
                        stack.append(["native", "dll"])
                    else:
                        stack.append(["both", "both"])
                elif kind in ("else", "elif") and stack:
                    stack[-1] = [stack[-1][1], stack[-1][1]]
                elif kind == "endif" and stack:
                    stack.pop()
            lines.append(Line(number, t, c, "-", region, False, False, False))
            continue
        if asm_depth is None and re.search(r"\b(__asm__|asm)\b", c):
            asm_depth = 0
        if asm_depth is not None:
            mutable = False
            asm_depth += c.count("(") - c.count(")")
            if asm_depth <= 0 and ";" in c:
                asm_depth = None
        if static_assert_depth is None and "static_assert" in c:
            static_assert_depth = 0
        if static_assert_depth is not None:
            mutable = False
            static_assert_depth += c.count("(") - c.count(")")
            if static_assert_depth <= 0 and ";" in c:
                static_assert_depth = None
        function = next((s[1] for s in reversed(scopes) if s[0] == "function"), None)
        if function is None:
            function = next((s[1] for s in reversed(scopes) if s[0] == "type"), "-")
        in_function = any(s[0] == "function" for s in scopes)
        in_init = any(s[0] == "init" for s in scopes)
        if re.search(r"\)\s*(const\s*)?(override\s*)?=\s*0\s*;", c):
            mutable = False  # a pure virtual function's "= 0" is no number
        lines.append(Line(number, t, c, function, region, in_function, in_init, mutable))
        # Follow the braces for the lines after this one.
        for ch in c:
            if ch == "{":
                h = head.strip()
                if any(s[0] == "function" for s in scopes):
                    init = re.search(r"(=|\w|\]|\breturn)\s*$", h) and \
                        not re.search(r"\b(else|do|try)\s*$", h)
                    scopes.append(("init", "") if init else ("block", ""))
                elif re.search(r"\bnamespace\b|extern\s+\"", h) and "(" not in h:
                    scopes.append(("ns", ""))
                elif (m := re.search(r"\b(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)", h)) \
                        and "(" not in h.split(m.group(1), 1)[1]:
                    scopes.append(("type", m.group(1)))
                elif "(" in h and not re.search(r"=\s*$", h.split("(")[0]):
                    name = None
                    for m in re.finditer(r"(~?[A-Za-z_]\w*(?:::~?[A-Za-z_]\w*)*)\s*\(", h):
                        if m.group(1).split("::")[-1] not in KEYWORDS and \
                                not m.group(1).startswith("__attribute__"):
                            name = m.group(1)
                            break
                    scopes.append(("function", name or "?") if name else ("block", ""))
                else:
                    scopes.append(("block", ""))
                head = ""
            elif ch == "}":
                if scopes:
                    scopes.pop()
                head = ""
            elif ch == ";":
                head = ""
            else:
                head += ch
        head += " "
    return lines


# --- Making the mutants ------------------------------------------------------------------------

@dataclasses.dataclass
class Mutant:
    file: str        # relative to the root
    line: int        # the first line changed
    function: str
    text: str        # the first changed line as written, stripped
    change: str      # e.g. "`<` -> `<=`", "`200` -> `201`", "call left out"
    region: str
    replace: dict    # line number -> new line text

    def key(self):
        return (self.file, self.function, self.text, self.change)

    def label(self):
        return f"{self.file}:{self.line}: {self.change} in {self.function}: {self.text}"


OPERATORS = [
    # (kind, pattern in the masked code, replacements)
    ("comparison", r"(?<=\s)<(?=\s)", ["<="]),
    ("comparison", r"(?<=\s)<=(?=\s)", ["<"]),
    ("comparison", r"(?<=\s)>(?=\s)", [">="]),
    ("comparison", r"(?<=\s)>=(?=\s)", [">"]),
    ("comparison", r"(?<=\s)==(?=\s)", ["!="]),
    ("comparison", r"(?<=\s)!=(?=\s)", ["=="]),
    ("logical", r"(?<=\s)&&(?=\s)", ["||"]),
    ("logical", r"(?<=\s)\|\|(?=\s)", ["&&"]),
    ("logical", r"!(?=[\w(])", [""]),
    ("arithmetic", r"(?<=\s)\+(?=\s)", ["-"]),
    ("arithmetic", r"(?<=\s)-(?=\s)", ["+"]),
    ("arithmetic", r"(?<=\s)\*(?=\s)", ["/"]),
    ("arithmetic", r"(?<=\s)/(?=\s)", ["*"]),
    ("arithmetic", r"(?<=\s)%(?=\s)", ["/"]),
    ("arithmetic", r"(?<=\s)\+=(?=\s)", ["-="]),
    ("arithmetic", r"(?<=\s)-=(?=\s)", ["+="]),
    ("arithmetic", r"\+\+", ["--"]),
    ("arithmetic", r"--", ["++"]),
]
LITERAL = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+)([uUlL]*)(?![\w.])")
BOOLEAN = re.compile(r"\b(true|false)\b")
CALL_START = re.compile(r"^\s*(?:[\w.\[\]>*-]+\s*(?:=|\+=|-=)\s*)?"
                        r"[A-Za-z_]\w*(?:(?:::|\.|->)[A-Za-z_]\w*)*\s*\(")
NOT_A_STATEMENT = re.compile(r"^\s*(return|if|for|while|switch|case|default|else|do|const|"
                             r"constexpr|static|using|typedef|template|struct|class|enum)\b")


def ordinal(k):
    return {1: "1st", 2: "2nd", 3: "3rd"}.get(k, f"{k}th")


def mutants_of(relpath):
    lines = scan(os.path.join(ROOT, relpath))
    out = []
    if "/win32/" in relpath:
        for ln in lines:
            ln.region = "dll"

    def add(ln, change, new_text, seen):
        seen[change] = seen.get(change, 0) + 1
        label = change if seen[change] == 1 else f"{change} ({ordinal(seen[change])})"
        out.append(Mutant(relpath, ln.number, ln.function, ln.text.strip(), label, ln.region,
                          {ln.number: new_text}))

    previous_end = True  # the previous code line ended a statement or opened a block
    for index, ln in enumerate(lines):
        c = ln.code
        if not ln.mutable or not c.strip():
            continue
        seen = {}
        edits = []  # (start, end, new, change)
        for _kind, pattern, news in OPERATORS:
            for m in re.finditer(pattern, c):
                old = m.group(0)
                for new in news:
                    change = f"`{old}` -> `{new}`" if new else f"`{old}` dropped"
                    edits.append((m.start(), m.end(), new, change))
        if ln.in_function or re.search(r"\bconstexpr\b|=|\{", c):
            for m in LITERAL.finditer(c):
                if re.search(r"\[\s*$", c[:m.start()]) and not ln.in_function:
                    pass  # an array bound at namespace level is a size, mutated like any literal
                value = int(m.group(1), 0)
                hexa = m.group(1).lower().startswith("0x")
                for v in ([value + 1, value - 1] if value > 0 else [value + 1]):
                    new = (hex(v) if hexa else str(v)) + m.group(2)
                    edits.append((m.start(1), m.end(2), new, f"`{m.group(0)}` -> `{new}`"))
            for m in BOOLEAN.finditer(c):
                new = "false" if m.group(1) == "true" else "true"
                edits.append((m.start(), m.end(), new, f"`{m.group(1)}` -> `{new}`"))
        edits.sort(key=lambda e: e[0])
        for start, end, new, change in edits:
            add(ln, change, ln.text[:start] + new + ln.text[end:], seen)
        # A call statement left out (all of its lines).
        if ln.in_function and not ln.in_init and previous_end and CALL_START.match(c) and \
                not NOT_A_STATEMENT.match(c):
            depth, j = 0, index
            while j < len(lines):
                depth += lines[j].code.count("(") - lines[j].code.count(")")
                if depth <= 0 and lines[j].code.rstrip().endswith(";"):
                    break
                j += 1
            first = re.match(r"^(\s*)", ln.text).group(1)
            decl = re.match(r"^\s*[A-Za-z_][\w:<>]*[*&]?\s+[A-Za-z_]\w*\s*=", c)
            if j < len(lines) and not decl:
                replace = {lines[k].number: "" for k in range(index + 1, j + 1)}
                replace[ln.number] = first + "{}"
                seen["call left out"] = seen.get("call left out", 0) + 1
                label = "call left out"
                out.append(Mutant(relpath, ln.number, ln.function, ln.text.strip(), label,
                                  ln.region, replace))
        s = c.strip()
        previous_end = s.endswith((";", "{", "}", ":")) or s == "else" or \
            (s.startswith(("if", "for", "while", "else")) and s.endswith(")"))
    return out


def source_files(paths):
    chosen = []
    for p in paths:
        full = os.path.join(ROOT, p)
        if os.path.isdir(full):
            for d, _, names in sorted(os.walk(full)):
                chosen += [os.path.relpath(os.path.join(d, n), ROOT) for n in sorted(names)
                           if n.endswith((".cpp", ".h"))]
        elif os.path.isfile(full):
            chosen.append(os.path.relpath(full, ROOT))
        else:
            sys.exit(f"mutation: no such file or folder: {p}")
    return sorted(set(chosen))


# --- The equivalents ---------------------------------------------------------------------------

def read_equivalents():
    entries, current = [], {}
    if not os.path.exists(EQUIVALENTS):
        return entries
    with open(EQUIVALENTS, encoding="utf-8") as f:
        for number, raw in enumerate(f, start=1):
            line = raw.rstrip("\n")
            if line.startswith("#"):
                continue
            if not line.strip():
                if current:
                    entries.append(current)
                current = {}
                continue
            m = re.match(r"^(file|function|line|change|reason):\s?(.*)$", line)
            if not m:
                sys.exit(f"{EQUIVALENTS}:{number}: not an entry line: {line}")
            if not current:
                current["at"] = number
            current[m.group(1)] = m.group(2).strip()
    if current:
        entries.append(current)
    for e in entries:
        missing = [k for k in ("file", "function", "line", "change", "reason") if k not in e]
        if missing:
            sys.exit(f"{EQUIVALENTS}:{e['at']}: entry without {', '.join(missing)}")
    return entries


# --- The working copies ------------------------------------------------------------------------

def run(cmd, cwd=None, env=None, timeout=None, log=None):
    """Runs a command in its own process group; returns its status, or None when it ran past the
    time limit (then the whole group is killed)."""
    with open(log, "ab") if log else open(os.devnull, "wb") as out:
        p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            return p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            return None


def sync(source, target, exclude):
    """Copies the tree at source to target, skipping the excluded paths (relative) and every file
    whose size and time are already the same; symbolic links stay links."""
    for d, dirs, files in os.walk(source):
        rel = os.path.relpath(d, source)
        rel = "" if rel == "." else rel
        dirs[:] = [x for x in dirs if os.path.join(rel, x) not in exclude]
        os.makedirs(os.path.join(target, rel), exist_ok=True)
        for name in files + [x for x in dirs if os.path.islink(os.path.join(d, x))]:
            src, dst = os.path.join(d, name), os.path.join(target, rel, name)
            if os.path.join(rel, name) in exclude:
                continue
            if os.path.islink(src):
                if os.path.islink(dst) and os.readlink(dst) == os.readlink(src):
                    continue
                if os.path.lexists(dst):
                    os.remove(dst) if not os.path.isdir(dst) or os.path.islink(dst) else \
                        shutil.rmtree(dst)
                os.symlink(os.readlink(src), dst)
                continue
            a = os.stat(src)
            try:
                b = os.lstat(dst)
                if b.st_size == a.st_size and b.st_mtime_ns == a.st_mtime_ns:
                    continue
            except FileNotFoundError:
                pass
            if os.path.lexists(dst):
                os.remove(dst)
            shutil.copy2(src, dst, follow_symlinks=False)
        dirs[:] = [x for x in dirs if not os.path.islink(os.path.join(d, x))]


def namespaces_work():
    return run(["unshare", "-m", "sh", "-c", f"mount --bind {ROOT} {ROOT}"], timeout=30) == 0


class Copy:
    """One working copy. With mount namespaces the copy is seen at the root's own path, so its
    build folders are copies of the root's and need no build of their own; without, it is a tree
    configured and built at its own path."""

    EXCLUDE = ["build/mutation", "build/dist", "build/dist-work", "build/native-plain",
               "build/fuzz", "build/bench", "build/valgrind", ".git"]

    def __init__(self, k, shared_path):
        self.k = k
        self.dir = os.path.join(WORK, f"copy-{k}")
        self.shared = shared_path
        self.here = ROOT if shared_path else self.dir   # the path the copy's commands see
        self.log = os.path.join(WORK, f"copy-{k}.log")
        self.dirty = os.path.join(WORK, f"copy-{k}.dirty")
        self.wine_started = False
        self.env = dict(os.environ, WINEPREFIX=os.path.join(self.here, "build/win32/wineprefix"),
                        WINEARCH="win32", WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")

    def argv(self, cmd, cwd=None):
        script = f"cd {shlex.quote(cwd or self.here)} && exec " + " ".join(shlex.quote(a) for a in cmd)
        if self.shared:
            script = f"mount --bind {shlex.quote(self.dir)} {shlex.quote(ROOT)} && " + script
            return ["unshare", "-m", "sh", "-c", script]
        return ["sh", "-c", script]

    def call(self, cmd, timeout, cwd=None):
        return run(self.argv(cmd, cwd), env=self.env, timeout=timeout, log=self.log)

    def prepare(self, build_jobs):
        os.makedirs(self.dir, exist_ok=True)
        open(self.log, "w").close()
        sync(ROOT, self.dir, self.EXCLUDE + ([] if self.shared else ["build"]))
        if os.path.exists(self.dirty):
            # A run that stopped with a mutant in place: its objects are newer than the source.
            with open(self.dirty) as f:
                for rel in f.read().split():
                    if os.path.exists(os.path.join(self.dir, rel)):
                        os.utime(os.path.join(self.dir, rel))
            os.remove(self.dirty)
        for preset in ("native", "win32"):
            if not self.shared:
                if self.call(["cmake", "--preset", preset], BUILD_SECONDS) != 0:
                    sys.exit(f"mutation: cmake --preset {preset} failed in {self.dir} ({self.log})")
            if self.build(preset, build_jobs) != 0:
                sys.exit(f"mutation: the unchanged tree does not build in {self.dir} ({self.log})")
        self.native_tests = self.tests("native")
        self.wine_tests = self.tests("win32")

    def build(self, preset, jobs=1):
        return self.call(["cmake", "--build", "--preset", preset, "-j", str(jobs)], BUILD_SECONDS)

    def tests(self, preset):
        """The test programs of a preset, by tier: GoogleTest programs whose tests CTest lists one
        by one are run once, whole."""
        out = subprocess.run(self.argv(["ctest", "--test-dir",
                                        os.path.join(self.here, "build", preset),
                                        "--show-only=json-v1"]),
                             capture_output=True, text=True, env=self.env, check=True).stdout
        programs, seen = [], set()
        for t in json.loads(out)["tests"]:
            name, cmd = t["name"], t.get("command")
            props = {p["name"]: p["value"] for p in t.get("properties", [])}
            if not cmd or props.get("DISABLED"):
                continue
            if any(a.startswith("--gtest_filter=") for a in cmd):
                cmd = [a for a in cmd if not a.startswith("--gtest_filter=")]
                name = os.path.basename(cmd[0])
            if (name, tuple(cmd)) in seen:
                continue
            seen.add((name, tuple(cmd)))
            env = dict(e.split("=", 1) for e in props.get("ENVIRONMENT", []))
            if preset == "native":
                if NATIVE_NEVER.match(name):
                    continue
                tier = "native" if NATIVE_FIRST.match(name) else "native+"
            else:
                if WINE_NEVER.match(name):
                    continue
                tier = "wine+" if WINE_LAST.match(name) else "wine"
            programs.append((tier, name, cmd, props.get("WORKING_DIRECTORY", self.here), env))
        return programs

    def run_tier(self, tier):
        """The name of the first program of the tier that fails, or None when all pass."""
        programs = [p for p in self.native_tests + self.wine_tests if p[0] == tier]
        if tier.startswith("wine") and not self.wine_started:
            self.call(["wineserver", "-p"], 60)
            self.call(["wine", "cmd", "/c", "exit"], 120)
            self.wine_started = True
        for _tier, name, cmd, cwd, env in programs:
            setenv = ["env"] + [f"{k}={v}" for k, v in env.items()]
            status = self.call(setenv + cmd, TEST_SECONDS[tier], cwd=cwd)
            if status is None:
                return name + " (time limit)"
            if status != 0:
                return name
        return None

    def stop_wine(self):
        if self.wine_started:
            self.call(["wineserver", "-k"], 60)
            self.wine_started = False


# --- One mutant --------------------------------------------------------------------------------

class Worker:
    def __init__(self, copy):
        self.copy = copy
        self.current = None   # the file holding a mutant, relative
        self.originals = {}

    def original(self, rel):
        if rel not in self.originals:
            with open(os.path.join(ROOT, rel), encoding="utf-8") as f:
                self.originals[rel] = f.read().split("\n")
        return self.originals[rel]

    def write(self, rel, lines):
        path = os.path.join(self.copy.dir, rel)
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        now = time.time()
        os.utime(path, (now, now))

    def restore(self):
        if self.current:
            self.write(self.current, self.original(self.current))
            self.current = None
            os.remove(self.copy.dirty)

    def test(self, m):
        if self.current and self.current != m.file:
            self.restore()
        lines = list(self.original(m.file))
        for number, new in m.replace.items():
            lines[number - 1] = new
        with open(self.copy.dirty, "w") as f:
            f.write(m.file)
        self.current = m.file
        self.write(m.file, lines)
        presets = {"dll": ["win32"], "native": ["native"], "both": ["native", "win32"]}[m.region]
        for preset in presets:
            if self.copy.build(preset) != 0:
                return "not built", preset
            tiers = ["native", "native+"] if preset == "native" else ["wine", "wine+"]
            for tier in tiers:
                failed = self.copy.run_tier(tier)
                if failed:
                    return "caught", failed
        return "missed", ""

    def finish(self):
        self.restore()
        self.copy.build("native")
        self.copy.build("win32")
        self.copy.stop_wine()


# --- The run -----------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("paths", nargs="*", default=["src"])
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("MUTATION_JOBS", "6")))
    parser.add_argument("--list", action="store_true", help="list the mutants and stop")
    args = parser.parse_args()
    started = time.time()

    files = [f for f in source_files(args.paths) if f.startswith("src/")]
    mutants = [m for f in files for m in mutants_of(f)]
    if args.list:
        for m in mutants:
            print(f"{m.label()}  [{m.region}]")
        print(f"{len(mutants)} mutants in {len(files)} files")
        return 0

    read_equivalents()  # a malformed file stops the run before it starts
    os.makedirs(WORK, exist_ok=True)
    jobs = max(1, min(args.jobs, len(mutants)))
    shared = namespaces_work()
    print(f"mutation: {len(mutants)} mutants in {len(files)} files, {jobs} working copies"
          f"{'' if shared else ' (each built at its own path: no mount namespaces here)'}",
          flush=True)
    if shared:
        # The copies start from the root's own build folders, brought up to date first.
        for preset in ("native", "win32"):
            subprocess.run(["cmake", "--preset", preset], cwd=ROOT, check=True,
                           stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", "--preset", preset, "-j", str(jobs)], cwd=ROOT,
                           check=True, stdout=subprocess.DEVNULL)
    copies = [Copy(k, shared) for k in range(1, jobs + 1)]
    failures = []

    def prepare(c):
        try:
            c.prepare(1 if not shared else 2)
        except SystemExit as e:
            failures.append(str(e))
    threads = [threading.Thread(target=prepare, args=(c,)) for c in copies]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failures:
        sys.exit("\n".join(failures))
    print(f"mutation: working copies ready after {time.time() - started:.0f} s", flush=True)

    # The mutants sorted by file, so that a copy mostly stays on one file.
    queue = list(enumerate(mutants))
    lock = threading.Lock()
    results = [None] * len(mutants)
    done = [0]

    def work(copy):
        worker = Worker(copy)
        while True:
            with lock:
                if not queue:
                    break
                i, m = queue.pop(0)
            began = time.time()
            outcome, by = worker.test(m)
            with lock:
                results[i] = (outcome, f"{by} {time.time() - began:.0f}s")
                done[0] += 1
                if outcome == "missed":
                    print(f"  missed: {m.label()}", flush=True)
                if done[0] % 25 == 0:
                    print(f"mutation: {done[0]}/{len(mutants)} after "
                          f"{time.time() - started:.0f} s", flush=True)
        worker.finish()

    threads = [threading.Thread(target=work, args=(c,)) for c in copies]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    # The report, with the equivalents as they are now (they may be edited during a long run).
    equivalents = read_equivalents()
    known = {(e["file"], e["function"], e["line"], e["change"]): e for e in equivalents}
    table = {}
    survivors, matched = [], set()
    for m, (outcome, by) in zip(mutants, results):
        row = table.setdefault(m.file, {"caught": 0, "missed": 0, "equivalent": 0,
                                         "not built": 0})
        if outcome == "missed" and m.key() in known:
            outcome = "equivalent"
            matched.add(m.key())
        elif outcome == "missed":
            survivors.append(m)
        row[outcome] += 1
    with open(os.path.join(WORK, "results.txt"), "w") as f:
        for m, (outcome, by) in zip(mutants, results):
            f.write(f"{outcome}\t{by}\t{m.label()}\n")
    with open(os.path.join(WORK, "missed.txt"), "w") as f:
        for m in mutants:
            if m.key() in matched or m in survivors:
                f.write(f"{'equivalent' if m.key() in matched else 'missed'}: {m.label()}\n")
    print(f"\n{'file':44} {'caught':>7} {'missed':>7} {'equiv.':>7} {'not built':>10}")
    totals = {"caught": 0, "missed": 0, "equivalent": 0, "not built": 0}
    for file, row in table.items():
        print(f"{file:44} {row['caught']:7} {row['missed']:7} {row['equivalent']:7} "
              f"{row['not built']:10}")
        for k in totals:
            totals[k] += row[k]
    print(f"{'all':44} {totals['caught']:7} {totals['missed']:7} {totals['equivalent']:7} "
          f"{totals['not built']:10}")
    built = totals["caught"] + totals["missed"] + totals["equivalent"]
    if built:
        print(f"caught {totals['caught']} of {built} built ({100.0 * totals['caught'] / built:.1f} "
              f"%), {totals['equivalent']} judged equivalent; "
              f"{time.time() - started:.0f} s with {jobs} working copies")
    stale = [e for e in equivalents
             if e["file"] in files and (e["file"], e["function"], e["line"], e["change"])
             not in {m.key() for m in mutants}]
    for e in stale:
        print(f"mutation: {os.path.relpath(EQUIVALENTS, ROOT)}:{e['at']}: matches no mutant: "
              f"{e['file']} {e['function']}: {e['line']} ({e['change']})")
    # An entry whose every built mutant a test now catches was judged wrongly, or the test that
    # catches it looks at what no host could: either way it is to be judged again.
    outcomes = {}
    for m, (outcome, _by) in zip(mutants, results):
        if outcome != "not built":
            outcomes.setdefault(m.key(), set()).add(outcome)
    caught_now = [e for e in equivalents
                  if outcomes.get((e["file"], e["function"], e["line"], e["change"])) == {"caught"}]
    for e in caught_now:
        print(f"mutation: {os.path.relpath(EQUIVALENTS, ROOT)}:{e['at']}: judged equivalent, but "
              f"the tests catch it: {e['file']} {e['function']}: {e['line']} ({e['change']})")
    for m in survivors:
        print(f"mutation: missed, and not judged equivalent: {m.label()}")
    print(f"mutation: the survivors are in {os.path.relpath(WORK, ROOT)}/missed.txt")
    return 1 if survivors or stale or caught_now else 0


if __name__ == "__main__":
    sys.exit(main())

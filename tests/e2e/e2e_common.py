"""What the end-to-end checks share: the failures they collect, how they
read console text, and the directories and trees of files they compare."""
import os
import shutil
import subprocess

failures = []


def fail(where, what):
    failures.append(f"{where}: {what}")


def check(condition, where, what):
    if not condition:
        fail(where, what)
    return condition


def report_failures():
    """Prints the failures collected; True when there were any."""
    if not failures:
        return False
    print(f"{len(failures)} failures:")
    for failure in failures:
        print("  " + failure)
    return True


def console_lines(output):
    """Console bytes with CR LF read as LF (a Windows program prints CR LF)."""
    return output.replace(b"\r\n", b"\n")


def fresh(work, name, store):
    """A directory of its own holding a copy of the store (as store.pfc)."""
    directory = os.path.join(work, name)
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    os.link(store, os.path.join(directory, "store.pfc"))
    return directory


def tree_bytes(root):
    """The bytes of every file below `root`, by its path relative to it, a
    Maildir message's name without the time it took it ("SECONDS.")."""
    found = {}
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root)
            if os.path.basename(directory) == "cur":
                relative = os.path.join(os.path.dirname(relative), name.split(".", 1)[-1])
            with open(path, "rb") as f:
                found[relative] = f.read()
    return found


def built_stores(make_stores, sample, work):
    """Builds the stores of the program `make_stores` in work/stores; their
    paths, sorted, and `sample` after them when it is given."""
    stores_dir = os.path.join(work, "stores")
    os.makedirs(stores_dir)
    subprocess.run([os.path.abspath(make_stores), stores_dir], check=True)
    stores = sorted(os.path.join(stores_dir, s) for s in os.listdir(stores_dir) if s.endswith(".pfc"))
    if sample:
        stores.append(os.path.abspath(sample))
    return stores

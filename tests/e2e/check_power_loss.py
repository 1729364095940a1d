#!/usr/bin/env python3
"""A power loss right after the program says it is done.

The program writes onto an ext4 file system of its own, on a loop device
(mounted with commit=60, so that the system itself writes nothing back for
a minute). The moment the program has exited, the loop device's image is
copied: that copy is what a disk pulled out, or a machine that lost its
power, would hold. Mounted again (the journal replayed), the copy must hold
every file of the run whole, in every format. With --no-sync the files are
not on the disk yet: the copy lacks files, or holds them empty. And a run
on what a power loss a few seconds after a --no-sync run left (names that
hold empty files, as ext4 leaves them) writes every mail again under its own
name, none as _2.

A flush the system refuses (EIO injected into syncfs by strace) is said
with its reason, and the run fails (status 1); the files stay.

The power loss needs root, loop devices and ext4 (mkfs.ext4, losetup,
mount), the refused flush strace; each part says why it is skipped where the
machine does not allow it, and the whole check skips (status 77) when
neither could run.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

from e2e_common import check, report_failures

SKIP = 77


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIP)


def run(*command, **kwargs):
    return subprocess.run(list(command), check=True, capture_output=True, **kwargs)


def tree(root):
    """Every file under root: its path below root, and the hash of its bytes
    (None for an empty file)."""
    found = {}
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                data = f.read()
            found[os.path.relpath(path, root)] = hashlib.sha256(data).hexdigest() if data else None
    return found


class LoopFileSystem:
    """An ext4 file system in an image file, on a loop device, mounted."""

    def __init__(self, image, mount_point, make=True, options="commit=60"):
        self.image = image
        self.mount_point = mount_point
        if make:
            with open(image, "wb") as f:
                f.truncate(192 * 1024 * 1024)
            run("mkfs.ext4", "-q", "-F", image)
        self.device = run("losetup", "-f", "--show", image, text=True).stdout.strip()
        os.makedirs(mount_point, exist_ok=True)
        try:
            run("mount", "-o", options, self.device, mount_point)
        except subprocess.CalledProcessError:
            run("losetup", "-d", self.device)
            raise

    def close(self):
        subprocess.run(["umount", self.mount_point], capture_output=True)
        subprocess.run(["losetup", "-d", self.device], capture_output=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--filcabex", required=True)
    parser.add_argument("--make-store", required=True, help="make_bench_store")
    parser.add_argument("--mb", default="20")
    args = parser.parse_args()

    if not sys.platform.startswith("linux"):
        skip("syncfs and loop devices are Linux's")
    work = tempfile.mkdtemp(prefix="filcabex-power-")
    try:
        store = os.path.join(work, "box.pfc")
        run(args.make_store, "--shape", "mixed", "--mb", "2", store)
        refused = flush_refused(args, store, work)
        reason = loop_unavailable(work)
        if reason:
            print(f"power loss skipped: {reason}")
            if not refused:
                skip(reason)
            return report_failures()
        run(args.make_store, "--shape", "mixed", "--mb", args.mb, store)

        for fmt in ("eml", "maildir", "mbox"):
            for sync in (True, False):
                where = f"-f {fmt}" + ("" if sync else " --no-sync")
                image = os.path.join(work, "disk.img")
                disk = LoopFileSystem(image, os.path.join(work, "disk"))
                try:
                    out = os.path.join(disk.mount_point, "out")
                    command = [args.filcabex, "-f", fmt, "-o", out, store]
                    if not sync:
                        command.insert(1, "--no-sync")
                    r = subprocess.run(command, capture_output=True)
                    # The power goes now: what the disk holds is the image.
                    shutil.copyfile(image, os.path.join(work, "after.img"))
                    check(r.returncode == 0, where, f"status {r.returncode}: {r.stderr[-300:]!r}")
                    written = tree(out)
                finally:
                    disk.close()
                    os.remove(image)
                after = LoopFileSystem(os.path.join(work, "after.img"), os.path.join(work, "after"), make=False,
                                       options="rw")
                try:
                    kept = tree(os.path.join(after.mount_point, "out"))
                finally:
                    after.close()
                    os.remove(os.path.join(work, "after.img"))
                whole = [p for p, h in written.items() if h is not None and kept.get(p) == h]
                print(f"{where}: {len(whole)} of {len(written)} files whole after the power loss")
                check(len(written) > 2, where, f"only {len(written)} files written")
                if sync:
                    lost = sorted(p for p in written if kept.get(p) != written[p])
                    check(not lost, where, f"{len(lost)} files not whole, e.g. {lost[:3]}")
                else:
                    check(len(whole) < len(written), where, "every file whole without a sync")
        again_after_loss(args, store, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report_failures()


def loop_unavailable(work):
    """Why no ext4 on a loop device can be had here; None when it can."""
    if os.geteuid() != 0:
        return "loop devices and mounts need root"
    for tool in ("mkfs.ext4", "losetup", "mount", "umount"):
        if shutil.which(tool) is None:
            return f"{tool} is missing"
    try:
        LoopFileSystem(os.path.join(work, "probe.img"), os.path.join(work, "probe")).close()
        os.remove(os.path.join(work, "probe.img"))
    except (subprocess.CalledProcessError, OSError) as e:
        stderr = getattr(e, "stderr", b"") or b""
        return f"no loop device or mount here: {stderr.decode(errors='replace').strip() or e}"
    return None


def flush_refused(args, store, work):
    """A run whose syncfs fails with EIO; False when strace cannot inject it."""
    if shutil.which("strace") is None:
        print("refused flush skipped: strace is missing")
        return False
    where = "syncfs failing with EIO"
    out = os.path.join(work, "refused")
    # The leak checker of a sanitizer build does not work under ptrace.
    asan = os.environ.get("ASAN_OPTIONS")
    env = dict(os.environ, ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0")
    r = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=syncfs", "-e",
                        "inject=syncfs:error=EIO", args.filcabex, "-o", out, store], capture_output=True, env=env)
    if b"inject" in r.stderr and r.returncode != 1:
        print(f"refused flush skipped: strace cannot inject here: {r.stderr[:200]!r}")
        return False
    lines = r.stderr.decode(errors="replace").splitlines()
    mailbox = os.path.join(out, "mail_Bench Mailbox")
    check(r.returncode == 1, where, f"status {r.returncode}")
    check(f"filcabex: {mailbox}: Input/output error" in lines, where, f"no reason: {lines[-3:]}")
    check(bool(lines) and lines[-1].endswith("; the disk may not hold them all"), where, f"summary {lines[-1:]}")
    files = tree(mailbox)
    check(files and all(h is not None for h in files.values()), where, "message files missing or empty")
    print(f"{where}: status {r.returncode}, {lines[-2:]}")
    shutil.rmtree(out, ignore_errors=True)
    return True


def again_after_loss(args, store, work):
    where = "a run after a power loss 6 s after --no-sync"
    image = os.path.join(work, "disk.img")
    disk = LoopFileSystem(image, os.path.join(work, "disk"), options="commit=5")
    try:
        out = os.path.join(disk.mount_point, "out")
        r = subprocess.run([args.filcabex, "--no-sync", "-o", out, store], capture_output=True)
        check(r.returncode == 0, where, f"status {r.returncode}")
        written = tree(out)
        time.sleep(6)
        shutil.copyfile(image, os.path.join(work, "after.img"))
    finally:
        disk.close()
        os.remove(image)
    after = LoopFileSystem(os.path.join(work, "after.img"), os.path.join(work, "after"), make=False, options="rw")
    try:
        out = os.path.join(after.mount_point, "out")
        left = tree(out)
        empty = sum(1 for h in left.values() if h is None)
        r = subprocess.run([args.filcabex, "-o", out, store], capture_output=True)
        check(r.returncode == 0, where, f"status {r.returncode}: {r.stderr[-300:]!r}")
        again = tree(out)
        print(f"{where}: {empty} of {len(left)} files left empty, {len(written)} written; again: "
              f"{r.stderr.decode(errors='replace').strip()}")
        check(again == written, where,
              f"{sum(1 for p in written if again.get(p) != written[p])} files not whole, "
              f"{len(set(again) - set(written))} more files than the first run wrote")
    finally:
        after.close()
        os.remove(os.path.join(work, "after.img"))


if __name__ == "__main__":
    sys.exit(main())

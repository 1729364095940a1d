"""What the end-to-end checks share: the failures they collect and how they
read console text."""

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

"""What the test peers of this folder share: a peer runs in the background, detached from the
test that starts it, and leaves its process numbers in files of its state folder for the test
that stops it."""
import os
import signal


def remove_files(state_dir, names):
    for name in names:
        try:
            os.remove(os.path.join(state_dir, name))
        except FileNotFoundError:
            pass


def spawn_detached(body, *args):
    """Runs body(*args) in a child of its own session, its standard streams on /dev/null (so
    that CTest does not wait for pipes the peer would hold open); gives the child's number."""
    pid = os.fork()
    if pid == 0:
        os.setsid()
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(devnull, fd)
        try:
            body(*args)
        finally:
            os._exit(0)
    return pid


def stop_by_pid_files(state_dir, names):
    """Asks each process named in one of the files to end, then removes the file; a file that
    is missing or names a process already gone is no failure."""
    for name in names:
        path = os.path.join(state_dir, name)
        try:
            with open(path) as f:
                pid = int(f.read().strip())
            os.kill(pid, signal.SIGTERM)
        except (FileNotFoundError, ValueError, ProcessLookupError, PermissionError):
            pass
        remove_files(state_dir, [name])

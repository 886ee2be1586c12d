"""A registry of the tests' own: VELM_REGISTRY in a temporary folder, filled by `velm register`
of the build's library, so no test reads or writes the user's registry."""

import os
import shutil
import subprocess
import tempfile

_folder = None


def set_up():
    global _folder
    _folder = tempfile.mkdtemp(prefix="velm-python-")
    os.environ["VELM_REGISTRY"] = os.path.join(_folder, "registry.reg")
    os.environ["XDG_DATA_HOME"] = os.path.join(_folder, "data")
    os.environ["XDG_DATA_DIRS"] = os.path.join(_folder, "none")
    register()
    return _folder


def register(*args):
    subprocess.run([os.environ["VELM_COMMAND"], "register", *args], check=True,
                   stdout=subprocess.DEVNULL)


def unregister():
    subprocess.run([os.environ["VELM_COMMAND"], "unregister"], check=True,
                   stdout=subprocess.DEVNULL)


def tear_down():
    shutil.rmtree(_folder, ignore_errors=True)


def write(name, data):
    path = os.path.join(_folder, name)
    with open(path, "wb") as f:
        f.write(data)
    return path

"""The README's Python example runs as written, and the copy in the examples folder is it."""

import os
import subprocess
import sys
import unittest

import registry_fixture

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def setUpModule():
    registry_fixture.set_up()


def tearDownModule():
    registry_fixture.tear_down()


def readme_example():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    return text.split("## From Python", 1)[1].split("```python\n", 1)[1].split("```", 1)[0]


class Readme(unittest.TestCase):
    def test_the_example_prints_the_subject_in_its_character_set(self):
        path = registry_fixture.write(
            "menu.eml", b"From: ann@example.com\r\nSubject: Caf\xe9 menu\r\nMIME-Version: 1.0\r\n"
            b"Content-Type: text/plain; charset=iso-8859-1\r\n\r\nSoup.\r\n")
        script = registry_fixture.write("subject.py", readme_example().encode("utf-8"))
        out = subprocess.run([sys.executable, script, path], check=True, capture_output=True)
        self.assertEqual(out.stdout.decode("utf-8").splitlines(), ["Caf\u00e9 menu", "1"])

    def test_the_examples_folder_holds_the_same_script(self):
        with open(os.path.join(ROOT, "bindings/python/examples/subject.py"),
                  encoding="utf-8") as f:
            self.assertTrue(f.read().endswith(readme_example()))


if __name__ == "__main__":
    unittest.main()

"""Objects belong to the thread that made them, as the runtime's apartments say."""

import gc
import threading
import unittest

import registry_fixture
import velm


def setUpModule():
    registry_fixture.set_up()


def tearDownModule():
    registry_fixture.tear_down()


def run_in_thread(work):
    outcome = {}

    def body():
        try:
            outcome["value"] = work()
        except BaseException as e:
            outcome["error"] = e

    t = threading.Thread(target=body)
    t.start()
    t.join()
    return outcome


class Apartments(unittest.TestCase):
    def test_a_call_from_another_thread_raises_wrong_thread(self):
        msg = velm.CreateObject("VOVIdIruz.VELMMessage")
        for work in (lambda: msg.EnableMethodErrors, lambda: msg.LoadMessage("/nonexistent"),
                     lambda: setattr(msg, "EnableMethodErrors", True)):
            outcome = run_in_thread(work)
            self.assertIsInstance(outcome.get("error"), velm.COMError)
            self.assertEqual(outcome["error"].hresult, 0x8001010E)
        self.assertIs(msg.EnableMethodErrors, False)

    def test_each_thread_makes_and_uses_objects_of_its_own(self):
        def work():
            m = velm.CreateObject("VOVIdIruz.VELMMessage")
            m.EnableMethodErrors = True
            return m.EnableMethodErrors

        self.assertEqual(run_in_thread(work), {"value": True})

    def test_an_object_may_be_released_on_another_thread(self):
        holder = [velm.CreateObject("VOVIdIruz.VELMMessage")]

        def work():
            holder.clear()
            gc.collect()
            return True

        self.assertEqual(run_in_thread(work), {"value": True})


if __name__ == "__main__":
    unittest.main()

"""Prints the subject of a message file in its own character set: subject.py FILE"""
import sys
import velm

msg = velm.CreateObject("VOVIdIruz.VELMMessage")   # or "VOVIdIruz.VELMMessage.20"
msg.EnableMethodErrors = True                       # a failing method raises velm.COMError
msg.LoadMessage(sys.argv[1])
rc, charset = msg.GetContentParameter("charset")    # [out] values follow the result
print(msg.Subject.encode("utf-8", "surrogateescape").decode(charset or "utf-8"))
print(velm.constants.RCPT_TO)                       # every enumeration member of the library

#!/usr/bin/env python3
"""Writes the finished contest of the drawing example: RTUSER.DAT with three
callers and RTTICKET.DAT with six tickets issued in January 2024, no winner
drawn yet. Run it in examples/drawing to make the two files afresh."""
import calendar
import struct


def caller(name, address1, address2, city_state, zip_code, phone, last, tickets):
    def text(s, n):
        b = s.encode("cp437")[: n - 1]
        return b + bytes(n - len(b))

    rec = (text(name, 81) + text(address1, 51) + text(address2, 51) +
           text(city_state, 51) + text(zip_code, 21) + text(phone, 21) +
           struct.pack("<ihhhh", last, 1, 1, tickets, tickets))
    assert len(rec) == 288
    return rec


def day(d):
    return calendar.timegm((2024, 1, d, 0, 0, 0))


callers = [
    caller("CAROL BROWN", "12 Elm Street", "Apt 3", "Springfield, IL", "62701",
           "217-555-0134", day(22), 3),
    caller("JACK SMITH", "400 Oak Avenue", "", "Dayton, OH", "45402",
           "937-555-0188", day(15), 2),
    caller("EVE BLACK", "7 Harbor Road", "PO Box 9", "Portland, ME", "04101",
           "207-555-0102", day(9), 1),
]
# (holder's record number, day of January)
tickets = [(1, 3), (2, 5), (3, 9), (1, 12), (2, 15), (1, 22)]

with open("RTUSER.DAT", "wb") as f:
    f.write(b"".join(callers))
with open("RTTICKET.DAT", "wb") as f:
    f.write(struct.pack("<Hi", 0x8000, len(tickets)))
    for holder, d in tickets:
        f.write(struct.pack("<hi", holder, day(d)))

#!/usr/bin/env python3
"""One session of a hospital information system (HIS) with libvarnostandard,
from the organisation's login to a card reading, through ctypes.

    his_session.py [--lib PATH] [ORG PASSWORD [RESULT_SIZE]]

PATH is the library to load (default: the installed one). ORG and PASSWORD
are the organisation's account (default: the demo hospital of the
simulator's demo scenario). RESULT_SIZE is the size the reply buffers of the
business and settlement calls start with (default 4096); a small one shows
how a HIS retries when a reply does not fit.

The library reads manifest.json beside its own file: that file names the
service this session talks to. Each step prints one line; the program exits
0 when every step succeeded, and 1 with the library's error text as soon as
one failed.
"""

import argparse
import ctypes
import json
import locale
import sys
import sysconfig

# Sizes the header promises for outputs that come without a size: the
# library never writes more than these, NUL included.
ERROR_SIZE = 4096
CARD_TEXT_SIZE = 4096
FUNID_LIST_SIZE = 65536

# The start of the error text when a reply is larger than the buffer given;
# the reply's length in bytes follows it.
INSUFFICIENT = b"Insufficient output memory: return data's size:"

# The texts cross the library in the code page of the locale (or of
# "his_code_page" in manifest.json); Python's own texts are Unicode.
locale.setlocale(locale.LC_ALL, "")
ENCODING = locale.getpreferredencoding(False)


class Failed(Exception):
    def __init__(self, step, text):
        super().__init__(f"{step} failed: {text}")


def load(path):
    """Loads the library and declares the exports this session calls, so
    ctypes checks every argument."""
    lib = ctypes.CDLL(path)
    text, out, size = ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int
    prototypes = {
        "authorization": [text, text, out],
        "get_login_state": [out, text],
        "get_funid_list": [text, text, out, out],
        "business_handle": [text, size, out, out],
        "settle_handle": [text, size, out, out],
        "read_cardnum_and_name": [out, out, out],
        "cardno_exist": [text, out, out],
    }
    for name, arguments in prototypes.items():
        function = getattr(lib, name)
        function.argtypes = arguments
        function.restype = ctypes.c_int
    return lib


def encode(text):
    return text.encode(ENCODING)


def decode(buffer):
    return buffer.value.decode(ENCODING, errors="replace")


def post(function, request, size):
    """Posts `request` with business_handle or settle_handle. When the reply
    does not fit the buffer, the library keeps it and says how long it is;
    the same request text posted again with a larger buffer receives that
    kept reply, so the service does not act twice (a settlement is not
    booked twice)."""
    error = ctypes.create_string_buffer(ERROR_SIZE)
    while True:
        result = ctypes.create_string_buffer(size)
        if function(request, size, result, error) == 0:
            return json.loads(decode(result))
        if not error.value.startswith(INSUFFICIENT):
            raise Failed(function.__name__, decode(error))
        # The reply's length, and one byte for its NUL.
        size = int(error.value[len(INSUFFICIENT):]) + 1
        print(f"  reply of {size - 1} bytes did not fit; "
              "asking again with room for it")


def session(lib, org, password, result_size):
    error = ctypes.create_string_buffer(ERROR_SIZE)

    # 1. The organisation logs in, then the operator, as the organisation's
    # auth mode asks (the demo hospital needs no operator dialog).
    if lib.authorization(encode(org), encode(password), error) != 0:
        raise Failed("authorization", decode(error))
    state = ctypes.create_string_buffer(2)  # "1" or "0"
    lib.get_login_state(state, None)
    print(f"authorization: ok, logged in: {decode(state)}")

    # 2. The functions this organisation may call, each followed by "|".
    funids = ctypes.create_string_buffer(FUNID_LIST_SIZE)
    if lib.get_funid_list(encode(org), encode(password), funids, error) != 0:
        raise Failed("get_funid_list", decode(error))
    print(f"get_funid_list: {decode(funids)}")

    # 3. A business request: an outpatient registration. "usr" and "pwd" are
    # the organisation's account again (the library logs in with them when
    # nobody is logged in); "data" is what the function takes.
    request = {"funid": "yb04.01.01.01", "usr": org, "pwd": password,
               "data": {"aaz500": "D20000002", "aac003": "林志强",
                        "akf001": "内科门诊", "aka130": "11"}}
    reply = post(lib.business_handle,
                 encode(json.dumps(request, ensure_ascii=False)), result_size)
    print(f"business_handle: flag {reply.get('flag')}, reply "
          f"{json.dumps(reply, ensure_ascii=False)}")
    if reply.get("flag") != "1":
        raise Failed("business_handle", reply.get("cause", "refused"))

    # 4. Its settlement. The library signs it and posts it once, on a
    # connection of its own. When no answer came back, the error text says
    # "outcome unknown": the service may have booked it, so the HIS must ask
    # before it settles again.
    request = {"funid": "yb04.07.01.04", "usr": org, "pwd": password,
               "data": {"aaz500": "D20000002", "aac003": "林志强",
                        "akc264": "128.50"}}
    try:
        reply = post(lib.settle_handle,
                     encode(json.dumps(request, ensure_ascii=False)),
                     result_size)
    except Failed as failure:
        if "(outcome unknown)" in str(failure):
            print("settlement may have been booked: check before settling "
                  "again", file=sys.stderr)
        raise
    print(f"settle_handle: flag {reply.get('flag')}, reply "
          f"{json.dumps(reply, ensure_ascii=False)}")
    if reply.get("flag") != "1":
        raise Failed("settle_handle", reply.get("cause", "refused"))

    # 5. The insurance card in the reader: its number and holder, then
    # whether the service knows that card. The reader's driver libraries lie
    # beside libvarnostandard.
    card_no = ctypes.create_string_buffer(CARD_TEXT_SIZE)
    name = ctypes.create_string_buffer(CARD_TEXT_SIZE)
    if lib.read_cardnum_and_name(card_no, name, error) != 0:
        raise Failed("read_cardnum_and_name", decode(error))
    print(f"read_cardnum_and_name: card {decode(card_no)}, "
          f"holder {decode(name)}")
    exists = ctypes.create_string_buffer(2)  # "1" or "0"
    if lib.cardno_exist(card_no.value, exists, error) != 0:
        raise Failed("cardno_exist", decode(error))
    print(f"cardno_exist: {decode(exists)}")


def main():
    multiarch = sysconfig.get_config_var("MULTIARCH") or ""
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "--lib", default=f"/usr/lib/{multiarch}/varno/libvarnostandard.so",
        help="the library to load (default: %(default)s)")
    parser.add_argument("account", nargs="*",
                        help="ORG PASSWORD [RESULT_SIZE]")
    args = parser.parse_args()
    if len(args.account) not in (0, 2, 3):
        parser.error("give ORG and PASSWORD, and optionally RESULT_SIZE")
    org, password = args.account[:2] or ["demo_hospital", "demo123"]
    result_size = int(args.account[2]) if len(args.account) == 3 else 4096
    if result_size < 1:
        parser.error("RESULT_SIZE must be a positive number")
    try:
        session(load(args.lib), org, password, result_size)
    except Failed as failure:
        print(failure, file=sys.stderr)
        return 1
    print("session complete")
    return 0


if __name__ == "__main__":
    sys.exit(main())

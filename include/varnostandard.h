/*
 * libvarnostandard: the functions a hospital information system (HIS) calls
 * to log the organisation and the operator in, read insurance cards, decode
 * electronic insurance certificates and post business and settlement
 * requests to the central insurance service.
 *
 * Conventions
 *
 * Return codes: every function returns 0 on success and -1 on failure. On
 * failure the error text is in the error buffer (the last argument) and the
 * result buffers are untouched; on success the error buffer is untouched.
 *
 * Texts: every argument is a NUL-terminated narrow string; a null input
 * pointer counts as an empty text. A null output buffer makes the call fail
 * with -1 before anything is done (with a text in the error buffer when that
 * one is not null).
 *
 * Encodings: business_handle and settle_handle take their request and give
 * their reply and error text in the HIS code page, chosen at every call: the
 * "his_code_page" setting (a name iconv knows: "GBK", "UTF-8", "CP936"),
 * else the LC_CTYPE locale the HIS has set with setlocale, else the locale of
 * the environment (LC_ALL, LC_CTYPE, LANG: GBK on "zh_CN.GBK", UTF-8 on a
 * UTF-8 locale or without any locale); the library speaks UTF-8 to the
 * service. A "his_code_page" that names no set iconv can convert fails every
 * call with a text naming the setting. The error text of authorization and
 * the request, result and error text of ec_decode are in the HIS code page
 * too. All other
 * functions pass their texts through unchanged: what the service sends is
 * UTF-8, the library's own texts are ASCII.
 *
 * Buffers belong to the caller. Only business_handle and settle_handle know
 * the size of their result buffer; it must be larger than the reply (room for
 * its NUL), otherwise the call fails with "Insufficient output memory: return
 * data's size:" followed by the reply's length, and the caller may retry with
 * a larger buffer (see business_handle for what the retry gets). Every other
 * output has a fixed size that the library keeps to, NUL included:
 *   - error buffers: 4096 bytes; a longer text is cut between two characters
 *     of its character set (above) to 4095 bytes and the NUL;
 *   - card number and holder name of read_cardnum and read_cardnum_and_name:
 *     4096 bytes each;
 *   - the function list of get_funid_list: 65536 bytes;
 *   - the result of ec_decode: the request's length plus 4097 bytes (larger
 *     than the request plus 4096);
 *   - the state buffer of get_login_state and the exists buffer of
 *     cardno_exist: exactly two bytes ("1" or "0" and the NUL).
 * A result that would not fit its size fails the call with "Insufficient
 * output memory: return data's size:" and its length, writing nothing into
 * the result buffers.
 *
 * State: the login state and the function list live in the loaded library
 * for the life of the process; unloading the library forgets them. Calls
 * block for service exchanges (up to the "timeout" setting: 1 to 3600
 * seconds, 180 by default and for any other value) and for dialogs shown to
 * the operator.
 *
 * Threads: any thread may call, and calls of different threads run at the
 * same time. Each call has its own request, conversions and connection to
 * the service, so a call that waits for the service (up to "timeout") or for
 * the operator holds up no call of another thread. What calls share is held
 * one at a time, and only while it is read or changed:
 *   - the login. One organisation or operator login runs at a time: those of
 *     authorization, auth_by_org_and_user and authorization_by_pwd, the
 *     organisation login of get_funid_list, and the login business_handle
 *     and settle_handle make when nobody is logged in. A call that needs
 *     that last login while another thread's login runs waits for it and
 *     takes its outcome, the authorization code it brought or its error
 *     text, instead of logging in again; an explicit login waits until the
 *     running one has ended, then runs. Only calls that need a login wait
 *     for one, however long its dialogs stay open. A login asked for on the
 *     thread of a running login (from inside one of its dialogs) fails at
 *     once with "a login is already running on this thread".
 *   - the card reader: one reading at a time (read_cardnum,
 *     read_cardnum_and_name, and the card checks of requests).
 *   - the login state, the function list, the settings and
 *     manifest.json.user, the certificate cache and the kept replies of
 *     business_handle and settle_handle: each for the moment it is read or
 *     changed.
 *
 * Dialogs: one at a time; a second asker waits. On Linux they are shown by
 * the program varno-dialogs beside the library, started at the first dialog
 * and kept for the life of the process, so no toolkit runs in the HIS, and
 * the HIS's locale, signal actions and threads are left alone. When no
 * window can be shown (no display, a display that goes away, the program
 * missing or ended), a message box becomes a log line and a call that needs
 * a dialog fails with a text; the HIS goes on. On Windows the dialogs run
 * in-process on the calling thread.
 *
 * Settings: manifest.json beside the library file.
 */
#ifndef VARNOSTANDARD_H_
#define VARNOSTANDARD_H_

#ifndef VARNOSTANDARD_EXPORT
#define VARNOSTANDARD_EXPORT
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define VARNOSTANDARD_CALL __stdcall
#else
#define VARNOSTANDARD_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Organisation login, then the operator authentication the organisation's
 * auth mode asks for. */
VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL authorization(const char* org_name,
                                                          const char* org_pwd,
                                                          char* error);

/* Posts one business request (JSON with funid, usr, pwd and data), logging in
 * with usr and pwd first when nobody is logged in. The reply is the service's
 * text, whatever its flag.
 *
 * A reply too large for `result_size` is kept by the library after the call
 * fails: the next business_handle call with exactly the same request text
 * gets that reply without posting the request again, so a retry with a
 * larger buffer does not repeat what the service did. Each kept reply waits
 * for its own retry: calls with other request texts or of the other
 * function, from any thread, leave it alone, and two equal requests that
 * both did not fit each keep their own. It is dropped once delivered. At
 * most 16 replies are kept, and no more than 256 MiB of them beside the
 * newest; beyond that the oldest is dropped, and its retry posts the request
 * again. */
VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL business_handle(const char* request,
                                                            int result_size,
                                                            char* result,
                                                            char* error);

/* Signs and posts one settlement request to the settlement service. A reply
 * too large for `result_size` is kept as for business_handle: retrying with
 * the same request text and a larger buffer gets the reply of the settlement
 * already booked, and the settlement is not posted a second time.
 *
 * Each settlement travels on a connection of its own and is never re-sent by
 * the library. When the request left the workstation but no readable answer
 * came back (time-out, connection lost, empty or unreadable reply), the
 * service may have booked it: the error text then begins with
 * "结算结果未知(outcome unknown): " followed by the cause, and the HIS must
 * find out whether it was booked before settling again. */
VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL settle_handle(const char* request,
                                                          int result_size,
                                                          char* result,
                                                          char* error);

/* Not supported: always -1 with a fixed text. */
VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL authenticate(const char* unused1,
                                                         const char* unused2,
                                                         const char* unused3,
                                                         char* error);

/* Reads the number of the insurance card in the reader. */
VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL read_cardnum(char* card_no,
                                                         char* error);

/* Reads the card number and the holder's name. */
VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL read_cardnum_and_name(
    char* card_no, char* name, char* error);

/* "1" when an operator is logged in, else "0"; never fails. */
VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL get_login_state(char* state,
                                                            const char* unused);

/* The function identifiers the organisation may call, each followed by "|",
 * in ascending byte order. Logs the organisation in only while the list is
 * empty. */
VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL get_funid_list(const char* org_name,
                                                           const char* org_pwd,
                                                           char* list,
                                                           char* error);

/* Organisation login, then the password login of the given user. */
VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL
auth_by_org_and_user(const char* org_name, const char* org_pwd,
                     const char* user, const char* user_pwd, char* error);

/* Not supported: always -1 with the same text as authenticate. */
VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL auth_and_get_authcode(
    const char* unused1, const char* unused2, const char* unused3,
    const char* unused4, const char* unused5, char* error);

/* Password login of the operator (the organisation must have logged in). */
VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL
authorization_by_pwd(const char* user, const char* pwd, char* error);

/* Asks the service whether the card number is known; "1" in exists on
 * success. */
VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL cardno_exist(const char* card_no,
                                                         char* exists,
                                                         char* error);

/* Decodes the electronic certificate of a request; the result is the request
 * with the insured person's identity, as compact JSON, at most 4096 bytes
 * longer than the request (see Buffers above). */
VARNOSTANDARD_EXPORT int VARNOSTANDARD_CALL ec_decode(const char* request,
                                                      char* result,
                                                      char* error);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* VARNOSTANDARD_H_ */

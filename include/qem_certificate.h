/*
 * libqem-certificate: turns an electronic medical-insurance certificate code
 * (the QR code an insured person shows on a phone, scanned or typed) into the
 * insured person's identity by asking the central service, and reports
 * accesses to an insured person's data.
 *
 * Conventions
 *
 * Return codes: every function returns 0 on success and -1 on failure.
 *
 * Texts: every argument is a NUL-terminated narrow string in the HIS code
 * page, both ways, chosen at every call: the "his_code_page" setting (a name
 * iconv knows: "GBK", "UTF-8", "CP936"), else the LC_CTYPE locale the HIS
 * has set with setlocale, else the locale of the environment (LC_ALL,
 * LC_CTYPE, LANG: GBK on "zh_CN.GBK", UTF-8 on a UTF-8 locale or without any
 * locale); the library speaks UTF-8 to the service. A "his_code_page" that
 * names no set iconv can convert fails every call with an error reply naming
 * the setting. A null input pointer counts as an empty text.
 * A null output buffer makes the call return -1 without doing anything.
 *
 * Requests (EcTrans, EcTransInner, EcTransInnerEx): a JSON object with
 * "data" holding at least "orgId" (the organisation identifier), and an
 * optional top-level "idcode" (the certificate code). Without "idcode" the
 * library asks the operator for the code in a dialog (libqem-certificate-ui.so
 * beside the library; without a display or without that module the call
 * fails with a text saying so). Every other member of "data" is passed on to
 * the service as terminal information.
 *
 * Results: on success the service's reply as compact JSON (with the insured
 * person's identity opened into its "data"), whatever the reply's "flag";
 * on failure the error reply {"cause":"...","data":{},"flag":"0"} followed by
 * a line feed. A cancelled code dialog gives an empty "cause".
 *
 * Buffers belong to the caller. EcTrans, EcTransInner and AccessInsuredInfo
 * are not told the size of their output: it must hold 65536 bytes (64 KiB),
 * and they never write more. A result longer than 65535 bytes makes them fail
 * as EcTransInnerEx does with a buffer of that size (below). EcTransInnerEx
 * never writes more than the size it is given. The cause of an error reply
 * is at most 4095 bytes, cut between two characters of the HIS code page.
 *
 * State: the settings ("main_url", "timeout") come from manifest.json beside
 * the library file and are read once per process; the workstation's terminal
 * identifier, network card address and IP address are read once per process.
 * Nothing else survives a call. Calls block for the service exchange (up to
 * "timeout" seconds: 1 to 3600, 180 by default and for any other value) and
 * while the code dialog is shown.
 *
 * Threads: any thread may call, and calls of different threads run at the
 * same time: each has its own request and its own connection to the
 * service, so a call that waits for the service holds up no other. The
 * settings and the terminal values are read once, by the first call that
 * needs them, while later calls wait for them.
 *
 * The code dialog: one at a time; a second asker waits. On Linux it is
 * shown by the program varno-dialogs beside the library, started at the
 * first dialog, so no toolkit runs in the HIS; when it cannot be shown the
 * call fails with the reason in its error reply. On Windows it runs
 * in-process on the calling thread.
 *
 * The library writes no log.
 */
#ifndef QEM_CERTIFICATE_H_
#define QEM_CERTIFICATE_H_

#ifndef QEM_CERTIFICATE_EXPORT
#define QEM_CERTIFICATE_EXPORT
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define QEM_CERTIFICATE_CALL __stdcall
#else
#define QEM_CERTIFICATE_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes a certificate against "main_url" of the library's manifest.json.
 * An empty "main_url" fails with the cause "服务地址不能为空". Output of
 * 64 KiB: see Buffers above. */
QEM_CERTIFICATE_EXPORT int QEM_CERTIFICATE_CALL EcTrans(const char* input,
                                                        char* output);

/* Decodes a certificate against the service address `url`. An empty `url`
 * fails with the cause "服务地址不能为空" without any network traffic.
 * Output of 64 KiB: see Buffers above. */
QEM_CERTIFICATE_EXPORT int QEM_CERTIFICATE_CALL EcTransInner(const char* url,
                                                             const char* input,
                                                             char* output);

/* Reports to the service ("main_url") that the data of an insured person was
 * accessed. On success `output` receives an empty text; the service's answer
 * is not examined. An empty "main_url" fails with the cause
 * "配置文件里的服务地址为空". Output of 64 KiB (an error reply). */
QEM_CERTIFICATE_EXPORT int QEM_CERTIFICATE_CALL
AccessInsuredInfo(const char* aaz501, const char* aab301, char* output);

/* EcTransInner with the size of `output` in bytes: never writes more than
 * `size` bytes (the text and its NUL). A result that does not fit makes the
 * call return -1 with the error reply whose cause is "Insufficient output
 * memory: return data's size:" followed by the result's length in bytes;
 * when even that reply does not fit, `output` receives an empty text (if
 * `size` is at least 1) and nothing when `size` is 0 or less. The certificate
 * has been decoded by then; a retry with a larger buffer decodes it again. */
QEM_CERTIFICATE_EXPORT int QEM_CERTIFICATE_CALL
EcTransInnerEx(const char* url, const char* input, char* output, int size);

#ifdef __cplusplus
}
#endif

#endif /* QEM_CERTIFICATE_H_ */

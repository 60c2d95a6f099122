// varnoctl doctor: every check in its order, and the help text.

#include "cli/doctor.h"

#include <string>

#include "common/settlements/SettlementJournal.h"

namespace varno {
namespace cli {

// Runs the eight checks on one installation and joins their findings into one list. `directory`
// goes to every check except the identity check, which reads only `reader`. The settlement-journal
// check gets the current time from NowMillis, taken when its turn in the list comes. Nothing is
// summarised here: FormatFindings, FormatFindingsJson and Usable read the joined list afterwards,
// so the order of findings is the order lines are printed.
Findings Diagnose(const std::string& directory,
                  const comm::platform::MachineReader& reader) {
  // Starts empty and only grows. With no findings from any check, the result is an empty list.
  Findings all;
  // Elements of a braced list are evaluated left to right, so the checks run one after another in
  // exactly this order, each finishing before the next starts. A failed check does not stop the
  // later ones. For example, a missing manifest still lets the library, folder and identity checks
  // report. Reordering the entries here reorders the printed lines.
  for (Findings part :
       {CheckManifest(directory), CheckAddresses(directory),
        CheckCodePages(directory), CheckLibraries(directory),
        CheckUserInterface(directory), CheckFolders(directory),
        CheckSettlementJournal(directory, comm::settlements::NowMillis()),
        CheckIdentity(reader)}) {
    // Appending each part whole keeps every check's own order, for example resolution, TCP, TLS
    // and clock for one address, and keeps the checks in sequence.
    all.insert(all.end(), part.begin(), part.end());
  }
  // Returned by value. An empty list is possible only if every check returned nothing.
  return all;
}

// The text is printed exactly as written. Its list of lines doctor can print is written by hand,
// so a message changed in a check stays out of step with it until this text is edited too. For
// example, "name resolved in T" stands for CheckAddress's "name resolved in 12 ms", and "warn
// below 30 days" and "beyond 60 s" repeat kCertificateWarningDays and kClockToleranceSeconds.
std::string DoctorHelpText() {
  // In a raw string literal, quotes, backslashes and the Chinese-free ASCII layout need no
  // escaping. The text must not contain the closing sequence )" before its intended end. It begins
  // directly with "Usage" and ends with a newline before the delimiter.
  return R"(Usage: varnoctl [--lib PATH] doctor [--dir DIR] [--json]

Checks an installation the way libvarnostandard.so will see it and prints one
line per check, in Chinese and in English, then a summary. DIR is the
directory the library takes for its own: its settings files, the card-reader
libraries, the certificate library and the dialog program lie there. By
default it is the directory of the library --lib names, else varnoctl's own.

Each line starts with "ok", "warn" (usable, but something will surprise
later) or "FAIL" (something the HIS needs will not work). The exit status is
0 when no line failed, 1 when one did, 2 when the command line is wrong.
--json prints one JSON document instead: "usable", "findings" (each with
"level" ok/warn/fail, "chinese", "english"), "files" (each settings file
looked for: "role", "path", "edit" the file behind its links, "state") and
"settings" (each key in force: "value", "origin" the file it comes from,
"known"); passwords and keys are not shown.

The settings are read as the library reads them, by its own code, in this
order, a later file winning key by key: DIR/manifest.package.json (the
package's, with the version), DIR/manifest.json (the site's; installed, a
link to /etc/varno/manifest.json), DIR/manifest.d/*.json in name order
(installed, /etc/varno/manifest.d/), DIR/manifest.json.user. When the
environment names a file in VARNO_MANIFEST, that file and its ".user" file
take the place of manifest.json, manifest.d and manifest.json.user. Every
line names the file behind the links: the one to edit.

Lines doctor can print:
  VARNO_MANIFEST names FILE: it is read instead of manifest.json and
  manifest.d/
  site settings FILE read / no manifest at FILE (missing, a symbolic-link
  loop) / manifest FILE is not valid JSON
      the site's settings. Without them every setting takes its default, and
      main_url is empty, so every call fails.
  package settings FILE read / drop-in settings FILE read / ... is not valid
  JSON: the library ignores every setting in it   (FAIL)
  FILE.dpkg-dist, FILE.dpkg-old, FILE.dpkg-new lies beside FILE   (warn)
      a copy dpkg left (a package's newer one that was not installed, the
      one from before an upgrade, an unpacking that did not finish). The
      library does not read it: merge what it should keep and remove it.
  unknown setting "KEY": did you mean "NEAREST"? (FILE)   (warn)
      a key the library does not read, with the known key nearest to it.
  setting KEY = "VALUE" from FILE
      each setting in force and the file it comes from.
  setting "KEY" is a number, which the library ignores: the default is
  used; write it as text   (warn)
      settings are texts: write "timeout": "30", not "timeout": 30. Arrays,
      objects and null are named the same way.
  version V (FILE) / version "V" is not of the form v1.2.3 / version is not
  set
      the login compares it with the service's; a version that cannot be
      read fails the login as an expired one. Installed, it comes from the
      package's manifest.package.json.
  version V from FILE overrides the installed package's "W"   (warn)
      a site file still holds the version of an older package: the library
      sends that one; remove the line.
  timeout, max_reply_bytes, log_keep_days, settle_journal_days N / setting
  KEY "T" is not a whole number (1 to MAX): the library uses DEFAULT
      the count settings, each with its range and the default used instead.
  settle_journal "V" is none of "full", "outcome", "off": the library
  keeps "full"   (warn)
      what the settlement journal keeps: the texts too, the outcome alone,
      or nothing.
  ec_expire "T" should be whole minutes from 1 to 1440   (warn)
  manifest.json.user readable and writable, read last / cannot be read and
  written / is not valid JSON: the library ignores it and never overwrites
  it   (warn)
      the file that remembers the acknowledged bulletin.
  KEY URL: name resolved in T / name resolution failed
  KEY URL: TCP connected in T / TCP connection failed
  KEY URL: TLS handshake in T (subject, issuer, expiry) / TLS certificate
  refused: REASON (what the server presented) / TLS certificate expires in
  N days   (warn below 30 days) / plain HTTP on this port, not TLS: an
  https:// address of a port that answers without TLS
  KEY URL: clock difference N s / differs by N s (warn beyond 60 s) / the
  service sent no Date header (warn) / no answer from the service
      for main_url, settle_url and ec_url (ec_url left empty means main_url).
      Only a HEAD request of the address is sent, never a business request.
      A password in URL is shown as "***".
  KEY is not set in PATH   (FAIL for main_url and settle_url)
  HIS code page CP from his_code_page / from the environment's locale;
  XML wire code page: business GBK, settlement UTF-8
      the code page the HIS hands texts to the library in: the setting
      his_code_page, else the locale the HIS sets itself, else its
      environment's (this line names the environment's). A warning follows
      when that is UTF-8 but a settings file holds text that is not UTF-8
      (GBK, probably).
  his_code_page "NAME" is no character set this system can convert   (FAIL)
      every call of both libraries then fails with that text.
  reader folder R can be changed by root and this user only / no reader
  folder R / reader folder R does not exist (warn) / reader folder R is
  writable by every user: the library loads nothing from it   (FAIL)
      R is reader_dir (default /usr/local/lib/varno/readers/), searched for
      the card-reader libraries after DIR. The library loads from it only
      while it is owned by root or by the user running the HIS and writable
      by neither its group nor others; the same holds for each library in it.
  FILE loads from WHERE with N functions / FILE cannot be loaded: REASON /
  FILE at WHERE lacks FUNCTIONS
      libfzyktclient.so, libfjinterFace.so and libDesAlgo.so (card reading),
      looked for in DIR, then in R, then on the system's search path, and
      libqem-certificate.so with EcTransInnerEx (electronic certificates), in
      DIR and then on the system's search path. REASON is the loader's text
      ("wrong ELF class" means a library built for another architecture), or
      "not loaded, since PATH is ...": doctor loads nothing from a folder or
      file that anyone but root and the user running it could change, since
      loading runs the library's code as that user.
  PATH is skipped by the library and not loaded here   (FAIL)
      a library in R that someone else could change; the search goes on.
  DIR/varno-dialogs shows windows on D / cannot show windows on D (WHY) /
  cannot be started / no display   (warn) / not started, since someone
  besides root and this user could change it   (FAIL)
      the dialog program, started once as the libraries start it at their
      first dialog; WHY is what the windowing system said (a display that
      cannot be reached, a platform plugin that is missing). Without it,
      calls that need a dialog fail.
  log folder F writable / writable by every user (judged by owner and mode
  M, as doctor runs as root) / is not writable by this user / is writable by
  its owner alone / lets every user remove the others' logs / cannot be used
  (it is missing; the package makes it)   (warn but the first two)
      F is the folder log_dir names, else /var/log/varno, which the package
      makes with mode 3777. Run by the user who runs the HIS, doctor tries to
      make a file there; run as root, where that would always succeed, it
      judges by owner and mode what other users may do. Where they cannot
      write, each user's logs go to $XDG_STATE_HOME/varno/log
      (~/.local/state/varno/log) instead.
  log_dir "D" cannot be used (not an absolute path / under /usr)   (warn)
  directory DIR not writable by other users / writable by every user (FAIL)
      the library loads code from DIR; nobody but its owner may change it.
  settlement journal J / (not made yet: the first settlement makes it) /
  cannot be opened (WHY): settlements go unrecorded   (warn) / off:
  settle_journal "off" in FILE
      J is settlements.db beside the library when the user running doctor
      may write there and it is not under /usr, else that user's
      $XDG_STATE_HOME/varno/settlements.db: run doctor as the user who runs
      the HIS to see that user's journal. The library settles without one.
  N settlements of the last 7 days have an unknown outcome: run "varnoctl
  settlements --unknown"   (warn)
      the service may have booked them. Ask the centre what became of each
      (its function, time and request) before settling it again.
  terminal identifier ID (the source of each part) / no terminal identifier
      what the library sends at login; "varnoctl identity" explains it.
  usable (N failed, M warnings) / not usable (...)
      the summary.
)";
}

}  // namespace cli
}  // namespace varno

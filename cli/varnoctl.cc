// varnoctl: a command-line HIS for libvarnostandard.so. See HelpText().

#include <iostream>
#include <string>
#include <vector>

#include "cli/doctor.h"
#include "cli/exports.h"
#include "cli/identity.h"
#include "cli/options.h"
#include "cli/runner.h"
#include "cli/settlements.h"
#include "common/codec/text.h"
#include "common/config/ManagerConfig.h"
#include "common/platform/library.h"
#include "common/platform/module.h"

namespace {

constexpr int kStepFailed = 1;
constexpr int kUnusable = 2;

// The directory of a library path, with its "/".
// Windows takes either separator.
#ifdef _WIN32
constexpr char kSeparators[] = "/\\";
#else
constexpr char kSeparators[] = "/";
#endif

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

int Main(const std::vector<std::string>& words) {
  varno::cli::Invocation invocation;
  std::string error;
  if (!varno::cli::ParseCommandLine(words, &std::cin, &invocation, &error)) {
    std::cerr << "varnoctl: " << error << "\n"
              << "Try 'varnoctl --help'.\n";
    return kUnusable;
  }
  if (invocation.help) {
    std::cout << (invocation.doctor ? varno::cli::DoctorHelpText()
                                    : varno::cli::HelpText());
    return 0;
  }
  if (invocation.identity) {
    std::cout << varno::cli::IdentityReport(
        comm::platform::MachineReader::Default());
    return 0;
  }
  // The directory the library takes for its own: --dir, else that of
  // --lib, else varnoctl's.
  std::string directory = invocation.directory;
  if (directory.empty() && !invocation.library_path.empty()) {
    directory = DirectoryOf(invocation.library_path);
  }
  if (directory.empty()) {
    directory =
        comm::platform::ModuleDirectoryOf(reinterpret_cast<const void*>(&Main));
  }
  if (invocation.settlements) {
    const varno::cli::SettlementsOptions& options =
        invocation.settlements_options;
    if (options.show_id != 0) {
      // A row's texts are shown in the code page the HIS handed them in
      // and received them, as the library's settings choose it.
      comm::config::ManagerConfig settings(comm::AnsiToWide(directory));
      if (!settings.UseHisCodePage(&error)) {
        std::cerr << "varnoctl: " << error << "\n";
      }
    }
    const int status = varno::cli::RunSettlements(
        directory, options, comm::settlements::NowMillis(), &std::cout, &error);
    std::cout.flush();
    if (status != 0) std::cerr << "varnoctl: " << error << "\n";
    return status;
  }
  if (invocation.doctor) {
    varno::cli::Findings findings = varno::cli::Diagnose(
        directory, comm::platform::MachineReader::Default());
    std::cout << (invocation.doctor_json
                      ? varno::cli::FormatFindingsJson(findings, directory)
                      : varno::cli::FormatFindings(findings));
    return varno::cli::Usable(findings) ? 0 : kStepFailed;
  }
  if (invocation.steps.empty()) {
    std::cerr << "varnoctl: no step given\nTry 'varnoctl --help'.\n";
    return kUnusable;
  }
  std::string path = invocation.library_path;
  if (path.empty()) {
    path = comm::platform::ModuleDirectoryOf(
               reinterpret_cast<const void*>(&Main)) +
           VARNO_LIBRARY_FILE("varnostandard");
  } else if (path.find_first_of(kSeparators) == std::string::npos) {
    // A bare name would make the loader search the system paths; a HIS
    // developer giving a file name means the file here.
    path = "./" + path;
  }
  varno::cli::LoadedLibrary library;
  if (!library.Load(path, &error)) {
    std::cerr << "varnoctl: cannot load " << path << ": " << error << "\n";
    return kUnusable;
  }
  if (!library.missing().empty()) {
    std::cerr << "varnoctl: " << path
              << " lacks these exports: " << library.missing() << "\n";
  }
  if (invocation.run.convert) {
    // The texts go to the library in the code page it takes from its own
    // manifest, whatever this terminal's locale.
    comm::config::ManagerConfig settings(comm::AnsiToWide(DirectoryOf(path)));
    if (!settings.UseHisCodePage(&error)) {
      std::cerr << "varnoctl: " << error << "\n";
    }
  }
  varno::cli::Runner runner(&library.exports(), invocation.run, &std::cout);
  int failed = runner.Run(invocation.steps);
  std::cout.flush();
  if (failed > 0 && !invocation.ignore_failures) return kStepFailed;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  return Main(words);
}

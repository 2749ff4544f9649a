#include "fendo.h"

#include <cstdint>
#include <new>

#include "FendoLib.h"
#include "console_text.h"
#include "frag_size_list.h"
#include "fragment_guard.h"
#include "outcome.h"
#include "split_run.h"

#if !defined(FENDO_CONTACT) || !defined(FENDO_VERSION)
#error "FENDO_CONTACT (the maintainers' address) and FENDO_VERSION come from the build"
#endif

namespace fendo {

namespace {

struct TProgram {
  TProgram(TPlatform& system, const std::vector<std::string>& arguments)
      : platform(system), args(arguments) {}

  TPlatform& platform;
  const std::vector<std::string>& args;
  TSplitJob job;
  bool sizeGiven = false;  // -s
};

void ShowVersion(TPlatform& platform) {
  WriteLine(platform, "Fendo " FENDO_VERSION);
  WriteLine(platform, "");
  WriteLine(platform, std::string("Report bugs to ") + FENDO_CONTACT + ".");
}

void ShowOptionLine(TPlatform& platform, const std::string& text, const std::string& description) {
  WriteLine(platform, "-" + text + std::string(11 - text.size(), ' ') + description);
}

void ShowUsage(TPlatform& platform) {
  ShowVersion(platform);
  WriteLine(platform, "Call with: Fendo [options] <filename>");
  WriteLine(platform, "Options:");
  ShowOptionLine(platform, "a", "detect available size automagically");
  ShowOptionLine(platform, "h", "show this help");
  ShowOptionLine(platform, "i", "interactive mode (useful with -a)");
  ShowOptionLine(platform, "k", "set <filename>s date and time to fragments");
  ShowOptionLine(platform, "m <mask>",
                 "mask for output files; \"?\" is replaced with serial number");
  ShowOptionLine(platform, "n <number>", "start numbering with <number> instead of 0");
  ShowOptionLine(platform, "o <path>", "use <path> for fragments");
  ShowOptionLine(platform, "s <size>", "default fragment size (default 1474560)");
  ShowOptionLine(platform, "v", "enable verbose mode");
  ShowOptionLine(platform, "V", "show version");
  ShowOptionLine(platform, "# <size>",
                 "# is a decimal number and sets size for fragment 0, 1, 2, ...");
}

bool IsOption(const std::string& arg, char& letter) {
  if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') return false;
  letter = arg[1];
  return true;
}

TStop ExclusiveOptions(char first, char second) {
  return Refusal(std::string("option -") + first + " and option -" + second +
                 " are mutually exclusive");
}

// The option's value into target, or the stop a missing or wrong value gives.
template <typename T, typename TParse>
TOutcome Value(TProgram& program, std::size_t& index, T& target, TParse parse) {
  TOr<std::string> text = NextArg(program.args, index);
  if (text.Stops()) return text.Stop();
  auto value = parse(*text);
  if (value.Stops()) return value.Stop();
  target = *value;
  return {};
}

TOr<std::string> AsIs(const std::string& text) { return text; }

// The letters of the options that only set a flag of the job; 0 for others.
TOptions FlagOf(char letter) {
  switch (letter) {
    case 'i':
      return optInteractive;
    case 'k':
      return optKeepTime;
    case 'v':
      return optVerbose;
    default:
      return 0;
  }
}

// -o: the fragments' directory, which must be there.
TOutcome OutputDirectory(TProgram& program, std::size_t& index) {
  TSplitJob& job = program.job;
  if (TOutcome given = Value(program, index, job.outPath, AsIs); given.Stops()) return given;
  if (TEntry entry; program.platform.LookUp(job.outPath, TPlatform::TLook::Kind, entry) != 0 ||
                    entry.kind != TEntryKind::Directory)
    return TStop{kExitNotFound, "directory " + job.outPath + " does not exist"};
  return {};
}

// The options -h and -V stop the program once they are shown, with 0.
TOutcome HandleOption(TProgram& program, char letter, std::size_t& index) {
  TPlatform& platform = program.platform;
  TSplitJob& job = program.job;
  if (TOptions flag = FlagOf(letter)) {
    job.options |= flag;
    return {};
  }
  switch (letter) {
    case 'a':
      if (job.sizes.Count() > 0) return ExclusiveOptions('a', '#');
      if (program.sizeGiven) return ExclusiveOptions('a', 's');
      job.options |= optAuto;
      return {};
    case 'h':
      ShowUsage(platform);
      return TStop{kExitDone};
    case 'm':
      return Value(program, index, job.mask, AsIs);
    case 'n':
      return Value(program, index, job.firstSerial, ParseSerial);
    case 'o':
      return OutputDirectory(program, index);
    case 's':
      if (job.options & optAuto) return ExclusiveOptions('a', 's');
      program.sizeGiven = true;
      return Value(program, index, job.sizes.FDefaultSize, ParseNumber);
    case 'V':
      ShowVersion(platform);
      return TStop{kExitDone};
    default:
      if (letter >= '0' && letter <= '9') {
        if (job.options & optAuto) return ExclusiveOptions('a', '#');
        return ParseSizeOption(program.args, index, job.sizes);
      }
      return Refusal(std::string("unknown option: -") + letter + " (try -h for help)");
  }
}

// The whole program but its end: each owner on the way has let go of what
// it held by the time this returns.
TStop RunProgram(TPlatform& platform, const std::vector<std::string>& args) {
  TProgram program{platform, args};
  TSplitJob& job = program.job;
  if (args.empty()) {
    ShowUsage(platform);
    return TStop{kExitNoArguments};
  }
  for (std::size_t index = 0; index < args.size(); ++index) {
    const std::string& arg = args[index];
    char letter = 0;
    if (IsOption(arg, letter)) {
      if (TOutcome handled = HandleOption(program, letter, index); handled.Stops())
        return handled.Stop();
    } else if (!job.source.empty()) {
      return Refusal("fileName already set");
    } else if (IsExistingFile(platform, arg)) {
      job.source = arg;
    } else {
      return TStop{kExitNotFound, "file " + arg + " does not exist"};
    }
  }
  if (job.source.empty()) {
    ShowUsage(platform);
    return TStop{kExitRefused};
  }
  if (TOutcome refused = RefuseOutputIntoSource(platform, job.source); refused.Stops())
    return refused.Stop();
  TStyle style = platform.Style();
  if (job.outPath.empty()) job.outPath = PathOf(job.source, style);
  if (job.mask.empty()) job.mask = DefaultMask(job.source, style);
  if (job.options & optVerbose)
    WriteLine(platform,
              "Splitting " + job.source + " with mask " + job.mask + " to " + job.outPath);
  if (TOutcome split = SplitFile(platform, job); split.Stops()) return split.Stop();
  return TStop{kExitDone};
}

TPlatform* gOutOfMemoryPlatform = nullptr;

// Allocates nothing: there is nothing left.
void OutOfMemory() {
  TPlatform& platform = *gOutOfMemoryPlatform;
  // The form of the run-time's heap error; this build cannot tell where.
  platform.WriteOut("Runtime error 203 at 00000000");
  platform.WriteOut(LineEnd(platform.Style()));
  platform.Exit(kExitNoMemory);
}

}  // namespace

void HandleOutOfMemory(TPlatform& platform) {
  gOutOfMemoryPlatform = &platform;
  std::set_new_handler(OutOfMemory);
}

void RunFendo(TPlatform& platform, const std::vector<std::string>& args) {
  TStop end = RunProgram(platform, args);
  if (!end.message.empty()) {
    std::string line = ErrorLine(platform, end.message);
    if (end.toStandardError)
      platform.WriteError(line);
    else
      platform.WriteOut(line);
  }
  if (!end.leftBehind.empty()) ShowError(platform, end.leftBehind);
  platform.Exit(end.status);
}

}  // namespace fendo

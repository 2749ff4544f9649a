/*
 * Takes one split from the command line to the exit status. RunProgram passes each option to
 * HandleOption, which gathers the values in a TSplitJob, then derives a missing output path and
 * mask from the source's name and hands the job to SplitFile. Refusals, failures and the normal
 * end all come back as a TStop, which RunFendo turns into messages and a status. Running out of
 * memory takes a path of its own through a new handler, which HandleOutOfMemory has to install
 * first.
 */
#include "fendo.h"

#include <cstdint>
#include <new>
#include <optional>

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

// What the option handlers share while the command line is walked. It holds references to the
// platform, console and arguments, so these must outlive it; the job and sizeGiven are its own.
struct TProgram {
  TProgram(TPlatform& system, TConsoleText& text, const std::vector<std::string>& arguments)
      : platform(system), console(text), args(arguments) {}

  TPlatform& platform;
  TConsoleText& console;
  const std::vector<std::string>& args;
  TSplitJob job;
  // Kept apart from the job because -s may name the very size that is the default, which the size
  // itself could not show.
  bool sizeGiven = false;  // -s
};

void ShowVersion(TConsoleText& console) {
  console.WriteLine("Fendo " FENDO_VERSION);
  console.WriteLine("");
  console.WriteLine(std::string("Report bugs to ") + FENDO_CONTACT + ".");
}

void ShowOptionLine(TConsoleText& console, const std::string& text,
                    const std::string& description) {
  // Pads the option to a column of twelve characters, dash included: "n <number>" has ten and gets
  // one space. The text may have eleven at most, since the unsigned difference would wrap below
  // zero.
  console.WriteLine("-" + text + std::string(11 - text.size(), ' ') + description);
}

void ShowUsage(TConsoleText& console) {
  ShowVersion(console);
  console.WriteLine("Call with: Fendo [options] <filename>");
  console.WriteLine("Options:");
  ShowOptionLine(console, "a", "detect available size automagically");
  ShowOptionLine(console, "h", "show this help");
  ShowOptionLine(console, "i", "interactive mode (useful with -a)");
  ShowOptionLine(console, "k", "set <filename>s date and time to fragments");
  ShowOptionLine(console, "m <mask>",
                 "mask for output files; \"?\" is replaced with serial number");
  ShowOptionLine(console, "n <number>", "start numbering with <number> instead of 0");
  ShowOptionLine(console, "o <path>", "use <path> for fragments");
  ShowOptionLine(console, "s <size>", "default fragment size (default 1474560)");
  ShowOptionLine(console, "v", "enable verbose mode");
  ShowOptionLine(console, "V", "show version");
  ShowOptionLine(console, "# <size>",
                 "# is a decimal number and sets size for fragment 0, 1, 2, ...");
}

bool IsOption(const std::string& arg, char& letter) {
  // A lone "-" and words that start with "--" are not options and are taken as file names.
  if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') return false;
  // Only the first letter counts, so "-verbose" acts as -v; for a digit, ParseSizeOption reads the
  // rest.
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
  // From here index points at the value, so the walk in RunProgram does not take it for an option
  // or the source.
  TOr<std::string> text = NextArg(program.args, index);
  if (text.Stops()) return text.Stop();
  auto value = parse(*text);
  if (value.Stops()) return value.Stop();
  // Reached only with a good value: a refused one leaves target as it was.
  target = *value;
  return {};
}

// Lets options that take plain text go through Value, which expects a parser that returns a TOr.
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
  // Looked up at once, so a wrong directory stops the program before later arguments are read.
  if (TEntry entry; program.platform.LookUp(job.outPath, TPlatform::TLook::Kind, entry) != 0 ||
                    entry.kind != TEntryKind::Directory)
    return TStop{kExitNotFound, "directory " + job.outPath + " does not exist"};
  return {};
}

// The options -h and -V stop the program once they are shown, with 0.
TOutcome HandleOption(TProgram& program, char letter, std::size_t& index) {
  TSplitJob& job = program.job;
  if (TOptions flag = FlagOf(letter)) {
    job.options |= flag;
    return {};
  }
  switch (letter) {
    case 'a':
      // The exclusions are checked here and again under -s and the digits, so that either order of
      // the options is refused.
      if (job.sizes.Count() > 0) return ExclusiveOptions('a', '#');
      if (program.sizeGiven) return ExclusiveOptions('a', 's');
      job.options |= optAuto;
      return {};
    case 'h':
      ShowUsage(program.console);
      return TStop{kExitDone};
    case 'm':
      return Value(program, index, job.mask, AsIs);
    case 'n':
      return Value(program, index, job.firstSerial, ParseSerial);
    case 'o':
      return OutputDirectory(program, index);
    case 's':
      if (job.options & optAuto) return ExclusiveOptions('a', 's');
      // Set before the value is parsed; a bad value ends the program anyway.
      program.sizeGiven = true;
      return Value(program, index, job.sizes.FDefaultSize, ParseNumber);
    case 'V':
      ShowVersion(program.console);
      return TStop{kExitDone};
    default:
      // The digit is only the start of the serial number: "-12 500" sets 500 bytes for fragment
      // 12.
      if (letter >= '0' && letter <= '9') {
        if (job.options & optAuto) return ExclusiveOptions('a', '#');
        return ParseSizeOption(program.args, index, job.sizes);
      }
      return Refusal(std::string("unknown option: -") + letter + " (try -h for help)");
  }
}

// The whole program but its end: each owner on the way has let go of what
// it held by the time this returns.
TStop RunProgram(TPlatform& platform, TConsoleText& console, const std::vector<std::string>& args) {
  TProgram program{platform, console, args};
  TSplitJob& job = program.job;
  if (args.empty()) {
    ShowUsage(console);
    return TStop{kExitNoArguments};
  }
  // HandleOption gets index by reference and may move it onto an option's value; the loop's
  // increment then steps past that value.
  for (std::size_t index = 0; index < args.size(); ++index) {
    const std::string& arg = args[index];
    char letter = 0;
    if (IsOption(arg, letter)) {
      if (TOutcome handled = HandleOption(program, letter, index); handled.Stops())
        return handled.Stop();
    } else if (!job.source.empty()) {
      return Refusal("fileName already set");
    } else if (IsExistingFile(platform, arg)) {
      // The source may stand before, between or behind the options, since the defaults taken from
      // it wait until the walk is over.
      job.source = arg;
    } else {
      return TStop{kExitNotFound, "file " + arg + " does not exist"};
    }
  }
  // Options alone, without a source, show the help too, but end with a different status constant
  // than an empty command line.
  if (job.source.empty()) {
    ShowUsage(console);
    return TStop{kExitRefused};
  }
  // Comes before SplitFile, so a refusal here ends the run before the split starts.
  if (TOutcome refused = RefuseOutputIntoSource(platform, job.source); refused.Stops())
    return refused.Stop();
  TStyle style = platform.Style();
  // A source without a directory part, such as "a.bin", leaves the path empty.
  if (job.outPath.empty()) job.outPath = PathOf(job.source, style);
  if (job.mask.empty()) job.mask = DefaultMask(job.source, style);
  if (job.options & optVerbose)
    console.WriteLine("Splitting " + job.source + " with mask " + job.mask + " to " + job.outPath);
  if (TOutcome split = SplitFile(platform, console, job); split.Stops()) return split.Stop();
  return TStop{kExitDone};
}

TProcess* gOutOfMemoryProcess = nullptr;
// A console text of its own, there before the run's: the heap error may
// come first. Its status is never 0, so the run's lost output changes
// nothing of it.
std::optional<TConsoleText> gOutOfMemoryText;

// Allocates nothing: there is nothing left.
void OutOfMemory() {
  TConsoleText& console = *gOutOfMemoryText;
  // The form of the run-time's heap error; this build cannot tell where.
  console.Write("Runtime error 203 at 00000000");
  console.Write(LineEnd(console.Style()));
  // The handler must not return: operator new would try again and call it once more.
  gOutOfMemoryProcess->Exit(kExitNoMemory);
}

}  // namespace

// Both globals are filled before the handler is installed, because OutOfMemory uses them
// unchecked. The platform must live as long as the handler may be called.
void HandleOutOfMemory(TPlatform& platform) {
  gOutOfMemoryProcess = &platform;
  gOutOfMemoryText.emplace(platform, platform.Style());
  std::set_new_handler(OutOfMemory);
}

void RunFendo(TPlatform& platform, const std::vector<std::string>& args) {
  TConsoleText console(platform, platform.Style());
  // The console outlives RunProgram, so a write that failed during the run still counts in the
  // status below.
  TStop end = RunProgram(platform, console, args);
  if (!end.message.empty()) {
    if (end.toStandardError)
      platform.WriteError(console.ErrorLine(end.message));
    else
      console.ShowError(end.message);
  }
  // Shown besides the message and not in its place: one stop can carry both.
  if (!end.leftBehind.empty()) console.ShowError(end.leftBehind);
  // The status is worked out last, since showing an error on standard output can itself be the
  // first write to fail.
  platform.Exit(console.ExitStatus(end.status));
}

}  // namespace fendo
